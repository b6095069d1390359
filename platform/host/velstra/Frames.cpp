// velstra frames CLIP: frames through the plug-in as PNG pictures, synchronously (47) or, with
// --async, the way a playing timeline asks an asynchronous importer (46) for them.

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "ClipSession.h"
#include "MediaFiles.h"

namespace {

using namespace velstra::cli;
using TrevixClient::ImportOptions_V10;

struct FrameOptions {
    std::string clip;
    std::string frames = "0";
    std::string size = "all";  // WxH, or all the preferred sizes
    std::string out = ".";
    bool precision = false;
    bool orient = false;
    bool async = false;
    int32_t track = -1;  // -1: as the options say
    float bias = 0.0f;
    bool biasGiven = false;
};

bool ParseFrameOptions(std::vector<std::string>& args, FrameOptions& o, std::string& error) {
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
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
    return {{std::stoi(text.substr(0, x)), std::stoi(text.substr(x + 1))}};
}

ImportOptions_V10 Configure(const ClipSession& clip, const FrameOptions& o) {
    ImportOptions_V10 options = clip.Options();
    options.FloatPrecision = o.precision ? 1 : 0;
    options.UseCameraOrientation = o.orient ? 1 : 0;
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
            if (answer != imNoErr || !slot) throw SelectorFailed{imGetSourceVideo, answer};
            const std::string path = OutPath(o, FrameFileName(clip.Path(), frame, width, height));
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

// ---- A playing timeline on an asynchronous importer ----

class AsyncTimeline {
public:
    AsyncTimeline(ClipSession& clip, const FrameOptions& o, std::pair<int32_t, int32_t> size,
                  std::vector<uint32_t> frames)
        : mClip(clip), mOptions(o), mFrames(std::move(frames)), mSize(size), mKey(Configure(clip, o)) {
        mCreation.inPrivateData = clip.Clip();
        const int32_t answer = clip.Call(imCreateAsyncImporter, reinterpret_cast<intptr_t>(&mCreation), 0);
        if (answer != imNoErr || !mCreation.outAsyncPrivateData) throw SelectorFailed{imCreateAsyncImporter, answer};
    }
    ~AsyncTimeline() { Entry(aiDispose, mCreation.outAsyncPrivateData); }

    // A playhead thread plays through the frames, initiating a window ahead, seeking now and then and
    // cancelling what a seek leaves behind; readers ask for the frame at the playhead a bounded number
    // of times. Then the importer is flushed, and every frame still missing is asked for until it comes.
    int Play() {
        std::thread playhead([this] { Playhead(); });
        std::vector<std::thread> readers;
        for (int i = 0; i < 2; ++i) readers.emplace_back([this] { Reader(); });
        playhead.join();
        for (std::thread& reader : readers) reader.join();
        Check(Entry(aiFlush, mCreation.outAsyncPrivateData), aiFlush);
        for (const uint32_t frame : mFrames) {
            if (Written(frame)) continue;
            Check(Call(aiInitiateAsyncRead, frame), aiInitiateAsyncRead);
            for (int tries = 0; !Deliver(frame); ++tries) {
                if (tries == 120000) throw std::runtime_error("frame " + std::to_string(frame) + " never came");
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        }
        std::cout << "timeline: " << mInitiated << " initiated, " << mCancelled << " cancelled, " << mDuringPlay
                  << " frames delivered while playing, " << mFrames.size() << " written\n";
        return mFailure.empty() ? 0 : 1;
    }

private:
    struct Request {
        imAsyncRequestRec record{};
        imFrameFormat formats[2];
        ImportOptions_V10 options;
        Zpix** slot = nullptr;
    };

    std::unique_ptr<Request> MakeRequest(uint32_t frame) const {
        auto r = std::make_unique<Request>();
        r->formats[0] = {mSize.first, mSize.second, mKey.FloatPrecision ? kSxPixelFormat_BGRX_32f : kSxPixelFormat_BGRX_8u};
        r->formats[1] = {mSize.first, mSize.second, 0};
        r->options = mKey;
        r->record.inAsyncPrivateData = mCreation.outAsyncPrivateData;
        imSourceVideoRec& v = r->record.sourceVideoRec;
        v.inFrameTime = FrameTime(mClip.Record(), frame);
        v.inFrameFormats = r->formats;
        v.inNumFrameFormats = 2;
        v.outFrame = &r->slot;
        v.inPrefs = &r->options;
        v.inPrefsLength = sizeof r->options;
        return r;
    }
    int32_t Entry(int32_t selector, void* param) const { return mCreation.outEntry(selector, param); }
    int32_t Call(int32_t selector, uint32_t frame) {
        auto r = MakeRequest(frame);
        if (selector == aiGetFrame) {
            imSourceVideoRec v = r->record.sourceVideoRec;
            v.inPrivateData = mCreation.outAsyncPrivateData;
            return Entry(aiGetFrame, &v);
        }
        return Entry(selector, &r->record);
    }
    void Check(int32_t answer, int32_t selector) {
        if (answer != aiNoError) {
            std::lock_guard<std::mutex> lock(mLock);
            mFailure = "asynchronous selector " + std::to_string(selector) + " answered " + std::to_string(answer);
        }
    }
    bool Written(uint32_t frame) {
        std::lock_guard<std::mutex> lock(mLock);
        return mWritten.count(frame) != 0;
    }
    // Asks for the frame once; writes it the first time it comes.
    bool Deliver(uint32_t frame) {
        auto r = MakeRequest(frame);
        imSourceVideoRec v = r->record.sourceVideoRec;
        v.inPrivateData = mCreation.outAsyncPrivateData;
        const int32_t answer = Entry(aiGetFrame, &v);
        if (answer == aiFrameNotFound) return false;
        if (answer != aiNoError || !r->slot) {
            Check(answer == aiNoError ? -1 : answer, aiGetFrame);
            return true;
        }
        bool first = false;
        {
            std::lock_guard<std::mutex> lock(mLock);
            first = mWritten.insert(frame).second;
        }
        if (first) {
            const std::string path = OutPath(mOptions, FrameFileName(mClip.Path(), frame, mSize.first, mSize.second) + "_async");
            try {
                WriteFramePng(r->slot, path);
                std::lock_guard<std::mutex> lock(mLock);
                std::cout << "wrote " << path << "\n";
            } catch (const std::exception& e) {
                std::lock_guard<std::mutex> lock(mLock);
                mFailure = e.what();
            }
        }
        velstra::Host::Get().Zpix()->Dispose(r->slot);
        return true;
    }
    void Playhead() {
        std::mt19937 random(1);
        const size_t count = mFrames.size();
        size_t at = 0;
        for (size_t step = 0; step < 2 * count + 4; ++step) {
            for (size_t k = at; k < std::min(at + kWindow, count); ++k) {
                Check(Call(aiInitiateAsyncRead, mFrames[k]), aiInitiateAsyncRead);
                ++mInitiated;
            }
            mPlayhead.store(mFrames[at]);
            const uint32_t delivered = mDuringPlay.load();
            for (int wait = 0; wait < 200 && mDuringPlay.load() == delivered; ++wait) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            size_t next = (at + 1) % count;
            if (step % 5 == 4) {
                next = random() % count;
                for (size_t k = at; k < std::min(at + kWindow, count); ++k) {
                    Check(Call(aiCancelAsyncRead, mFrames[k]), aiCancelAsyncRead);
                    ++mCancelled;
                }
            }
            at = next;
        }
        mPlaying.store(false);
    }
    void Reader() {
        while (mPlaying.load()) {
            const uint32_t frame = mPlayhead.load();
            for (int attempt = 0; attempt < 20; ++attempt) {
                const bool delivered = Deliver(frame);
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                if (delivered) {
                    ++mDuringPlay;
                    break;
                }
            }
        }
    }

    static constexpr size_t kWindow = 4;
    ClipSession& mClip;
    const FrameOptions& mOptions;
    std::vector<uint32_t> mFrames;
    std::pair<int32_t, int32_t> mSize;
    ImportOptions_V10 mKey;
    imAsyncImporterCreationRec mCreation{};
    std::atomic<uint32_t> mPlayhead{0};
    std::atomic<bool> mPlaying{true};
    std::atomic<uint32_t> mInitiated{0}, mCancelled{0}, mDuringPlay{0};
    std::mutex mLock;
    std::set<uint32_t> mWritten;
    std::string mFailure;
};

int Asynchronous(ClipSession& clip, const FrameOptions& o) {
    int code = 0;
    for (const auto& size : Sizes(clip, o.size)) {
        AsyncTimeline timeline(clip, o, size, ParseFrameList(o.frames, clip.Record().FrameCount));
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
    std::filesystem::create_directories(o.out, made);
    std::unique_ptr<Session> session = Session::Start(host, std::cerr);
    if (!session) return 1;
    int code = 0;
    try {
        ClipSession clip(*session, o.clip);
        code = o.async ? Asynchronous(clip, o) : Synchronous(clip, o);
    } catch (const SelectorFailed& failed) {
        std::cerr << "velstra frames: " << failed.Text() << "\n";
        code = 1;
    } catch (const std::exception& e) {
        std::cerr << "velstra frames: " << e.what() << "\n";
        code = 1;
    }
    const int finished = session->Finish(std::cout);
    return code != 0 ? code : finished;
}

const bool kRegistered = RegisterSubcommand(
    {"frames",
     "CLIP [--frames LIST|all] [--size WxH|all] [--float] [--track 0|1|2] [--bias B] [--orient] [--async] "
     "[--out DIR] [host options]: frames as PNG",
     RunFrames});

}  // namespace
