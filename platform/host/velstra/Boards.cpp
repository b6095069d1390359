// velstra boards: lists the software boards, starts the plug-in with the board keys set, prints the
// boards its manager opened and every error report, and shuts it down. With a clip: a playing timeline
// of its frames with the boards in use, each frame's road, and with --compare the same frames from the
// clip servers alone and how far they are apart.

#include <cstdio>
#include <filesystem>
#include <iostream>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "AsyncTimeline.h"
#include "Cli.h"
#include "ClipSession.h"
#include "PictureDifferences.h"
#include "sv/SoftBoards.h"
#include "sv/sv.h"

namespace {

using velstra::cli::AsyncTimeline;
using velstra::cli::ClipSession;
using velstra::cli::FramePicture;
using velstra::cli::Guarded;
using velstra::cli::ParseFrameList;
using velstra::cli::Session;

constexpr char kUsage[] =
    "[CLIP --frames LIST --out DIR [--format BGrx|bgrx] [--size WxH] [--track T | --blend BIAS] [--compare]] "
    "[--sv FILE] [--use N | --all] [--disabled] [host options]: the software boards (from FILE, else the file "
    "SV_SOFTBOARDS names) and the boards the plug-in opens with at most N, every, or no board; the listing probes "
    "each board once before the plug-in starts. With a clip (every board unless --use says otherwise): its frames "
    "from a playing timeline as PNG, the road of each, and with --compare the differences to the clip servers' "
    "frames";

struct BoardOptions {
    std::string svFile;
    std::string use;  // the key's value; empty: not set
    bool disabled = false;
    // A clip's frames.
    std::string clip;
    std::string frames = "0";
    std::string out = ".";
    bool floats = false;
    std::string size;    // empty: the clip's own
    int32_t track = -1;  // -1: as the options say
    bool blend = false;
    float bias = 0.0f;
    bool compare = false;
};

// Works through what TakeHostOptions left in args and stops at the first bad one with its message.
// The error string must come in empty, because the final answer is simply whether it still is.
bool TakeBoardOptions(std::vector<std::string>& args, BoardOptions& options, std::string& error) {
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // Takes the following argument and moves i past it, so the loop never sees a value as an
        // option or a clip. A value may start with a dash, which "--blend -0.5" relies on.
        const auto value = [&]() -> const std::string& {
            if (i + 1 == args.size()) throw std::invalid_argument(arg + " needs a value");
            return args[++i];
        };
        try {
            if (arg == "--all") {
                options.use = "-1";
            } else if (arg == "--disabled") {
                options.disabled = true;
            } else if (arg == "--compare") {
                options.compare = true;
            } else if (arg == "--sv") {
                options.svFile = value();
            } else if (arg == "--use") {
                const std::string& v = value();
                // Digits only, nine at most, so the largest count is 999999999 and fits an
                // int32_t. "-1" is refused here; only --all sets it.
                if (v.empty() || v.find_first_not_of("0123456789") != std::string::npos || v.size() > 9) {
                    throw std::invalid_argument("--use takes a board count");
                }
                options.use = v;
            } else if (arg == "--frames") {
                options.frames = value();
            } else if (arg == "--out") {
                options.out = value();
            } else if (arg == "--size") {
                options.size = value();
            } else if (arg == "--format") {
                const std::string& v = value();
                if (v != "BGrx" && v != "bgrx") throw std::invalid_argument("--format takes BGrx or bgrx");
                options.floats = v == "BGrx";
            } else if (arg == "--track") {
                options.track = std::stoi(value());
                if (options.track < 0 || options.track > 2) throw std::invalid_argument("--track takes 0, 1 or 2");
            } else if (arg == "--blend") {
                options.bias = std::stof(value());
                options.blend = true;
                // Written as a negated range so that a NaN, which std::stof accepts as "nan",
                // fails both comparisons and is refused too.
                if (!(options.bias >= -1.0f && options.bias <= 1.0f))
                    throw std::invalid_argument("--blend takes -1 to 1");
            } else if (!arg.empty() && arg[0] == '-') {
                throw std::invalid_argument("unexpected " + arg);
            } else if (options.clip.empty()) {
                options.clip = arg;
            } else {
                throw std::invalid_argument("one clip only");
            }
        } catch (const std::invalid_argument& e) {
            error = e.what();
            return false;
        } catch (const std::out_of_range&) {
            error = arg + " is out of range";
            return false;
        }
    }
    // Checked after the loop, so the order in which the options were given does not matter.
    if (options.track >= 0 && options.blend) error = "--track and --blend exclude each other";
    if (options.clip.empty() && options.compare) error = "--compare needs a clip";
    return error.empty();
}

std::string VersionText(int value) {
    const auto v = uint32_t(value);
    // d * 2^24 + a * 2^16 + b * 2^8 + c for a.b.c.d
    return std::to_string((v >> 16) & 0xFF) + "." + std::to_string((v >> 8) & 0xFF) + "." + std::to_string(v & 0xFF) +
           "." + std::to_string(v >> 24);
}

// One line per board, from a probe open of it.
void ListBoards(std::ostream& out) {
    const uint32_t count = sv::soft::BoardCount();
    out << "boards: " << count << "\n";
    for (uint32_t board = 0; board < count; ++board) {
        const std::string device = "PCI,card:" + std::to_string(board);
        sv_handle* handle = nullptr;
        const int opened = sv_openex(&handle, device.c_str(), 1, SV_OPEN_PROBE, 0, 0);
        out << "board " << board << ": ";
        // A board that is in use is an ordinary result with its own wording; any other failed open
        // prints its code. Neither stops the listing of the boards after it.
        if (opened == SV_ERROR_DEVICEINUSE) {
            out << "in use by another program\n";
            continue;
        }
        if (opened != SV_OK || !handle) {
            out << "probe failed with " << opened << "\n";
            continue;
        }
        int driver = 0, firmware = 0, bus = 0;
        // The queries stop at the first that fails, and then none of the three values is printed.
        const bool known = sv_query(handle, SV_QUERY_DRIVER, 0, &driver) == SV_OK &&
                           sv_query(handle, SV_QUERY_FIRMWARE, 0, &firmware) == SV_OK &&
                           sv_query(handle, SV_QUERY_BUS, 0, &bus) == SV_OK;
        // Closed before the result is looked at, so the probe's handle is given back on the
        // failure path as well.
        sv_close(handle);
        if (!known) {
            out << "queries failed\n";
            continue;
        }
        out << "driver " << VersionText(driver) << " firmware " << VersionText(firmware) << " bus " << bus
            << (bus > 7 ? " (full speed)" : " (below full speed)") << ", free\n";
    }
}

// The boards held open for decoding after the log's first `from` events: opened and not closed since.
std::vector<int32_t> BoardsHeld(size_t from, std::vector<int32_t>* closed) {
    // Replays the whole log, whatever `from` is, to find the boards still held. `from` only limits
    // which closes go into `closed`: those at that index or later. `closed` may be null when only
    // the held boards matter.
    std::vector<int32_t> held;
    const std::vector<sv::soft::Event> log = sv::soft::Log();
    for (size_t i = 0; i < log.size(); ++i) {
        const sv::soft::Event& event = log[i];
        // A call that did not answer SV_OK changed nothing about who holds a board.
        if (event.answer != SV_OK) continue;
        // Only opens whose logged flags read exactly "0x100" count as held; opens with other flags
        // are passed over.
        if (event.call == "sv_openex" && sv::soft::Field(event, "flags") == "0x100") {
            held.push_back(event.board);
        } else if (event.call == "sv_render_close") {
            std::erase(held, event.board);
            if (closed && i >= from) closed->push_back(event.board);
        }
    }
    return held;
}

void PrintBoards(std::ostream& out, const char* label, const std::vector<int32_t>& boards) {
    out << label << ":";
    for (int32_t board : boards) out << " " << board;
    out << (boards.empty() ? " none\n" : "\n");
}

// The HDRx tracks whose frames a request of these options is made of (as the asynchronous importer
// splits it): the selected track, one track of a one-track clip, or those a blend needs.
std::vector<uint32_t> TracksOf(const TrevixClient::VelsR3FileClient& clip, const TrevixClient::ImportOptions_V10& key) {
    // A clip without two tracks always answers track 1, whatever the options select.
    if (clip.HDRxTrackCount != 2) return {1};
    if (key.HDRxTrack != 0) return {key.HDRxTrack};
    // Exact comparison works because -1 and 1 are exact floats. At either end one track alone
    // makes the picture; a bias of 0 with no track selected needs both and answers 2, then 1.
    if (key.HDRxBias == -1.0f) return {1};
    if (key.HDRxBias == 1.0f) return {2};
    return {2, 1};
}

// Tells the road from who put the frame into the host's cache: a work item means the clip servers,
// another thread the boards.
const char* RoadName(velstra::CacheAdder adder) {
    switch (adder) {
    case velstra::CacheAdder::WorkItem: return "servers";
    case velstra::CacheAdder::OtherThread: return "boards";
    default: return "not cached";
    }
}

// One timeline of the clip's frames in a session of the plug-in; the pictures delivered, and with
// roads, which road cached each frame's tracks.
struct FramesRun {
    // Ordered by frame number, which is also the order of the comparison. A frame listed twice
    // keeps one picture.
    std::map<uint32_t, mediafiles::RgbPicture> pictures;
    int code = 0;
};

// Opens the clip for this run only; its destructor closes it again through the session, so the
// session must not be finished before this returns. Failures leave as exceptions, which is why the
// callers wrap it in Guarded. Both runs write to the same folder and differ in their suffix.
FramesRun PlayFrames(Session& session, const BoardOptions& o, const char* suffix, bool roads) {
    FramesRun run;
    ClipSession clip(session, o.clip);
    TrevixClient::ImportOptions_V10 key = clip.Options();
    key.FloatPrecision = o.floats ? 1 : 0;
    if (o.track >= 0) key.HDRxTrack = uint32_t(o.track);
    if (o.blend) {
        // A selected track would win over the bias in TracksOf, so it is cleared for a blend.
        key.HDRxTrack = 0;
        key.HDRxBias = o.bias;
    }
    std::pair<int32_t, int32_t> size{clip.Record().Width, clip.Record().Height};
    if (!o.size.empty()) {
        // "512x270" splits at index 3 into width 512 and height 270.
        const size_t x = o.size.find('x');
        if (x == std::string::npos) throw std::invalid_argument("--size takes WxH");
        size = {std::stoi(o.size.substr(0, x)), std::stoi(o.size.substr(x + 1))};
    }
    const std::vector<uint32_t> frames = ParseFrameList(o.frames, clip.Record().FrameCount);
    // Guards run.pictures against deliveries that overlap. It is declared before the timeline, as
    // are run and clip, so all three outlive it.
    std::mutex lock;
    AsyncTimeline timeline(clip, key, size, frames, o.out, suffix, [&](uint32_t frame, Zpix** slot) {
        // Converted before the lock is taken, so that only the insertion into the map is
        // serialised.
        mediafiles::RgbPicture picture = FramePicture(slot);
        std::lock_guard<std::mutex> guard(lock);
        run.pictures[frame] = std::move(picture);
    });
    run.code = timeline.PlayInOrder();
    if (!roads) return run;
    // Asked while the clip is still open, because the FileID and the track count are read from its
    // record.
    for (const uint32_t frame : frames) {
        std::cout << "frame " << frame << ":";
        for (const uint32_t track : TracksOf(clip.Record(), key)) {
            // The cache is asked with the complete options block, so each track needs a copy of
            // the key naming that track. A blend at bias 0 therefore prints two roads for one
            // frame, track 2 first.
            TrevixClient::ImportOptions_V10 trackKey = key;
            trackKey.HDRxTrack = track;
            const velstra::CacheAdder adder = velstra::Host::Get().CacheAdderOf(
                int32_t(clip.Record().FileID), 0, int32_t(frame), &trackKey, int32_t(sizeof trackKey));
            std::cout << " track " << track << " from the " << RoadName(adder);
        }
        std::cout << "\n";
    }
    return run;
}

// Answers 2 for bad options or a bad board configuration, 1 when a run fails and 0 otherwise. The
// host options are taken out first, since TakeBoardOptions refuses any dash option it does not
// know.
int RunBoards(std::vector<std::string>& args) {
    velstra::cli::HostOptions options;
    BoardOptions boards;
    std::string error;
    if (!velstra::cli::TakeHostOptions(args, options, error) || !TakeBoardOptions(args, boards, error)) {
        std::cerr << "velstra boards: " << error << "\n";
        return 2;
    }
    const bool configured = boards.svFile.empty() ? sv::soft::ConfigureFromEnvironment(&error)
                                                  : sv::soft::ConfigureFromFile(boards.svFile, &error);
    if (!configured) {
        std::cerr << "velstra boards: " << error << "\n";
        return 2;
    }
    // With a clip, a missing --use means the same as --all; without one the key stays unset.
    if (boards.use.empty() && !boards.clip.empty()) boards.use = "-1";
    // Appended after the user's own --debug entries, so Session::Start sets these last.
    if (!boards.use.empty()) options.debug.emplace_back("DOZRuvozaMaximumNumberOfCardsToUse", boards.use);
    if (boards.disabled) options.debug.emplace_back("DOZRuvozaCompletelyDisabled", "true");
    if (!boards.clip.empty()) {
        std::error_code made;
        // The error_code form does not throw; this call stands outside Guarded.
        std::filesystem::create_directories(boards.out, made);
    }

    ListBoards(std::cout);
    // Drops the events of the listing's probes, so that the log BoardsHeld replays begins with the
    // plug-in's start-up.
    sv::soft::ClearLog();
    std::unique_ptr<Session> session = Session::Start(options, std::cerr);
    if (!session) return 1;
    std::cout << "startup: 400\n";
    // Marks the end of start-up in the log; closes logged from this index on are the ones reported
    // after Finish.
    const size_t started = sv::soft::Log().size();
    PrintBoards(std::cout, "boards opened by the plug-in", BoardsHeld(0, nullptr));
    FramesRun onBoards;
    // Guarded turns an exception into a code, so Finish below still runs after a failed playback.
    // The clip is closed by then, as PlayFrames has returned or unwound.
    int code = Guarded("boards", std::cerr, [&] {
        if (boards.clip.empty()) return 0;
        onBoards = PlayFrames(*session, boards, "_boards", true);
        return onBoards.code;
    });
    // Has to come before the log is read again, since shutting down is what makes the plug-in give
    // its boards back.
    if (session->Finish(std::cout) != 0) code = 1;
    std::vector<int32_t> closed;
    BoardsHeld(started, &closed);
    PrintBoards(std::cout, "boards closed at shut-down", closed);
    for (const std::string& line : sv::soft::LeakReport()) {
        std::cout << "boards left: " << line << "\n";
        code = 1;
    }
    // The comparison needs a first run without any failure; its pictures stay in onBoards after
    // that session has ended.
    if (code != 0 || !boards.compare) return code;

    // The same frames with the boards disabled: every one from the clip servers.
    options.debug.emplace_back("DOZRuvozaCompletelyDisabled", "true");
    std::cout << "again with the boards disabled\n";
    // The first session was finished above, so replacing it here destroys one whose plug-in is
    // already unloaded. Start resets the host before it loads the plug-in again.
    session = Session::Start(options, std::cerr);
    if (!session) return 1;
    code = Guarded("boards", std::cerr, [&] {
        const FramesRun onServers = PlayFrames(*session, boards, "_servers", false);
        int compared = onServers.code;
        for (const auto& [frame, picture] : onBoards.pictures) {
            const auto other = onServers.pictures.find(frame);
            const std::string heading = "frame " + std::to_string(frame) +
                                        ": boards against servers, mean difference R G B in 8-bit codes (largest):";
            // The missing frame is tested first, so other->second is only read when it exists. The
            // size of the differences is printed but does not change the exit code; a missing or
            // incomparable frame makes it 1.
            if (other == onServers.pictures.end() ||
                !mediafiles::PrintDifferences(stdout, heading, picture, other->second)) {
                std::cout << "frame " << frame << ": the servers' frame differs in size or depth\n";
                compared = 1;
            }
            std::fflush(stdout);
        }
        return compared;
    });
    if (session->Finish(std::cout) != 0) code = 1;
    return code;
}

// The initialiser does the registering, during static initialisation; the constant only gives the
// call a place at namespace scope.
const bool kRegistered = velstra::cli::RegisterSubcommand({"boards", kUsage, RunBoards});

}  // namespace
