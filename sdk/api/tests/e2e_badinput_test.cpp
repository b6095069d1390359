// Bad input end to end: damaged clips, hostile sidecar files next to real clips and requests far out of range
// each get their answer; what can still be read reads as in the intact clip, and no file is changed.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "ClipFixtures.h"
#include "D3UZIRClip.h"
#include "SceneChecks.h"
#include "SidecarFiles.h"
#include "TempFiles.h"

namespace {

using namespace D3UZIR;
using namespace apitest;
namespace gen = v3atest::gen;

constexpr uint64_t kHuge = std::numeric_limits<uint64_t>::max();

gen::ClipSpec BaseSpec(const std::string& name, uint16_t version = 0x501) {
    gen::ClipSpec spec = gen::TestClipSpec();
    spec.name = "A007_C" + name;
    spec.width = 256;
    spec.height = 144;
    spec.frames = 4;
    spec.fileVersion = version;
    spec.seed = 99;  // the same pictures in every variant
    return spec;
}

// The bytes of every file of a folder, to see that nothing was written.
std::map<std::string, v3atest::Bytes> Snapshot(const std::string& folder) {
    std::map<std::string, v3atest::Bytes> files;
    for (const auto& e : std::filesystem::directory_iterator(folder))
        files[e.path().string()] = v3atest::ReadFile(e.path().string());
    return files;
}

std::vector<float> Frame(Clip& clip, uint64_t frame, DecodeResult* result = nullptr) {
    ImageProcessingSettings look;
    const DecodeOutcome o = DecodePicture(clip, frame, DECODE_HALF_RES_PREMIUM, PixelType_16Bit_RGB_Interleaved, &look);
    if (result) *result = o.result;
    return o.picture.rgb;
}

struct Damage {
    const char* name;
    void (*apply)(gen::ClipSpec&);
    // Frames (0-based, of the intact clip) the damaged clip cannot give back.
    std::vector<uint64_t> lostFrames;
};

// Damaged endings of the last file and damaged frames: the clip opens (the index is rebuilt by scanning, or
// the damaged frame is refused on its own) and every other frame decodes as in the intact clip.
TEST(BadInputEndToEnd, DamagedClipsKeepWhatCanBeRead) {
    const Damage damages[] = {
        {"NOFOOTER",
         [](gen::ClipSpec& s) { s.damage.lastFileEnding = v3atest::FileEnding().Footer(v3atest::FooterKind::None); },
         {}},
        {"NOINDEX", [](gen::ClipSpec& s) { s.damage.lastFileEnding = v3atest::FileEnding().NoIndex(); }, {}},
        {"CORRUPT2", [](gen::ClipSpec& s) { s.damage.corruptFrames = {2}; }, {2}},
        {"TRUNCATED1", [](gen::ClipSpec& s) { s.damage.truncatedFrames = {1}; }, {1}},
    };
    for (uint16_t version : {uint16_t(0x401), uint16_t(0x501)}) {
        const gen::ClipSpec intactSpec = BaseSpec("INTACT_" + std::to_string(version), version);
        Clip intact(MakeClip(intactSpec).path.c_str());
        ASSERT_EQ(intact.Status(), CLIP_LOADED);
        for (const Damage& d : damages) {
            gen::ClipSpec spec = BaseSpec(std::string(d.name) + "_" + std::to_string(version), version);
            d.apply(spec);
            SCOPED_TRACE(spec.name);
            const TestClip& tc = MakeClip(spec);
            const auto before = Snapshot(tc.folder);
            Clip clip(tc.path.c_str());
            ASSERT_EQ(clip.Status(), CLIP_LOADED);
            EXPECT_EQ(clip.Width(), intact.Width());
            EXPECT_LE(clip.VideoFrameCount(), intact.VideoFrameCount());
            for (uint64_t f = 0; f < clip.VideoFrameCount(); ++f) {
                DecodeResult result;
                const std::vector<float> picture = Frame(clip, f, &result);
                const bool lost = std::find(d.lostFrames.begin(), d.lostFrames.end(), f) != d.lostFrames.end();
                if (lost) {
                    // Refused, or decoded from what is left of it; never another frame's pixels.
                    if (result == DSDecodeOK) {
                        EXPECT_NE(picture, Frame(intact, f == 0 ? 1 : f - 1)) << "frame " << f;
                    } else {
                        EXPECT_EQ(result, DSDecodeFailed) << "frame " << f;
                    }
                } else {
                    ASSERT_EQ(result, DSDecodeOK) << "frame " << f;
                    EXPECT_TRUE(picture == Frame(intact, f)) << "frame " << f;
                }
            }
            EXPECT_EQ(clip.DecodeVideoFrame(clip.VideoFrameCount(), VideoDecodeJob()), DSOutOfRange);
            clip.Close();
            EXPECT_TRUE(Snapshot(tc.folder) == before);
        }
    }
}

// A gap in the numbered files ends the clip at the gap, from whichever side it is opened.
TEST(BadInputEndToEnd, MissingNumberedFileEndsTheClip) {
    gen::ClipSpec spec = BaseSpec("GAP");
    spec.frames = 6;
    spec.framesPerFile = 2;
    spec.damage.missingFile = 2;
    const TestClip& tc = MakeClip(spec);
    ASSERT_EQ(tc.files.size(), 2u);
    gen::ClipSpec whole = BaseSpec("NOGAP");
    whole.frames = 6;
    whole.framesPerFile = 2;
    Clip intact(MakeClip(whole).path.c_str());
    ASSERT_EQ(intact.VideoFrameCount(), 6u);

    Clip first(tc.files.front().c_str());
    ASSERT_EQ(first.Status(), CLIP_LOADED);
    EXPECT_EQ(first.VideoFrameCount(), 2u);
    EXPECT_TRUE(Frame(first, 1) == Frame(intact, 1));
    Clip last(tc.files.back().c_str());
    ASSERT_EQ(last.Status(), CLIP_LOADED);
    EXPECT_EQ(last.VideoFrameCount(), 2u);
    EXPECT_TRUE(Frame(last, 0) == Frame(intact, 4));
}

// Files that are no clip at all: the open fails, the handle answers its empty values and refusal codes, and
// the file is left as it was.
TEST(BadInputEndToEnd, FilesThatAreNoClip) {
    const TestClip& real = MakeClip(BaseSpec("REAL"));
    const v3atest::Bytes bytes = v3atest::ReadFile(real.path);
    v3atest::TempDir dir;
    const struct {
        const char* name;
        v3atest::Bytes content;
    } cases[] = {
        {"empty.V3A", {}},
        {"zeros.V3A", v3atest::Bytes(8192, 0)},
        {"header_only.V3A", v3atest::Bytes(bytes.begin(), bytes.begin() + std::min<size_t>(bytes.size(), 4096))},
        {"first_hundred.V3A", v3atest::Bytes(bytes.begin(), bytes.begin() + 100)},
        {"text.V3A", v3atest::Bytes{'<', '?', 'x', 'm', 'l', '>', '\n'}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.Write(c.name, c.content);
        Clip clip(path.c_str());
        ASSERT_EQ(clip.Status(), CLIP_LOAD_FAILED);
        EXPECT_EQ(clip.VideoFrameCount(), 0u);
        EXPECT_EQ(clip.MetadataCount(), 0u);
        EXPECT_EQ(clip.Timecode(0), "");
        AlignedBuffer buffer(4096, 512);
        uint64_t count = 16;
        EXPECT_EQ(clip.DecodeAudio(0, &count, buffer.Data(), buffer.Size()), DSNoClipOpen);
        EXPECT_EQ(clip.DecodeVideoFrame(0, VideoDecodeJob()), DSNoClipOpen);
        ImageProcessingSettings look;
        EXPECT_EQ(clip.GetWhitebalance(look, 0, 0.5f, 0.5f), DSNoClipOpen);
        EXPECT_FALSE(clip.CreateOrUpdateDmd(look));
        EXPECT_EQ(Clip::CreateSnapshotFrom(clip, dir.File("still.V3A").c_str(), 0), CSInvalidSourceClip);
        EXPECT_EQ(v3atest::ReadFile(path), c.content);
    }
    EXPECT_FALSE(std::filesystem::exists(dir.File("still.V3A")));
}

std::string Repeated(const std::string& part, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += part;
    return out;
}

// A sidecar text around the given values of the current look.
std::string SidecarOf(const std::string& values) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\" ?>\n<!DOCTYPE DOZXIF>\n"
           "<sidecar version=\"2.0\" type=\"RSX\"><looks><primary type=\"guid\" value=\"L\" /><looklist>"
           "<look id=\"L\"><lookmodules><module name=\"V3AIPS\" order=\"0\">" +
           values + "</module></lookmodules></look></looklist></looks></sidecar>\n";
}

// Hostile sidecar files next to a real clip: the clip opens; a look the decode cannot use is refused when a
// frame is asked for without a look of its own, any other value is held to its limits; a sidecar that does
// not parse is ignored and never rewritten.
TEST(BadInputEndToEnd, HostileSidecarNextToAClip) {
    const gen::ClipSpec spec = BaseSpec("SIDECAR");
    const TestClip& tc = MakeClip(spec);
    const std::string sidecar = tc.folder + "/" + spec.name + ".DMD";
    Clip plain(tc.path.c_str());
    ImageProcessingSettings camera;
    plain.GetClipImageProcessingSettings(camera);
    std::filesystem::remove(sidecar);

    const struct {
        const char* name;
        std::string text;
        DecodeResult decode;  // of a request without a look
        bool opensWithCameraLook;
        bool saveRewrites;  // whether saving a look may replace the file
    } cases[] = {
        {"gamma_code_99", SidecarOf("<gammaspace type=\"int\" value=\"99\" />"), DSRequestInvalid, false, true},
        {"negative_denoise", SidecarOf("<denoise type=\"int\" value=\"-1\" />"), DSRequestInvalid, false, true},
        {"huge_kelvin_and_iso",
         SidecarOf("<kelvin type=\"float\" value=\"1e38\" /><iso type=\"int\" value=\"4294967295\" />"), DSDecodeOK,
         false, true},
        {"wrong_types", SidecarOf("<kelvin type=\"string\" value=\"warm\" /><tint type=\"int\" value=\"x\" />"),
         DSDecodeOK, false, true},
        {"truncated", SidecarOf("<kelvin type=\"float\" value=\"3200.0\" />").substr(0, 150), DSDecodeOK, true, false},
        {"not_xml", std::string(3000, '\xff'), DSDecodeOK, true, false},
        {"nested_too_deep", Repeated("<a>", 20000), DSDecodeOK, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WriteText(sidecar, c.text);
        const auto before = Snapshot(tc.folder);
        Clip clip(tc.files.back().c_str());
        ASSERT_EQ(clip.Status(), CLIP_LOADED);
        ImageProcessingSettings open;
        clip.GetCachedImageProcessingSettings(open);
        EXPECT_EQ(std::memcmp(&open, &camera, sizeof open) == 0, c.opensWithCameraLook);
        const DecodeOutcome o = DecodePicture(clip, 0, DECODE_QUARTER_RES_GOOD, PixelType_8Bit_BGRA);
        EXPECT_EQ(o.result, c.decode);
        // The open look itself is never clamped by a decode.
        ImageProcessingSettings after;
        clip.GetCachedImageProcessingSettings(after);
        EXPECT_EQ(std::memcmp(&open, &after, sizeof open), 0);
        EXPECT_TRUE(Snapshot(tc.folder) == before);
        EXPECT_EQ(clip.CreateOrUpdateDmd(camera), c.saveRewrites);
        if (!c.saveRewrites) {
            EXPECT_TRUE(Snapshot(tc.folder) == before) << "an unreadable sidecar was rewritten";
        }
    }
    std::filesystem::remove(sidecar);
}

// Requests far past the clip's ranges: each gets its refusal, and 64-bit values are not cut to 32 bits.
TEST(BadInputEndToEnd, RequestsOutOfRange) {
    gen::ClipSpec spec = BaseSpec("RANGES", 0x509);
    spec.hdrx = true;
    const TestClip& tc = MakeClip(spec);
    Clip clip(tc.path.c_str());
    ASSERT_EQ(clip.Status(), CLIP_LOADED);
    const uint64_t frames = clip.VideoFrameCount();
    AlignedBuffer picture(uint64_t(clip.Width()) * clip.Height() * 16, 16);
    VideoDecodeJob job;
    job.Mode = DECODE_QUARTER_RES_GOOD;
    job.PixelType = PixelType_8Bit_BGRA;
    job.OutputBuffer = picture.Data();
    job.RowBytes = 4 * (clip.Width() / 4);
    job.OutputBufferSize = uint32_t(picture.Size());
    HdrProcessingSettings hdr;
    VideoDecodeJob blend = job;
    blend.HdrProcessing = &hdr;

    const uint64_t wrappingFrame = (uint64_t(1) << 32) + 1;  // frame 1 when cut to 32 bits
    for (uint64_t frame : {frames, wrappingFrame, kHuge}) {
        SCOPED_TRACE(frame);
        EXPECT_EQ(clip.DecodeVideoFrame(frame, job), DSOutOfRange);
        EXPECT_EQ(clip.VideoTrackDecodeFrame(1, frame, job), DSOutOfRange);
        EXPECT_EQ(clip.DecodeHDRxVideoFrame(frame, blend), DSOutOfRange);
        ImageProcessingSettings look;
        look.Kelvin = 4321.0f;
        EXPECT_EQ(clip.GetWhitebalance(look, frame, 0.5f, 0.5f), DSOutOfRange);
        EXPECT_EQ(look.Kelvin, 4321.0f);
        EXPECT_EQ(clip.AbsoluteTimecode(frame), "");
        EXPECT_EQ(clip.EdgeTimecode(frame), "");
        EXPECT_EQ(clip.Timecode(frame), "");
        v3atest::TempDir out;
        EXPECT_EQ(Clip::CreateSnapshotFrom(clip, out.File("still.V3A").c_str(), frame), CSInvalidFrame);
        EXPECT_EQ(Clip::CreateTrimFrom(clip, out.Path().c_str(), 0, frame, nullptr, nullptr), CSInvalidFrame);
        EXPECT_EQ(Clip::CreateTrimFrom(clip, out.Path().c_str(), frame, 0, nullptr, nullptr), CSInvalidFrame);
        EXPECT_TRUE(std::filesystem::is_empty(out.Path()));
    }
    EXPECT_EQ(clip.VideoTrackDecodeFrame(kHuge, 0, job), DSRequestInvalid);
    EXPECT_EQ(clip.VideoTrackDecodeFrame((uint64_t(1) << 32) + 1, 0, job), DSRequestInvalid);

    // Row bytes whose product with the height passes 32 bits.
    VideoDecodeJob wide = job;
    wide.RowBytes = 0x80000000u;
    EXPECT_EQ(clip.DecodeVideoFrame(0, wide), DSOutputBufferInvalid);
    wide.RowBytes = 0xFFFFFFFFu;
    EXPECT_EQ(clip.DecodeVideoFrame(0, wide), DSOutputBufferInvalid);

    // Audio past its end.
    uint64_t blockSize = 0;
    const uint32_t blocks = clip.AudioBlockCountAndSize(&blockSize);
    ASSERT_GT(blocks, 0u);
    AlignedBuffer audio(blockSize, 512);
    uint64_t size = blockSize;
    EXPECT_EQ(clip.DecodeAudioBlock(blocks, audio.Data(), &size), DSOutOfRange);
    EXPECT_EQ(clip.DecodeAudioBlock(std::numeric_limits<uint32_t>::max(), audio.Data(), &size), DSOutOfRange);
    for (uint64_t first : {clip.AudioSampleCount(), (uint64_t(1) << 32) + 1, kHuge}) {
        uint64_t count = 16;
        EXPECT_EQ(clip.DecodeAudio(first, &count, audio.Data(), audio.Size()), DSOutOfRange) << first;
        EXPECT_EQ(count, 0u);
    }
    uint64_t count = kHuge;
    EXPECT_EQ(clip.DecodeAudio(0, &count, audio.Data(), audio.Size()), DSOutputBufferInvalid);
    EXPECT_EQ(count, 0u);

    // Metadata positions past the last item.
    for (uint32_t position : {clip.MetadataCount(), std::numeric_limits<uint32_t>::max()}) {
        EXPECT_EQ(clip.MetadataItemKey(position), "");
        EXPECT_EQ(clip.MetadataItemType(position), 0u);
        EXPECT_EQ(clip.MetadataItemAsInt(position), 0);
        EXPECT_EQ(clip.MetadataItemAsString(position), "");
    }
}

// A snapshot or trim never writes over an existing file, the source's own files included.
TEST(BadInputEndToEnd, NothingIsWrittenOver) {
    const TestClip& tc = MakeClip(BaseSpec("OVERWRITE"));
    v3atest::TempDir dir;
    const std::string copyPath = dir.File("clip.V3A");
    std::filesystem::copy_file(tc.path, copyPath);
    const auto before = Snapshot(dir.Path().string());
    Clip clip(copyPath.c_str());
    ASSERT_EQ(clip.Status(), CLIP_LOADED);
    EXPECT_NE(Clip::CreateSnapshotFrom(clip, copyPath.c_str(), 0), CSComplete);
    const std::string other = dir.File("other.V3A");
    WriteText(other, "someone else's file");
    EXPECT_NE(Clip::CreateSnapshotFrom(clip, other.c_str(), 0), CSComplete);
    EXPECT_EQ(ReadText(other), "someone else's file");
    std::filesystem::remove(other);
    EXPECT_EQ(Clip::CreateTrimFrom(clip, dir.Path().c_str(), 0, 1, nullptr, nullptr), CSInvalidPath);
    EXPECT_TRUE(Snapshot(dir.Path().string()) == before);
    // The clip still reads as before.
    EXPECT_TRUE(Frame(clip, 0) == [&] {
        Clip original(tc.path.c_str());
        return Frame(original, 0);
    }());
}

}  // namespace
