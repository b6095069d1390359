#pragma once
// A clip's start timecode and the timecode text of any frame after it. Whole frames only, no
// drop-frame counting; above 30 frames per second two frames share each timecode frame number and
// the separator ('.' for the first, ':' for the second) tells them apart.

#include <cstdint>

namespace DUROVAV {

class Timecode {
public:
    // TCIsValid answers.
    static constexpr std::uint32_t kInvalid = 0;
    static constexpr std::uint32_t kValid = 1;            // at 30 frames per second or below
    static constexpr std::uint32_t kValidDotsHigh = 2;    // '.' separators above 30
    static constexpr std::uint32_t kValidColonsHigh = 3;  // ':' separators above 30

    static constexpr std::uint32_t kMinRate = 1;
    static constexpr std::uint32_t kMaxRate = 98;
    static constexpr std::uint32_t kTextLength = 11;

    Timecode();

    static std::uint32_t TCIsValid(const char* text, std::uint32_t rate, bool r1Flag);
    bool SetTimecode(const char* text, std::uint32_t rate, bool r1Flag);
    // Text of the frame n frames after the start; overwritten by the next call.
    const char* CalculateNewTC(std::uint32_t n);

    std::uint32_t Hours() const { return hours_; }
    std::uint32_t Minutes() const { return minutes_; }
    std::uint32_t Seconds() const { return seconds_; }
    std::uint32_t Frames() const { return frames_; }
    std::uint32_t Rate() const { return rate_; }
    std::uint32_t FieldOffset() const { return fieldOffset_; }
    const char* Text() const { return text_; }

private:
    void ResetStart();

    std::uint32_t hours_ = 1;
    std::uint32_t minutes_ = 0;
    std::uint32_t seconds_ = 0;
    std::uint32_t frames_ = 0;
    std::uint32_t rate_ = 24;
    std::uint32_t fieldOffset_ = 0;
    char text_[kTextLength + 1] = "01:00:00:00";
};

}  // namespace DUROVAV
