/*
 * Prints a summary of an open clip, from size, rate and timecodes through audio and identifier to
 * the looks and metadata. It queries the clip for each fact and hands both looks to PrintLook for
 * their lines. The metadata list comes last because the option that turns it off ends the function
 * early.
 */
#include "Facts.h"

#include <cstdio>
#include <string>

#include "Looks.h"

namespace v3arender {

using namespace D3UZIR;

void PrintFacts(Clip& clip, const Options& o) {
    const uint32_t frames = clip.VideoFrameCount();
    std::printf("clip       %s\n", o.clip.c_str());
    std::printf("size       %u x %u\n", clip.Width(), clip.Height());
    std::printf("rate       %.3f frames/s (timecode %.3f)\n", clip.VideoAudioFramerate(), clip.TimecodeFramerate());
    std::printf("frames     %u\n", frames);
    std::printf("tracks     %u%s\n", clip.VideoTrackCount(), clip.VideoTrackCount() == 2 ? " (HDRx)" : "");
    // frames is unsigned, so for an empty clip frames - 1 would wrap round to 4294967295.
    if (frames > 0) {
        std::printf("timecode   %s .. %s (absolute %s .. %s, edge %s .. %s)\n", clip.Timecode(0).c_str(),
                    clip.Timecode(frames - 1).c_str(), clip.AbsoluteTimecode(0).c_str(),
                    clip.AbsoluteTimecode(frames - 1).c_str(), clip.EdgeTimecode(0).c_str(),
                    clip.EdgeTimecode(frames - 1).c_str());
    }
    uint64_t blockSize = 0;
    const uint32_t blocks = clip.AudioBlockCountAndSize(&blockSize);
    if (clip.AudioChannelCount() > 0) {
        std::printf("audio      %u channel(s), %llu samples per channel, %u block(s) of up to %llu bytes\n",
                    clip.AudioChannelCount(), static_cast<unsigned long long>(clip.AudioSampleCount()), blocks,
                    static_cast<unsigned long long>(blockSize));
    } else {
        std::printf("audio      none\n");
    }
    uint8_t uuid[16] = {};
    if (clip.Uuid(uuid)) {
        std::printf("uuid       ");
        // Hyphens after bytes 3, 5, 7 and 9 give the usual groups of 8-4-4-4-12 hex digits.
        for (int i = 0; i < 16; ++i) std::printf("%02x%s", uuid[i], i == 3 || i == 5 || i == 7 || i == 9 ? "-" : "");
        std::printf("\n");
    }
    std::printf("colour     minimum colour version %d\n", int(clip.MinimumColorVersion()));
    // One settings object is filled twice, so the first look must be printed before the second
    // call overwrites it.
    ImageProcessingSettings look;
    clip.GetClipImageProcessingSettings(look);
    PrintLook("camera", look);
    clip.GetCachedImageProcessingSettings(look);
    PrintLook("open look", look);
    if (!o.metadata) return;
    const uint32_t count = clip.MetadataCount();
    std::printf("metadata   %u item(s)\n", count);
    for (uint32_t i = 0; i < count; ++i) {
        const std::string key = clip.MetadataItemKey(i);
        // The item's type picks the getter: 1 reads an integer, 3 a float, and the rest are read
        // as text and printed in quotes.
        switch (clip.MetadataItemType(i)) {
        case 1: std::printf("  %-32s %d\n", key.c_str(), int(clip.MetadataItemAsInt(i))); break;
        case 3: std::printf("  %-32s %g\n", key.c_str(), double(clip.MetadataItemAsFloat(i))); break;
        default: std::printf("  %-32s \"%s\"\n", key.c_str(), clip.MetadataItemAsString(i).c_str()); break;
        }
    }
}

}  // namespace v3arender
