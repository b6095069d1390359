// j2k-decode: decodes a whole codestream and writes its components one after another as raw
// samples: each sample with the level shift added back, rounded and clamped to its range, as a
// little-endian 16-bit word (one byte for components of 8 bits or fewer); with --float, the
// decoder's float samples as little-endian f32.
//
//   j2k-decode [--discard D] [--components N] [--layers L] [--threads T] [--float] IN.j2k OUT.raw
//
// Each tile's rows are converted and written in bands by the decoder's threads, straight into
// their places in the output file; no whole-image buffer is held.

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "j2k/j2k.h"

namespace {

int usage() {
    std::cerr << "usage: j2k-decode [--discard D] [--components N] [--layers L] [--threads T] [--float]"
                 " IN.j2k OUT.raw\n";
    return 2;
}

bool number(const char* text, std::uint32_t& out) {
    char* end = nullptr;
    const unsigned long v = std::strtoul(text, &end, 10);
    if (end == text || *end != '\0' || v > 0xFFFFFFFFul) return false;
    out = static_cast<std::uint32_t>(v);
    return true;
}

class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    void reset(int fd) {
        close();
        fd_ = fd;
    }
    // Closes now and reports whether the close succeeded.
    bool close() {
        const int fd = fd_;
        fd_ = -1;
        return fd < 0 || ::close(fd) == 0;
    }

private:
    int fd_;
};

// The bytes of a whole file: regular files are mapped, others read into memory.
class InputFile {
public:
    InputFile() = default;
    ~InputFile() {
        if (map_) ::munmap(map_, size_);
    }
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;

    bool open(const std::string& path) {
        const Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
        if (fd.get() < 0) return false;
        struct stat st {};
        if (::fstat(fd.get(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
            void* p = ::mmap(nullptr, static_cast<std::size_t>(st.st_size), PROT_READ, MAP_PRIVATE | MAP_POPULATE,
                             fd.get(), 0);
            if (p != MAP_FAILED) {
                map_ = p;
                size_ = static_cast<std::size_t>(st.st_size);
                return true;
            }
        }
        std::size_t at = 0;
        for (;;) {
            if (at == bytes_.size()) bytes_.resize(bytes_.size() + std::max<std::size_t>(bytes_.size(), 1 << 16));
            const ssize_t n = ::read(fd.get(), bytes_.data() + at, bytes_.size() - at);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) return false;
            if (n == 0) break;
            at += static_cast<std::size_t>(n);
        }
        bytes_.resize(at);
        size_ = at;
        return true;
    }
    const std::uint8_t* data() const { return map_ ? static_cast<const std::uint8_t*>(map_) : bytes_.data(); }
    std::size_t size() const { return size_; }

private:
    void* map_ = nullptr;
    std::size_t size_ = 0;
    std::vector<std::uint8_t> bytes_;
};

// How the samples of one component are written.
struct Output {
    std::uint32_t bytes = 2;  // per sample: 1, 2 or 4
    bool fromFloat = false;   // the tile was opened for float samples
    bool rawFloat = false;    // --float: the float samples themselves
    // Fixed-point input: the output code of every int16 sample, at index sample + 32768.
    std::vector<std::uint16_t> codes;
    // Float input, rounded: value * scale + offset, clamped to [lo, hi].
    double scale = 1, offset = 0, lo = 0, hi = 0;
};

Output makeOutput(std::uint32_t depth, bool isSigned, bool fromFloat, bool rawFloat) {
    Output o;
    o.fromFloat = fromFloat;
    o.rawFloat = rawFloat;
    o.bytes = rawFloat ? 4 : (depth <= 8 ? 1 : 2);
    o.scale = std::ldexp(1.0, static_cast<int>(depth));
    o.offset = isSigned ? 0.0 : std::ldexp(1.0, static_cast<int>(depth) - 1);
    o.lo = isSigned ? -std::ldexp(1.0, static_cast<int>(depth) - 1) : 0.0;
    o.hi = isSigned ? std::ldexp(1.0, static_cast<int>(depth) - 1) - 1.0 : o.scale - 1.0;
    if (!fromFloat) {
        o.codes.resize(65536);
        const float toFloat = std::ldexp(1.0f, -j2k::kFixedPointFractionBits);
        for (std::int32_t s = -32768; s < 32768; ++s) {
            const float f = static_cast<float>(s) * toFloat;
            double v = std::nearbyint(static_cast<double>(f) * o.scale) + o.offset;
            if (!(v >= o.lo)) v = o.lo;
            if (v > o.hi) v = o.hi;
            o.codes[static_cast<std::size_t>(s + 32768)] =
                static_cast<std::uint16_t>(static_cast<std::int32_t>(v) & 0xFFFF);
        }
    }
    return o;
}

void putLe16(std::uint8_t* p, std::uint16_t v) {
    p[0] = static_cast<std::uint8_t>(v & 0xFF);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}

void convertFixed(const std::int16_t* in, std::uint8_t* out, std::uint32_t n, const Output& o) {
    const std::uint16_t* codes = o.codes.data() + 32768;
    if (o.bytes == 1) {
        for (std::uint32_t x = 0; x < n; ++x) out[x] = static_cast<std::uint8_t>(codes[in[x]] & 0xFF);
    } else {
        for (std::uint32_t x = 0; x < n; ++x) putLe16(out + 2 * x, codes[in[x]]);
    }
}

void convertFloat(const float* in, std::uint8_t* out, std::uint32_t n, const Output& o) {
    if (o.rawFloat) {
        if constexpr (std::endian::native == std::endian::little) {
            std::memcpy(out, in, std::size_t{n} * 4);
        } else {
            for (std::uint32_t x = 0; x < n; ++x) {
                std::uint32_t bits;
                std::memcpy(&bits, in + x, sizeof bits);
                for (int k = 0; k < 4; ++k) out[4 * x + k] = static_cast<std::uint8_t>(bits >> (8 * k));
            }
        }
        return;
    }
    for (std::uint32_t x = 0; x < n; ++x) {
        double v = std::nearbyint(static_cast<double>(in[x]) * o.scale) + o.offset;
        if (!(v >= o.lo)) v = o.lo;
        if (v > o.hi) v = o.hi;
        const std::int32_t s = static_cast<std::int32_t>(v);
        if (o.bytes == 1) {
            out[x] = static_cast<std::uint8_t>(s & 0xFF);
        } else {
            putLe16(out + 2 * x, static_cast<std::uint16_t>(s & 0xFFFF));
        }
    }
}

// Writes `bytes` at `offset` of fd, completing short writes.
bool writeAt(int fd, const std::uint8_t* data, std::size_t bytes, std::uint64_t offset) {
    while (bytes > 0) {
        const ssize_t n =
            ::pwrite(fd, data, std::min<std::size_t>(bytes, std::size_t{1} << 30), static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        bytes -= static_cast<std::size_t>(n);
        offset += static_cast<std::uint64_t>(n);
    }
    return true;
}

// Writes `bytes` at the current position of fd.
bool writeAll(int fd, const std::uint8_t* data, std::size_t bytes) {
    while (bytes > 0) {
        const ssize_t n = ::write(fd, data, std::min<std::size_t>(bytes, std::size_t{1} << 30));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        bytes -= static_cast<std::size_t>(n);
    }
    return true;
}

// Where the samples go: a regular file, written at each band's place; anything else (a pipe, a
// device) gets the whole output from memory, in order, at the end.
class OutputSink {
public:
    bool open(const std::string& path, std::uint64_t total) {
        path_ = path;
        fd_.reset(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
        if (fd_.get() < 0) return false;
        struct stat st {};
        regular_ = ::fstat(fd_.get(), &st) == 0 && S_ISREG(st.st_mode);
        if (regular_) return total == 0 || ::ftruncate(fd_.get(), static_cast<off_t>(total)) == 0;
        if (total > SIZE_MAX) return false;
        memory_.resize(static_cast<std::size_t>(total));
        return true;
    }
    bool isOpen() const { return fd_.get() >= 0; }

    // Thread-safe; ranges never overlap.
    bool put(const std::uint8_t* data, std::size_t bytes, std::uint64_t offset) {
        if (!regular_) {
            if (offset > memory_.size() || bytes > memory_.size() - offset) return false;
            std::memcpy(memory_.data() + offset, data, bytes);
            return true;
        }
        // One writer at a time: the file system serialises writes to a file anyway, and threads
        // waiting here sleep instead of spinning in the kernel.
        std::lock_guard<std::mutex> lock(writing_);
        return writeAt(fd_.get(), data, bytes, offset);
    }

    bool finish() {
        const bool ok = regular_ || writeAll(fd_.get(), memory_.data(), memory_.size());
        return fd_.close() && ok;
    }

    // After a failure: removes the file when it is a regular file this sink truncated.
    void discard() {
        const bool remove = fd_.get() >= 0 && regular_;
        fd_.close();
        if (remove) ::unlink(path_.c_str());
    }

private:
    std::string path_;
    Fd fd_;
    bool regular_ = false;
    std::vector<std::uint8_t> memory_;
    std::mutex writing_;
};

constexpr std::uint32_t kBandRows = 32;

// Converts and writes one tile: jobs are bands of kBandRows rows of one component, run on the
// group's workers and the calling thread.
class TileWriter final : public j2k::JobHandler {
public:
    struct Component {
        j2k::Rect plane;           // the whole component
        std::uint64_t offset = 0;  // of the component's first sample in the file
        const Output* output = nullptr;
    };

    TileWriter(j2k::ThreadGroup& group, OutputSink& sink, const std::vector<Component>& comps, std::uint32_t first)
        : queue_(group, *this, "j2k-decode output"), sink_(sink), comps_(comps), first_(first) {}

    // False when a write failed.
    bool write(const j2k::TileDecoder& tile) {
        tile_ = &tile;
        jobs_.clear();
        for (std::uint32_t i = 0; i < comps_.size(); ++i) {
            const std::uint32_t rows = tile.rect(first_ + i).height();
            for (std::uint32_t y = 0; y < rows; y += kBandRows) jobs_.push_back({i, y, std::min(rows, y + kBandRows)});
        }
        base_ = queue_.jobsAdded();
        queue_.addJobs(static_cast<std::uint32_t>(jobs_.size()));
        const bool ran = queue_.wait();
        return ran && !failed_.load();
    }

    void runJob(std::uint64_t index) override {
        const Job& job = jobs_[static_cast<std::size_t>(index - base_)];
        const Component& comp = comps_[job.comp];
        const std::uint32_t c = first_ + job.comp;
        const j2k::Rect r = tile_->rect(c);
        const Output& o = *comp.output;
        const std::size_t rowBytes = std::size_t{r.width()} * o.bytes;
        thread_local std::vector<std::uint8_t> band;
        band.resize(rowBytes * (job.y1 - job.y0));
        for (std::uint32_t y = job.y0; y < job.y1; ++y) {
            std::uint8_t* dst = band.data() + (y - job.y0) * rowBytes;
            if (o.fromFloat) {
                convertFloat(tile_->rowFloat(c, y), dst, r.width(), o);
            } else {
                convertFixed(tile_->rowFixed16(c, y), dst, r.width(), o);
            }
        }
        // Rows of a tile as wide as the component are contiguous in the file.
        const std::uint64_t planeWidth = comp.plane.width();
        auto at = [&](std::uint32_t y) {
            return comp.offset +
                   ((std::uint64_t{r.y0 - comp.plane.y0} + y) * planeWidth + (r.x0 - comp.plane.x0)) * o.bytes;
        };
        bool ok = true;
        if (r.width() == planeWidth) {
            ok = sink_.put(band.data(), band.size(), at(job.y0));
        } else {
            for (std::uint32_t y = job.y0; y < job.y1 && ok; ++y) {
                ok = sink_.put(band.data() + (y - job.y0) * rowBytes, rowBytes, at(y));
            }
        }
        if (!ok) failed_.store(true);
    }

private:
    struct Job {
        std::uint32_t comp, y0, y1;
    };
    j2k::JobQueue queue_;
    OutputSink& sink_;
    const std::vector<Component>& comps_;
    std::uint32_t first_;
    const j2k::TileDecoder* tile_ = nullptr;
    std::vector<Job> jobs_;
    std::uint64_t base_ = 0;
    std::atomic<bool> failed_{false};
};

}  // namespace

int main(int argc, char** argv) {
    std::uint32_t discard = 0, components = 0, layers = 0, threads = 1;
    bool asFloat = false;
    std::vector<std::string> files;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto value = [&](std::uint32_t& out) { return i + 1 < argc && number(argv[++i], out); };
        if (a == "--discard") {
            if (!value(discard)) return usage();
        } else if (a == "--components") {
            if (!value(components)) return usage();
        } else if (a == "--layers") {
            if (!value(layers)) return usage();
        } else if (a == "--threads") {
            if (!value(threads) || threads == 0) return usage();
        } else if (a == "--float") {
            asFloat = true;
        } else if (!a.empty() && a[0] == '-') {
            return usage();
        } else {
            files.push_back(a);
        }
    }
    if (files.size() != 2) return usage();

    InputFile bytes;
    if (!bytes.open(files[0])) {
        std::cerr << "j2k-decode: cannot read " << files[0] << "\n";
        return 1;
    }

    // The output file is created once the first tile has decoded, and removed again when a later
    // step fails.
    OutputSink out;
    auto fail = [&](const std::string& message) {
        out.discard();
        std::cerr << "j2k-decode: " << message << "\n";
        return 1;
    };
    try {
        j2k::ThreadGroup group(threads - 1);
        j2k::Codestream cs;
        cs.open(bytes.data(), bytes.size());
        j2k::Restriction r;
        r.componentCount = components;
        r.discardLevels = discard;
        r.maxLayers = layers;
        cs.restrict(r);
        const std::uint32_t first = cs.restriction().firstComponent;
        const std::uint32_t count = cs.restriction().componentCount;

        // Fixed-point samples are exact for reversible data of up to 13 bits; deeper components go
        // through the float path.
        bool fixed = !asFloat;
        for (std::uint32_t i = 0; i < count; ++i) fixed = fixed && cs.bitDepth(first + i) <= 13;
        // One output table per kind of component (depth and signedness).
        std::map<std::pair<std::uint32_t, bool>, Output> outputs;
        std::vector<TileWriter::Component> comps(count);
        std::uint64_t total = 0;
        for (std::uint32_t i = 0; i < count; ++i) {
            const std::uint32_t c = first + i;
            const std::pair<std::uint32_t, bool> kind{cs.bitDepth(c), cs.isSigned(c)};
            auto it = outputs.find(kind);
            if (it == outputs.end())
                it = outputs.emplace(kind, makeOutput(kind.first, kind.second, !fixed, asFloat)).first;
            comps[i].output = &it->second;
            comps[i].plane = cs.componentRect(c);
            comps[i].offset = total;
            total += std::uint64_t{comps[i].plane.width()} * comps[i].plane.height() * it->second.bytes;
        }

        std::optional<TileWriter> writer;
        const j2k::TileRange tiles = cs.validTiles();
        for (std::uint32_t ty = tiles.first.y; ty < tiles.first.y + tiles.down; ++ty) {
            for (std::uint32_t tx = tiles.first.x; tx < tiles.first.x + tiles.across; ++tx) {
                j2k::TileDecoder tile(cs, {tx, ty}, fixed ? j2k::SampleFormat::fixed16 : j2k::SampleFormat::float32,
                                      &group);
                if (!writer) {
                    if (!out.open(files[1], total)) return fail("cannot write " + files[1]);
                    writer.emplace(group, out, comps, first);
                }
                if (!writer->write(tile)) return fail("cannot write " + files[1]);
            }
        }
        // No tile at all: an empty output.
        if (!out.isOpen() && !out.open(files[1], total)) return fail("cannot write " + files[1]);
        if (!out.finish()) return fail("cannot write " + files[1]);
    } catch (const std::exception& e) {
        return fail(e.what());
    }
    return 0;
}
