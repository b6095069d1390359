// The clip-server road against the SDK in process, on the 4K demo clip (written by v3a-gen --preset demo4k
// unless --clip names one), for every decode mode and both host formats:
//   (a) in process   D3UZIR::Clip::DecodeVideoFrame of the frames into one buffer
//   (b) one server   DOZDecodeQueue::ProcessRequest of the same frames, one after another (no frame cache:
//                    file id 0), each into a new host frame
//   (c) the pool     the same frames as asynchronous requests through the whole pool (--servers of them)
//                    until every one is in the host's frame cache
// Frames per second, medians of --repeat runs, and b/a and c/a side by side. Before the table: the first
// request of the process (the server's start, its clip open and the first decode) against a warm one, and at
// the end the process's peak memory (the servers' own is not counted).
//
//   pool_bench [--clip PATH] [--frames N] [--repeat R] [--servers S]

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "D3UZIRClip.h"
#include "DOZDecodeQueue.h"
#include "DOZImport.h"
#include "KLN/Support.h"
#include "VelstraHost/Host.h"
#include "moxcore/utility/CPUCount.h"

namespace {

using Clock = std::chrono::steady_clock;

// The shift halves both sides that many times, so a frame 4096 pixels wide comes out of a decode
// with shift 2 at 1024. It must agree with the decode mode beside it, because every buffer and
// request size is worked out from it.
struct Mode {
    const char* name;
    uint32_t code;
    uint32_t shift;
};
constexpr Mode kModes[] = {
    {"DFRP", CLIENTV3A::DecodeFullResPremium, 0}, {"DHRP", CLIENTV3A::DecodeHalfResPremium, 1},
    {"DHRG", CLIENTV3A::DecodeHalfResGood, 1},    {"DQRG", CLIENTV3A::DecodeQuarterResGood, 2},
    {"DERG", CLIENTV3A::DecodeEighthResGood, 3},  {"DSRG", CLIENTV3A::DecodeSixteenthResGood, 4}};

// One pixel layout under its two names: host goes into the request and the cache look-up, client
// into the decode job. bytesPerPixel sizes the rows of the in-process buffer: four floats make 16,
// four bytes make 4.
struct Format {
    const char* name;
    SxPixelFormat host;
    uint32_t client;
    uint32_t bytesPerPixel;
};
constexpr Format kFormats[] = {{"BGrx", kSxPixelFormat_BGRX_32f, CLIENTV3A::PixelType_32Bit_Float_BGRA, 16},
                               {"bgrx", kSxPixelFormat_BGRX_8u, CLIENTV3A::PixelType_8Bit_BGRA, 4}};

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// Takes its own copy, so the sort leaves the caller's order alone. An even count gives the upper
// of the two middle values: 10 and 20 give index 1, which is 20. No values give 0.
double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
}

// VmHWM is the kernel's high-water mark of resident memory. Cutting the six characters of the
// label leaves the blanks and the unit in the result, which is why main prints it straight after a
// colon.
std::string PeakMemory() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0) return line.substr(6);
    }
    return "?";
}

struct Options {
    std::string clip;
    uint32_t frames = 6;
    uint32_t repeat = 3;
    int servers = 4;
};

Options Parse(int argc, char** argv) {
    Options o;
    // Arguments are read as key and value pairs; the bound i + 1 < argc keeps argv[i + 1] a real
    // argument.
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string key = argv[i], value = argv[i + 1];
        if (key == "--clip")
            o.clip = value;
        else if (key == "--frames")
            o.frames = uint32_t(std::max(1, std::atoi(value.c_str())));
        else if (key == "--repeat")
            o.repeat = uint32_t(std::max(1, std::atoi(value.c_str())));
        else if (key == "--servers")
            o.servers = std::max(1, std::atoi(value.c_str()));
        else {
            std::fprintf(stderr, "usage: pool_bench [--clip PATH] [--frames N] [--repeat R] [--servers S]\n");
            std::exit(2);
        }
    }
    return o;
}

// Runs the generator through the shell and returns the path of a .V3A entry it finds in the
// folder. An empty string means that the command failed or left no such entry.
std::string WriteDemoClip(const std::string& folder) {
    const std::string command = std::string(V3A_GEN) + " --preset demo4k --quiet --out '" + folder + "'";
    if (std::system(command.c_str()) != 0) return {};
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        if (entry.path().extension() == ".V3A") return entry.path().string();
    }
    return {};
}

class Bench {
public:
    Bench(const std::string& path, const Options& options) : path_(path), options_(options), clip_(path.c_str()) {
        clip_.GetDefaultImageProcessingSettings(look_);
        // The SDK and the client declare the settings as separate types, so they are copied as
        // bytes. This needs the two layouts to agree over the whole size of the client's type.
        std::memcpy(&clientLook_, &look_, sizeof clientLook_);
    }

    // To be checked before any measurement, since the sizes, the frame count and the decodes all
    // come from this clip.
    bool Ready() const { return clip_.Status() == D3UZIR::CLIP_LOADED; }
    // A clip shorter than --frames sets the limit: 6 asked of a 4-frame clip measures 4, and the
    // rates are computed from the same 4.
    uint32_t Frames() const { return std::min(options_.frames, clip_.VideoFrameCount()); }

    // Builds the same request for roads (b) and (c), which differ only in the file id: 0 for (b),
    // a fresh number per run for (c). The output size is the clip's size shifted by the mode.
    DecodeRequest Request(const Mode& mode, const Format& format, uint32_t frame, int64_t fileID) const {
        DecodeRequest r;
        moxcore::utility::TryUTF8to16(path_, r.path);
        r.fileID = fileID;
        r.frameNumber = frame;
        r.pixelFormat = format.host;
        r.decodeJob.DecodeMode = mode.code;
        r.decodeJob.PixelType = format.client;
        r.decodeJob.ImageProcessing = clientLook_;
        r.width = int32_t(clip_.Width() >> mode.shift);
        r.height = int32_t(clip_.Height() >> mode.shift);
        r.aspectNumerator = r.aspectDenominator = 1;
        // WholePool hands all the bytes of these options to the cache as key, so bytes that no
        // assignment below sets must not hold leftovers, or equal requests could have unequal
        // keys.
        std::memset(&r.options, 0, sizeof r.options);
        r.options.Version = TrevixClient::kImportOptionsVersion;
        r.options.ImageProcessing = clientLook_;
        return r;
    }

    // (a): frames per second of in-process decodes.
    double InProcess(const Mode& mode, const Format& format) {
        // Rows are packed without padding: 1920 pixels of 16 bytes make 30720. The same number
        // goes to the job as RowBytes, and the buffer is exactly that times the height.
        const size_t row = size_t(clip_.Width() >> mode.shift) * format.bytesPerPixel;
        const size_t size = row * (clip_.Height() >> mode.shift);
        // Memory from the aligned form of new must go back through the aligned form of delete with
        // the same alignment, as it does after the runs.
        auto* buffer = static_cast<uint8_t*>(::operator new[](size, std::align_val_t(64)));
        D3UZIR::VideoDecodeJob job;
        job.Mode = mode.code;
        job.PixelType = format.client;
        job.OutputBuffer = buffer;
        job.RowBytes = uint32_t(row);
        job.OutputBufferSize = uint32_t(size);
        std::vector<double> runs;
        for (uint32_t r = 0; r < options_.repeat; ++r) {
            const auto start = Clock::now();
            for (uint32_t f = 0; f < Frames(); ++f) {
                // The job takes a pointer to settings that are not const, so each decode gets its
                // own copy and look_ stays as the constructor read it.
                D3UZIR::ImageProcessingSettings look = look_;
                job.ImageProcessing = &look;
                clip_.DecodeVideoFrame(f, job);
            }
            runs.push_back(Frames() / Seconds(Clock::now() - start));
        }
        ::operator delete[](buffer, std::align_val_t(64));
        return Median(runs);
    }

    // (b): frames per second of synchronous requests, one after another.
    double OneServer(DOZDecodeQueue& queue, const Mode& mode, const Format& format) {
        std::vector<double> runs;
        for (uint32_t r = 0; r < options_.repeat; ++r) {
            const auto start = Clock::now();
            for (uint32_t f = 0; f < Frames(); ++f) {
                DecodeRequest request = Request(mode, format, f, 0);
                Zpix** frame = nullptr;
                queue.ProcessRequest(request, &frame);
                // A missing frame gives up the whole measurement; main takes the 0 as incomplete
                // and exits with 1.
                if (!frame) return 0.0;
                // The frame belongs to the caller, and its disposal is inside the timed part.
                // Without it, the frames of all runs would stay in memory.
                velstra::Host::Get().Zpix()->Dispose(frame);
            }
            runs.push_back(Frames() / Seconds(Clock::now() - start));
        }
        return Median(runs);
    }

    // (c): frames per second of asynchronous requests until all are cached.
    double WholePool(DOZDecodeQueue& queue, const Mode& mode, const Format& format) {
        std::vector<double> runs;
        for (uint32_t r = 0; r < options_.repeat; ++r) {
            velstra::Host::Get().ClearFrameCache();
            // The options in the key hold no decode mode, and DHRP and DHRG give frames of equal
            // size. A new id for every run keeps the frames of one mode or run from answering for
            // another.
            const int64_t fileID = ++runID_;
            const auto start = Clock::now();
            for (uint32_t f = 0; f < Frames(); ++f) queue.AddRequest(Request(mode, format, f, fileID));
            for (;;) {
                // Both counts must be zero, as an empty queue alone does not end the wait while
                // work is outstanding.
                const DOZDecodeQueue::Counts c = queue.CountsForTesting();
                if (c.queued == 0 && c.outstandingWork == 0) break;
                // The poll sleeps about 0.2 ms at a time, which is also roughly how late the end
                // of a run can be noticed.
                usleep(200);
            }
            // The clock is read before the look-ups below, so checking the frames does not count
            // against the pool.
            const double seconds = Seconds(Clock::now() - start);
            for (uint32_t f = 0; f < Frames(); ++f) {
                const DecodeRequest request = Request(mode, format, f, fileID);
                // Exact width, height and pixel format: a cached frame of another size or format
                // does not pass as this one.
                const imFrameFormat wanted{request.width, request.height, request.pixelFormat};
                Zpix** frame = nullptr;
                if (velstra::Host::Get().ZpixCache()->GetFrameFromCache(int32_t(fileID), 0, int32_t(f), 1, &wanted,
                                                                        &frame, &request.options,
                                                                        int32_t(sizeof request.options)) < 0) {
                    return 0.0;  // not every frame came
                }
                // The look-up made a new handle for us; the cache keeps its own reference to the
                // frame.
                velstra::Host::Get().Zpix()->Dispose(frame);
            }
            runs.push_back(Frames() / seconds);
        }
        // Lets go of the last run's frames, so they do not take up memory while the next mode is
        // measured.
        velstra::Host::Get().ClearFrameCache();
        return Median(runs);
    }

private:
    std::string path_;
    Options options_;
    D3UZIR::Clip clip_;
    D3UZIR::ImageProcessingSettings look_;
    CLIENTV3A::ImageProcessingSettings clientLook_;
    // Incremented before use, so the first run gets 1001 and no run gets 0, the id that OneServer
    // uses for requests without the cache.
    int64_t runID_ = 1000;
};

}  // namespace

int main(int argc, char** argv) {
    const Options options = Parse(argc, argv);
    moxcore::utility::SetCPUCount(options.servers);  // the pool's size and the host's workers
    std::string folder;
    std::string path = options.clip;
    if (path.empty()) {
        // mkdtemp writes the final name over the X characters, so this has to be a writable array
        // and not a pointer to a literal.
        char pattern[] = "/tmp/pool-bench-XXXXXX";
        if (!mkdtemp(pattern)) return 1;
        folder = pattern;
        path = WriteDemoClip(folder);
    }
    int status = 1;
    {
        // Lives in an inner scope, so the clip is closed before the folder that may hold it is
        // removed at the end.
        Bench bench(path, options);
        velstra::Host& host = velstra::Host::Get();
        // A frame dropped for lack of room would make WholePool return 0. At 3840x2160 with 16
        // bytes a pixel, a frame is 132,710,400 bytes, and 16 GiB holds 129 of them.
        host.SetFrameCacheBudget(int64_t{16} << 30);
        imImportInfoRec info{};
        // The importer is started only when the clip is open, and only this branch shuts it down
        // again.
        if (bench.Ready() &&
            xImportEntry(imStartup, host.StdParms(), reinterpret_cast<intptr_t>(&info), 0) == imStartupDone) {
            KLN::InterfaceRef<DOZDecodeQueue> queue = KLN::SingletonSupport<DOZDecodeQueue>::Get();
            std::printf("pool_bench: %s, %u frames, %u runs each, %d servers\n", path.c_str(), bench.Frames(),
                        options.repeat, MaxServers());

            // The first request of the process starts a server, which opens the clip.
            for (const auto& [label, frame] :
                 {std::pair<const char*, uint32_t>{"first request", 0}, {"warm request", 1}}) {
                // Indexes 3 and 1 are the DQRG and bgrx that the printed line spells out;
                // reordering the tables means changing both. The warm request asks for frame 1, so
                // it does not repeat the first decode.
                DecodeRequest r = bench.Request(kModes[3], kFormats[1], frame, 0);
                Zpix** out = nullptr;
                const auto start = Clock::now();
                queue->ProcessRequest(r, &out);
                std::printf("  %-14s DQRG bgrx  %8.1f ms%s\n", label, 1000.0 * Seconds(Clock::now() - start),
                            out ? "" : "  (no frame)");
                if (out) host.Zpix()->Dispose(out);
            }

            std::printf("\n  mode  format   (a) in process  (b) one server  (c) the pool     b/a     c/a   frames/s\n");
            bool complete = true;
            for (const Mode& mode : kModes) {
                for (const Format& format : kFormats) {
                    const double a = bench.InProcess(mode, format);
                    const double b = bench.OneServer(*queue, mode, format);
                    const double c = bench.WholePool(*queue, mode, format);
                    // One failed cell does not stop the table, but it is remembered for the exit
                    // status.
                    complete = complete && b > 0 && c > 0;
                    std::printf("  %s  %s    %14.2f  %14.2f  %12.2f  %6.2f  %6.2f\n", mode.name, format.name, a, b, c,
                                a > 0 ? b / a : 0.0, a > 0 ? c / a : 0.0);
                }
            }
            std::printf("\n  peak memory of this process:%s (the servers' is their own)\n", PeakMemory().c_str());
            // Our reference to the queue is given up before the importer is told to shut down, so
            // it is not held across the shutdown.
            queue.Reset();
            xImportEntry(imShutdown, host.StdParms(), 0, 0);
            status = complete ? 0 : 1;
        } else {
            std::fprintf(stderr, "pool_bench: cannot open %s or start the importer\n", path.c_str());
        }
    }
    // The folder is set only when the clip was generated here; a clip named by --clip is left
    // alone.
    if (!folder.empty()) std::filesystem::remove_all(folder);
    return status;
}
