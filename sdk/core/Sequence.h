#pragma once
// Numbered file names: the run of decimal digits just before a path's extension (or at its end),
// and copies of the path with any other number written into that run, zero-padded to its width.

#include <cstdint>
#include <cstdlib>
#include <memory>

namespace DUROVAV {

class Sequence {
public:
    // Runs longer than this many digits do not fit the 32-bit numbers and give an empty sequence.
    static constexpr std::uint32_t kMaxWidth = 9;

    explicit Sequence(const char* path);
    Sequence(const Sequence&) = delete;
    Sequence& operator=(const Sequence&) = delete;
    ~Sequence() = default;

    bool Exists() const { return start_ != -1 && width_ != 0; }
    std::int32_t InitialNumber() const { return initialNumber_; }
    std::uint32_t MaxValue() const { return maximum_; }

    // Writes n into the path copy and answers it; null when n is above the maximum or the path
    // has no run. The answer holds this number until the next call.
    char* ConstructNumber(std::uint32_t n);

private:
    struct FreeDeleter {
        void operator()(char* p) const { std::free(p); }
    };
    using HeapText = std::unique_ptr<char, FreeDeleter>;

    std::int32_t start_ = -1;
    std::int32_t initialNumber_ = -1;
    std::uint32_t width_ = 0;
    std::uint32_t maximum_ = 0;
    HeapText path_;
    HeapText numberText_;
};

}  // namespace DUROVAV
