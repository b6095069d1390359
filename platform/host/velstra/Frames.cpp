// velstra frames CLIP: frames through the plug-in as PNG pictures, synchronously (47) or, with
// --async, the way a playing timeline asks an asynchronous importer (46) for them.

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <iostream>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "AsyncTimeline.h"
#include "ClipSession.h"
#include "MediaFiles.h"

namespace {

using namespace velstra::cli;
using TrevixClient::ImportOptions_V10;
using velstra::WriteFramePng;

// Writes chosen frames of one clip as PNG files, at one size or at each size the clip prefers.
// RunFrames parses the arguments into a FrameOptions, starts the host session, opens the clip and
// takes one of two paths: Synchronous asks for each frame with a selector call and writes the
// picture itself, Asynchronous hands the frame list to an AsyncTimeline per size. Both decode with
// the record that Configure builds. Bad flags give exit code 2, a session that does not start
// gives 1.
struct FrameOptions {
    std::string clip;
    std::string frames = "0";
    std::string size = "all";  // WxH, or all the preferred sizes
    std::string out = ".";
    bool precision = false;
    bool orient = false;
    bool async = false;
    std::string optionsFile;  // a 431-byte options record to decode with; empty: the clip's own block
    int32_t track = -1;       // -1: as the options say
    float bias = 0.0f;
    bool biasGiven = false;
};

// The first bad argument stops the parse: the value helper and the range checks throw, and the
// handlers turn that into error text and false. Host options must already be gone from args, since
// an unknown word starting with a dash is refused here.
bool ParseFrameOptions(std::vector<std::string>& args, FrameOptions& o, std::string& error) {
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // Advances i, so the loop does not see the value as an argument of its own. It takes the
        // next word whatever it looks like, which is how --bias -0.5 gets through.
        const auto value = [&]() -> const std::string& {
            if (i + 1 == args.size()) throw std::invalid_argument(a + " needs a value");
            return args[++i];
        };
        try {
            if (a == "--frames") {
                o.frames = value();
            } else if (a == "--size") {
                o.size = value();
            } else if (a == "--out") {
                o.out = value();
            } else if (a == "--float") {
                o.precision = true;
            } else if (a == "--options") {
                o.optionsFile = value();
            } else if (a == "--orient") {
                o.orient = true;
            } else if (a == "--async") {
                o.async = true;
            } else if (a == "--track") {
                o.track = std::stoi(value());
                if (o.track < 0 || o.track > 2) throw std::invalid_argument("--track takes 0, 1 or 2");
            } else if (a == "--bias") {
                o.bias = std::stof(value());
                o.biasGiven = true;
                // Written as a negated range so that NaN, which fails both comparisons, is refused
                // too.
                if (!(o.bias >= -1.0f && o.bias <= 1.0f)) throw std::invalid_argument("--bias takes -1 to 1");
            } else if (!a.empty() && a[0] == '-') {
                throw std::invalid_argument("unknown option " + a);
            } else if (o.clip.empty()) {
                o.clip = a;
            } else {
                throw std::invalid_argument("one clip only");
            }
        } catch (const std::invalid_argument& e) {
            error = e.what();
            return false;
        } catch (const std::out_of_range&) {
            error = a + " is out of range";
            return false;
        }
    }
    if (o.clip.empty()) error = "takes a clip";
    return error.empty();
}

std::vector<std::pair<int32_t, int32_t>> Sizes(ClipSession& clip, const std::string& text) {
    if (text == "all") return clip.PreferredSizes();
    const size_t x = text.find('x');
    if (x == std::string::npos) throw std::invalid_argument("--size takes WxH or all");
    // 1920x1080 splits at index 4 into 1920 and 1080.
    return {{std::stoi(text.substr(0, x)), std::stoi(text.substr(x + 1))}};
}

// The record of an options file; throws when it does not hold 431 bytes.
ImportOptions_V10 ReadOptionsFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ImportOptions_V10 options;
    // A file that cannot be opened reads as zero bytes and ends here as well. The exact match also
    // lets the copy fill the whole record and no more.
    if (bytes.size() != sizeof options) throw std::runtime_error(path + " does not hold 431 bytes");
    std::memcpy(&options, bytes.data(), sizeof options);
    return options;
}

// The record to decode with: the clip's block or the options file, then what the flags ask (with a
// file, --float and --orient only add to it).
ImportOptions_V10 Configure(const ClipSession& clip, const FrameOptions& o) {
    const bool fromFile = !o.optionsFile.empty();
    ImportOptions_V10 options = fromFile ? ReadOptionsFile(o.optionsFile) : clip.Options();
    // Without a file the flag alone decides: a clip block holding 1 still becomes 0 when --float
    // is absent. With a file, a stored nonzero value stays on and becomes 1.
    options.FloatPrecision = o.precision || (fromFile && options.FloatPrecision != 0) ? 1 : 0;
    options.UseCameraOrientation = o.orient || (fromFile && options.UseCameraOrientation != 0) ? 1 : 0;
    // Track 0 is a real choice, hence -1 for not given; bias 0 is one too, hence the separate
    // biasGiven.
    if (o.track >= 0) options.HDRxTrack = static_cast<uint32_t>(o.track);
    if (o.biasGiven) options.HDRxBias = o.bias;
    return options;
}

std::string OutPath(const FrameOptions& o, const std::string& name) {
    return (std::filesystem::path(o.out) / (name + ".png")).string();
}

// ---- Synchronous frames ----

int Synchronous(ClipSession& clip, const FrameOptions& o) {
    const ImportOptions_V10 options = Configure(clip, o);
    const auto sizes = Sizes(clip, o.size);
    for (const uint32_t frame : ParseFrameList(o.frames, clip.Record().FrameCount)) {
        for (const auto& [width, height] : sizes) {
            // The host's formats: "bgrx" at the size; the options' precision decides what comes.
            const imFrameFormat format{width, height, kSxPixelFormat_BGRX_8u};
            Zpix** slot = nullptr;
            imSourceVideoRec request{};
            request.inPrivateData = clip.Clip();
            request.inFrameTime = FrameTime(clip.Record(), frame);
            request.inFrameFormats = &format;
            request.inNumFrameFormats = 1;
            request.outFrame = &slot;
            request.inPrefs = &options;
            request.inPrefsLength = sizeof options;
            const int32_t answer = clip.Call(imGetSourceVideo, 0, reinterpret_cast<intptr_t>(&request));
            // A success answer without a picture counts as a failure too.
            if (answer != imNoErr || !slot) throw SelectorFailed{imGetSourceVideo, answer};
            const std::string path = OutPath(o, FrameFileName(clip.Path(), frame, width, height));
            // The picture has to be disposed of here once the call has returned it, so a failed
            // write must release it before the exception goes on.
            try {
                WriteFramePng(slot, path);
            } catch (...) {
                velstra::Host::Get().Zpix()->Dispose(slot);
                throw;
            }
            velstra::Host::Get().Zpix()->Dispose(slot);
            std::cout << "wrote " << path << "\n";
        }
    }
    return 0;
}

int Asynchronous(ClipSession& clip, const FrameOptions& o) {
    int code = 0;
    for (const auto& size : Sizes(clip, o.size)) {
        AsyncTimeline timeline(clip, Configure(clip, o), size, ParseFrameList(o.frames, clip.Record().FrameCount),
                               o.out, "_async");
        // The codes are combined, so a size that fails by its code does not stop the later ones,
        // yet still shows in the result.
        code |= timeline.Play();
    }
    return code;
}

int RunFrames(std::vector<std::string>& args) {
    HostOptions host;
    FrameOptions o;
    std::string error;
    if (!TakeHostOptions(args, host, error) || !ParseFrameOptions(args, o, error)) {
        std::cerr << "velstra frames: " << error << "\n";
        return 2;
    }
    std::error_code made;
    // The error_code overload keeps a directory failure from throwing here, outside Guarded.
    std::filesystem::create_directories(o.out, made);
    std::unique_ptr<Session> session = Session::Start(host, std::cerr);
    if (!session) return 1;
    // The clip is destroyed at the end of the lambda, so it is gone before Finish runs. A nonzero
    // code from the frames wins over the one from Finish.
    const int code = Guarded("frames", std::cerr, [&] {
        ClipSession clip(*session, o.clip);
        return o.async ? Asynchronous(clip, o) : Synchronous(clip, o);
    });
    const int finished = session->Finish(std::cout);
    return code != 0 ? code : finished;
}

// Its initialiser adds the subcommand to the list that main searches; nothing else refers to it.
const bool kRegistered = RegisterSubcommand(
    {"frames",
     "CLIP [--frames LIST|all] [--size WxH|all] [--options FILE] [--float] [--track 0|1|2] [--bias B] [--orient] "
     "[--async] "
     "[--out DIR] [host options]: frames as PNG",
     RunFrames});

}  // namespace
