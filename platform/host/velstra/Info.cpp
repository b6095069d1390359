// velstra info CLIP: opens the clip through the plug-in and prints what it says of it: the streams
// (37), the options it made, the time information (52), the preferred sizes (45) and the analysis (12).

#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "ClipSession.h"

namespace {

using namespace velstra::cli;

// Opens one clip and prints, in a fixed order, what the plug-in reports about it. RunInfo takes
// the host options out of the arguments, starts a session and builds a ClipSession; the streams,
// record and options are read from that object, while the time information and the analysis are
// asked for with selector calls of their own. A failed selector ends the report with code 1, but
// the lines already printed stay and the session is still finished.
std::string FourCC(uint32_t code) {
    std::string text;
    // Takes the high byte first, so 0x41424344 reads "ABCD"; the bytes are not checked for being
    // printable.
    for (int shift = 24; shift >= 0; shift -= 8) text.push_back(static_cast<char>((code >> shift) & 0xFF));
    return text;
}

template <size_t N>
std::string Field(const char (&field)[N]) {
    // strnlen stops at N, so a field filled to its last byte without a terminator is not read past
    // its end.
    return std::string(field, strnlen(field, N));
}

void PrintStreams(const ClipSession& clip) {
    // Stream 0 is taken as the video and each later one as a single audio channel, numbered by its
    // stream index, so stream 1 prints as channel 1.
    for (size_t stream = 0; stream < clip.Streams().size(); ++stream) {
        const StreamFacts& facts = clip.Streams()[stream];
        const imFileInfoRec8& r = facts.record;
        if (stream == 0) {
            std::cout << "stream 0: video " << r.imageWidth << "x" << r.imageHeight << " '" << FourCC(r.subType)
                      << "' rate " << r.vidScale << "/" << r.vidSampleSize << ", duration " << r.vidDuration
                      << ", aspect " << r.pixelAspectNum << "/" << r.pixelAspectDen << ", depth " << r.depth
                      << (r.supportsAsyncIO ? ", asynchronous" : "") << (r.isStill ? ", still" : "") << " -> "
                      << facts.answer << "\n";
        } else {
            std::cout << "stream " << stream << ": audio channel " << stream << ", " << r.audSampleRate << " Hz, "
                      << r.audDuration << " sample frames -> " << facts.answer << "\n";
        }
    }
}

int RunInfo(std::vector<std::string>& args) {
    HostOptions options;
    std::string error;
    // Host options are removed first, so the count sees only what is left: exactly one word, the
    // clip.
    if (!TakeHostOptions(args, options, error) || args.size() != 1) {
        std::cerr << "velstra info: " << (error.empty() ? "takes one clip" : error) << "\n";
        return 2;
    }
    std::unique_ptr<Session> session = Session::Start(options, std::cerr);
    if (!session) return 1;
    int code = 0;
    try {
        ClipSession clip(*session, args[0]);
        const TrevixClient::VelsR3FileClient& record = clip.Record();
        std::cout << "clip: " << clip.Path() << "\nframes: " << record.FrameCount << ", tracks "
                  << record.HDRxTrackCount << ", ticks per frame " << record.TicksPerFrame << "\n";
        PrintStreams(clip);
        const TrevixClient::ImportOptions_V10 opts = clip.Options();
        std::cout << "options: version " << opts.Version << ", preset \"" << PresetNameOf(opts)
                  << "\", timecode preference " << opts.TimecodePreference << ", HDRx track " << opts.HDRxTrack
                  << " bias " << opts.HDRxBias << ", Kelvin " << opts.ImageProcessing.Kelvin << ", ISO "
                  << opts.ImageProcessing.ISO << "\n";

        imTimeInfoRec8 time{};
        time.privateData = clip.Clip();
        time.prefs = &opts;
        const int32_t timeAnswer = clip.Call(imGetTimeInfo8, 0, reinterpret_cast<intptr_t>(&time));
        if (timeAnswer != imNoErr) throw SelectorFailed{imGetTimeInfo8, timeAnswer};
        std::cout << "time: timecode " << Field(time.orgtime) << ", rate " << time.orgScale << "/" << time.orgSampleSize
                  << ", name " << Field(time.orgreel) << ", preset \"" << Field(time.logcomment) << "\"\n";

        std::cout << "sizes:";
        for (const auto& [width, height] : clip.PreferredSizes()) std::cout << " " << width << "x" << height;
        std::cout << "\n";

        // The analysis is asked for twice with the same record: with a null buffer, to learn
        // buffersize, then with a buffer of that size to be filled. A size of zero or less counts
        // as a failure, even when the answer is a success.
        imAnalysisRec analysis{};
        analysis.privateData = clip.Clip();
        int32_t answer = clip.Call(imAnalysis, 0, reinterpret_cast<intptr_t>(&analysis));
        if (answer != imNoErr || analysis.buffersize <= 0) throw SelectorFailed{imAnalysis, answer};
        // Zero-filled, so a text shorter than the buffer still ends where printing must stop.
        std::vector<char> text(static_cast<size_t>(analysis.buffersize), 0);
        analysis.buffer = text.data();
        answer = clip.Call(imAnalysis, 0, reinterpret_cast<intptr_t>(&analysis));
        if (answer != imNoErr) throw SelectorFailed{imAnalysis, answer};
        std::cout << "analysis:" << text.data();
    } catch (const SelectorFailed& failed) {
        std::cerr << "velstra info: " << failed.Text() << "\n";
        code = 1;
    }
    const int finished = session->Finish(std::cout);
    // A failed report keeps its 1 whatever Finish returns.
    return code != 0 ? code : finished;
}

const bool kRegistered = RegisterSubcommand({"info", "CLIP [host options]: what the plug-in says of a clip", RunInfo});

}  // namespace
