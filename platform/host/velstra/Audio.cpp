// velstra audio CLIP --out FILE.wav: every audio stream of the clip through the plug-in (37 chooses
// the stream, 25 reads it from position 0 in host-sized blocks), as a float WAV of a channel per stream.

#include <algorithm>
#include <iostream>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "ClipSession.h"
#include "MediaFiles.h"

namespace {

using namespace velstra::cli;

constexpr uint32_t kBlock = 4096;  // sample frames the host asks for at once

// One stream, read from its start to the length that stream's description gives.
std::vector<float> ReadStream(ClipSession& clip, int32_t stream, uint64_t frames) {
    const StreamFacts facts = clip.Describe(stream);
    // Both answers count as a valid description; anything else ends the command.
    if (facts.answer != imNoErr && facts.answer != imAnotherStream) throw SelectorFailed{imGetInfo8, facts.answer};
    std::vector<float> samples;
    std::vector<float> block(kBlock);
    // For 10000 frames the blocks start at 0, 4096 and 8192. The last is requested in full too,
    // but only 1808 of its samples are kept. A length of 0 reads nothing.
    for (int64_t position = 0; samples.size() < frames; position += kBlock) {
        // One mono buffer, followed by a null that ends the list.
        float* buffers[] = {block.data(), nullptr};
        imImportAudioRec7 request{};
        request.position = position;
        request.size = kBlock;
        request.buffer = buffers;
        request.privateData = clip.Clip();
        const int32_t answer = clip.Call(imImportAudio7, 0, reinterpret_cast<intptr_t>(&request));
        if (answer != imNoErr) throw SelectorFailed{imImportAudio7, answer};
        const uint64_t take = std::min<uint64_t>(kBlock, frames - samples.size());
        samples.insert(samples.end(), block.begin(), block.begin() + static_cast<std::ptrdiff_t>(take));
    }
    return samples;
}

// Returns 2 for wrong arguments and 1 when no session starts; otherwise the result of the work or,
// if that is 0, of finishing the session.
int RunAudio(std::vector<std::string>& args) {
    HostOptions options;
    std::string error;
    std::string clipPath, out;
    if (TakeHostOptions(args, options, error)) {
        for (size_t i = 0; i < args.size(); ++i) {
            // An --out without a value falls through to the error, as do unknown options and a
            // second clip.
            if (args[i] == "--out" && i + 1 < args.size()) {
                out = args[++i];
            } else if (clipPath.empty() && !args[i].empty() && args[i][0] != '-') {
                clipPath = args[i];
            } else {
                error = "unexpected " + args[i];
            }
        }
        if (error.empty() && (clipPath.empty() || out.empty())) error = "takes a clip and --out FILE.wav";
    }
    if (!error.empty()) {
        std::cerr << "velstra audio: " << error << "\n";
        return 2;
    }
    std::unique_ptr<Session> session = Session::Start(options, std::cerr);
    if (!session) return 1;
    // The clip session lives inside the lambda, so it is closed before the host session is
    // finished below.
    const int code = Guarded("audio", std::cerr, [&] {
        ClipSession clip(*session, clipPath);
        const int32_t streams = clip.AudioStreams();
        if (streams <= 0) throw std::runtime_error("the clip has no audio");
        // Audio streams are numbered from 1 here. The first one sets the length and the rate for
        // the whole file.
        const imFileInfoRec8& first = clip.Streams()[1].record;
        const uint64_t frames = static_cast<uint32_t>(first.audDuration);
        const float rate = first.audSampleRate;
        // Written as a negated range so that NaN is refused as well. It also keeps the later
        // conversion to an integer in range, which cuts off any fraction.
        if (!(rate >= 1.0f && rate <= 768000.0f)) throw std::runtime_error("the clip's sample rate is not usable");
        std::vector<std::vector<float>> channels;
        // All streams are read to the same length, so one index fits every channel below. The
        // output is opened only afterwards, so a failed read does not get that far.
        for (int32_t stream = 1; stream <= streams; ++stream) channels.push_back(ReadStream(clip, stream, frames));
        mediafiles::WavWriter wav(out, static_cast<uint16_t>(streams), static_cast<uint32_t>(rate),
                                  mediafiles::WavSamples::Float32);
        std::vector<float> interleaved(static_cast<size_t>(streams) * kBlock);
        for (uint64_t at = 0; at < frames; at += kBlock) {
            const uint64_t count = std::min<uint64_t>(kBlock, frames - at);
            for (uint64_t s = 0; s < count; ++s) {
                // With 2 streams, sample 3 of the second channel goes to 3 * 2 + 1 = 7.
                for (int32_t c = 0; c < streams; ++c) interleaved[s * streams + c] = channels[c][at + s];
            }
            // The count is in sample frames, not floats, and the last block may be shorter than
            // the buffer.
            wav.Append(interleaved.data(), count);
        }
        // Reached only when every block was appended; an exception on the way skips it.
        wav.Commit();
        std::cout << "wrote " << out << ": " << streams << " channels, " << static_cast<uint32_t>(rate) << " Hz, "
                  << frames << " sample frames\n";
        return 0;
    });
    // Runs even when the work has failed, and the work's own code then takes precedence.
    const int finished = session->Finish(std::cout);
    return code != 0 ? code : finished;
}

// The constant exists for its initializer, which registers the subcommand during static
// initialization.
const bool kRegistered = RegisterSubcommand(
    {"audio", "CLIP --out FILE.wav [host options]: the clip's audio streams as a float WAV", RunAudio});

}  // namespace
