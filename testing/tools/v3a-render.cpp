// v3a-render: opens a V3A clip through the SDK's public interface, prints its facts, writes chosen frames
// as PNG pictures and the clip's audio as a WAV file.

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "BoardDecode.h"
#include "ClipAudio.h"
#include "Codes.h"
#include "D3UZIRSDK.h"
#include "Facts.h"
#include "Looks.h"
#include "MediaFiles.h"
#include "Options.h"
#include "PictureDifferences.h"
#include "Pixels.h"

using namespace D3UZIR;
using namespace v3arender;

namespace {

// Opens a clip, prints its facts, and writes the requested frames as PNG files and the audio as
// WAV. Run parses the line, checks the clip and the track options, builds one look, opens the
// board if asked, and calls RenderFrame for each combination of frame, mode and type. RenderFrame
// sizes the buffer, decodes on the board, in software or both, and passes the result through ToRgb
// to SavePng. Problems travel up as exceptions, with PNG write errors recast as Failure, and main
// turns them into exit codes.
void SavePng(const std::string& path, const mediafiles::RgbPicture& pic) {
    try {
        mediafiles::WritePng(path, pic);
    } catch (const mediafiles::WriteError& e) {
        throw Failure(e.what());
    }
}

// "<clip>_000012_DHRP_BRA8[_hdrx-simple|_hdrx-tables][_trackX][_boardN].png" in the output folder.
std::string PicturePath(const Options& o, bool onBoard, uint64_t frame, uint32_t mode, uint32_t type) {
    // Only the stem is used, so "shots/a.V3A" gives names starting with "a"; the folder comes from
    // o.out.
    std::string clip = std::filesystem::path(o.clip).stem().string();
    if (clip.empty()) clip = "clip";
    char number[32];
    std::snprintf(number, sizeof number, "%06llu", static_cast<unsigned long long>(frame));
    std::string name = clip + "_" + number + "_" + CodeName(mode) + "_" + CodeName(type);
    if (o.hdrx) name += o.blend == HDRx_MAGIC_MOTION ? "_hdrx-tables" : "_hdrx-simple";
    if (o.track == 1) name += "_trackX";
    if (onBoard) name += "_board" + std::to_string(o.boardNumber);
    return (std::filesystem::path(o.out) / (name + ".png")).string();
}

// Decodes and writes one picture; answers the path written.
std::string RenderFrame(Clip& clip, DozRuvoza* board, const Options& o, const ImageProcessingSettings& baseLook,
                        uint64_t frame, uint32_t mode, uint32_t type) {
    // Each step of the shift halves both sides: a 4096x2160 clip at quarter resolution is shifted
    // by 2 and gives 1024x540. Full resolution falls to the default and stays at 0.
    uint32_t shift = 0;
    switch (mode) {
    case DECODE_HALF_RES_PREMIUM:
    case DECODE_HALF_RES_GOOD: shift = 1; break;
    case DECODE_QUARTER_RES_GOOD: shift = 2; break;
    case DECODE_EIGHTH_RES_GOOD: shift = 3; break;
    case DECODE_SIXTEENTH_RES_GOOD: shift = 4; break;
    default: break;
    }
    const uint32_t width = clip.Width() >> shift, height = clip.Height() >> shift;
    // Shifting rounds down, so a side of 15 pixels becomes 0 at a sixteenth.
    if (width == 0 || height == 0) throw Failure(CodeName(mode) + " leaves no picture of this clip");
    const uint64_t rowBytes = RowBytesOf(type, width);
    // RowBytesOf counts one plane for the planar type, so three planes are needed: at 1024x540
    // that is 2048 x 540 x 3 = 3317760 bytes.
    const uint64_t bytes = rowBytes * height * (type == PixelType_16Bit_RGB_Planar ? 3 : 1);
    // The job holds both sizes in 32 bits; this check is what makes the casts below lossless.
    if (rowBytes > UINT32_MAX || bytes > UINT32_MAX) throw Failure("picture too large for one decode");
    const std::string path = PicturePath(o, board != nullptr, frame, mode, type);

    ImageProcessingSettings look = baseLook;  // the decode clamps the look in place
    HdrProcessingSettings hdr;
    hdr.BlendType = o.blend;
    hdr.Bias = o.bias;
    std::unique_ptr<AlignedMemory> boardMemory;
    uint64_t boardRowBytes = 0;
    if (board != nullptr) {
        boardRowBytes = DecodeOnBoard(*board, clip, o, look, hdr, frame, mode, type, width, height, boardMemory);
        // Without --compare the board's picture is the result and no software decode is run.
        if (!o.compare) {
            SavePng(path, ToRgb(type, boardMemory->data, width, height, boardRowBytes));
            return path;
        }
        // Puts back the look and bias the board decode began with, so that the software decode
        // starts from the same values and the comparison is fair.
        look = baseLook;
        hdr.Bias = o.bias;
    }
    AlignedMemory memory(bytes);
    VideoDecodeJob job;
    job.Mode = mode;
    job.PixelType = type;
    job.OutputBuffer = memory.data;
    job.RowBytes = uint32_t(rowBytes);
    job.OutputBufferSize = uint32_t(bytes);
    job.ImageProcessing = &look;
    job.HdrProcessing = o.hdrx ? &hdr : nullptr;
    // The HDRx call takes no track number, as it works on the pair; the other call decodes the one
    // track chosen.
    const DecodeResult result =
        o.hdrx ? clip.DecodeHDRxVideoFrame(frame, job) : clip.VideoTrackDecodeFrame(o.track, frame, job);
    if (result != DSDecodeOK) {
        throw Failure("frame " + std::to_string(frame) + " at " + CodeName(mode) + " into " + CodeName(type) + ": " +
                      ResultText(result));
    }
    if (board != nullptr) {
        // When comparing, the PNG holds the board's picture; the software one is only measured
        // against it.
        const mediafiles::RgbPicture onBoard = ToRgb(type, boardMemory->data, width, height, boardRowBytes);
        SavePng(path, onBoard);
        std::printf("%s at %s into %s:\n", path.c_str(), CodeName(mode).c_str(), CodeName(type).c_str());
        mediafiles::PrintDifferences(stdout,
                                     "board against software, mean difference R G B in 8-bit codes (largest):", onBoard,
                                     ToRgb(type, memory.data, width, height, rowBytes));
        return path;
    }
    SavePng(path, ToRgb(type, memory.data, width, height, rowBytes));
    return path;
}

int Run(int argc, char** argv) {
    const Options o = ParseOptions(argc, argv);
    // Help is answered before the clip's path is looked at.
    if (o.help) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    std::error_code ec;
    // With an error code, status does not throw, so a missing path gets the message below.
    const auto status = std::filesystem::status(o.clip, ec);
    if (!std::filesystem::exists(status)) throw Failure(o.clip + ": no such file");
    if (!std::filesystem::is_regular_file(status)) throw Failure(o.clip + ": not a file");

    Clip clip(o.clip.c_str());
    if (clip.Status() != CLIP_LOADED) {
        throw Failure(o.clip + ": not a V3A clip that can be opened (damaged, or no video frames); status " +
                      std::to_string(uint32_t(clip.Status())));
    }
    // Facts come before the track checks, so they are shown even when --hdrx or --track 1 is then
    // refused.
    if (!o.quiet) PrintFacts(clip, o);
    if (o.hdrx && clip.VideoTrackCount() != 2) throw Failure("--hdrx needs a two-track (HDRx) clip");
    if (o.track == 1 && clip.VideoTrackCount() != 2) throw Failure("--track 1 needs a two-track (HDRx) clip");

    // Built once and passed as const; RenderFrame copies it, so clamping in one decode cannot leak
    // into the next picture.
    const ImageProcessingSettings look = MakeLook(clip, o);
    // Opened once and kept for all pictures. It stays null without --board, which is how
    // RenderFrame chooses its path.
    std::unique_ptr<DozRuvoza> board;
    if (o.board) {
        board = std::make_unique<DozRuvoza>();
        RuvozaInfo info;
        const DozRuvozaStatus s = board->Open(o.boardNumber, &info);
        if (s != DozRuvozaStatus_Success) {
            throw Failure("board " + std::to_string(o.boardNumber) + " of " +
                          std::to_string(DozRuvoza::RuvozasAvailable()) +
                          " (SV_SOFTBOARDS names them): " + BoardStatusText(s));
        }
        if (!o.quiet) {
            std::printf("board      %lu: driver %d.%d.%d.%d, firmware %d.%d.%d.%d%s\n", o.boardNumber,
                        info.DriverVersion[0], info.DriverVersion[1], info.DriverVersion[2], info.DriverVersion[3],
                        info.FirmwareVersion[0], info.FirmwareVersion[1], info.FirmwareVersion[2],
                        info.FirmwareVersion[3], info.FullSpeed ? ", full speed" : "");
        }
    }
    // No --frames means no pictures and no output folder, but the facts and audio are still
    // handled.
    const std::vector<uint64_t> frames =
        o.frames.empty() ? std::vector<uint64_t>{} : ParseFrames(o.frames, clip.VideoFrameCount());
    if (!frames.empty()) {
        // The error code is not read; the test that follows decides, and a folder that already
        // exists passes it.
        std::filesystem::create_directories(o.out, ec);
        if (!std::filesystem::is_directory(o.out)) throw Failure("cannot make the folder " + o.out);
        if (!o.quiet) PrintLook("rendering", look);
    }
    // Two frames, two modes and three types make 12 pictures. A Failure in one ends the run,
    // leaving those already written in place.
    for (uint64_t frame : frames) {
        for (uint32_t mode : o.modes) {
            for (uint32_t type : o.types) {
                // Covers decoding, conversion and writing the PNG, not the decode alone.
                const auto start = std::chrono::steady_clock::now();
                const std::string path = RenderFrame(clip, board.get(), o, look, frame, mode, type);
                const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
                if (o.quiet) {
                    std::printf("%s\n", path.c_str());
                } else {
                    std::printf("wrote %s (%.2f s)\n", path.c_str(), seconds);
                }
            }
        }
    }
    if (!o.audio.empty()) {
        WriteClipWav(clip, o.audio);
        std::printf(o.quiet ? "%s\n" : "wrote %s\n", o.audio.c_str());
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        return Run(argc, argv);
    } catch (const Usage& e) {
        // A refused command line also gets the usage text and exit code 2; other exceptions go to
        // the handler below and give 1.
        std::fprintf(stderr, "v3a-render: %s\n\n%s", e.what(), kUsage);
        return 2;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "v3a-render: %s\n", e.what());
        return 1;
    }
}
