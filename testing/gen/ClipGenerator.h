#pragma once
// Whole generated clips: a scene filmed through the sensor model, encoded frame by frame into the layout of the
// clip's file version, with the camera's tagged metadata, audio, one or two tracks, one or several numbered
// files, and the damaged endings tests need. Everything follows from the ClipSpec: the same settings always give
// the same bytes.
//
//   ClipSpec spec = TestClipSpec();            // or Demo4KSpec(), or fill one in
//   spec.fileVersion = 0x401;                   // a version-4 clip
//   ClipGenerator gen(spec);
//   GeneratedClip clip = gen.Write(folder);     // folder/A001_C001_0315AB_001.V3A ...
//   ComponentPlanes planes = gen.Planes(0);     // what frame 0 encodes, to compare a decode with
//
// Frame layout by file version: major 3 writes version-3 frames, major 4 version-4 frames, major 5 version-5
// frames (sub-version = the minor). The frame rate, size, black level, Kelvin and tint of the metadata are those
// the sensor model used. Two-track (HDRx) clips need version 5: track A is the normal exposure, track X the same
// scene `hdrxStops` stops darker; in files of version 5.8 and below track X is stored first ("RDI" 1) and A
// second, from 5.9 on A first with the main-track flag.

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "V3AFile.h"
#include "V3AItems.h"
#include "gen/Audio.h"
#include "gen/CameraScience.h"
#include "gen/FrameEncoding.h"
#include "gen/Metadata.h"
#include "gen/Scene.h"
#include "gen/Sensor.h"

namespace v3atest::gen {

enum class Track : uint8_t { A = 0, X = 1 };

// Damaged variants (all off by default).
struct ClipDamage {
    // The ending of the clip's last file (footer kind, index, counts, tables, cut); unset: a proper ending.
    std::optional<FileEnding> lastFileEnding;
    // Clip frames (0-based) whose coded data is overwritten half way with 0xFF bytes (track A).
    std::set<uint32_t> corruptFrames;
    // Clip frames (0-based) whose frame item is cut to a third of its length (track A). Such a frame is the
    // file's last item only when it is the clip's last frame.
    std::set<uint32_t> truncatedFrames;
    // A numbered file (1-based) that is not written: a gap in the sequence.
    std::optional<uint32_t> missingFile;
};

struct ClipSpec {
    std::string name = "A001_C001_0315AB";  // files: <name>_001.V3A, _002 ...; each records its own file name
    uint32_t width = 512;                   // sensor pixels
    uint32_t height = 288;
    uint32_t frames = 6;
    uint32_t rateNumerator = 24000;
    uint32_t rateDenominator = 1001;
    uint16_t fileVersion = 0x501;  // (major << 8) | minor; major 3, 4 or 5
    uint8_t cameraType = 2;        // version 5 (at most 10)
    FrameCoding coding;            // its version and sub-version follow the file version
    uint32_t framesPerFile = 0;    // 0: one file
    uint64_t firstFrameNumber = 1;

    bool hdrx = false;  // two tracks (version 5)
    float hdrxStops = 3.0f;

    AudioSpec audio;  // channels 0: none

    SceneSpec scene;        // its size follows the clip's; its seed is the clip's seed
    SensorSettings sensor;  // Kelvin, tint and camera science follow the camera metadata; its seed is the clip's
    CameraMetadata camera;
    uint64_t seed = 1;      // scene, noise and identities
    bool zeroUuid = false;  // a clip without an identity of its own (the readers then hash one)
    // The clip name every header and frame records; unset: each file's own name, as the cameras write it.
    std::optional<std::string> recordedName;

    ClipDamage damage;
};

struct GeneratedFile {
    std::string path;
    uint32_t number = 0;      // in the sequence, from 1
    uint32_t firstFrame = 0;  // clip-wide, 0-based
    uint32_t frames = 0;
    uint32_t audioBlocks = 0;
    uint64_t bytes = 0;
};

struct GeneratedClip {
    std::vector<GeneratedFile> files;
    uint32_t frames = 0;
    uint64_t audioSamples = 0;  // per channel
    // The first written file: the path a reader opens.
    const std::string& FirstPath() const { return files.front().path; }
};

class ClipGenerator {
public:
    // Checks the settings (throws std::invalid_argument) and prepares the scene.
    explicit ClipGenerator(const ClipSpec& spec);

    const ClipSpec& Spec() const { return spec_; }
    FrameVersion Version() const { return FrameVersion(spec_.fileVersion >> 8); }
    uint8_t TrackCount() const { return spec_.hdrx ? 2 : 1; }

    // What the sensor delivers for a frame (0-based) of a track: the planes the frame's codestreams encode.
    ComponentPlanes Planes(uint32_t frame, Track track = Track::A) const;
    // The frame's tagged metadata and its whole item as the files hold it (before any damage).
    MetadataItems Metadata(uint32_t frame, Track track = Track::A) const;
    Bytes FrameItem(uint32_t frame, Track track = Track::A) const;
    Bytes FrameItem(uint32_t frame, Track track, const ComponentPlanes& planes) const;
    // Sensor settings of a track: the camera the metadata declare (sensor, colour science) under the light of
    // their white balance, as the readers hold it (track X: the clip point moved up by the HDRx stops).
    SensorSettings Sensor(Track track) const;

    // The clip's identity.
    Uuid ClipUuid() const;
    // The numbered file name of file `number` (from 1); it is also the clip name that file's header records.
    std::string FileName(uint32_t number) const;
    // The number of the file that holds a frame (0-based), from 1.
    uint32_t FileOf(uint32_t frame) const;
    uint32_t FileCount() const;

    // Writes every file of the clip into `folder` (which must exist; existing files are never replaced).
    GeneratedClip Write(const std::string& folder) const;

private:
    FrameFacts Facts(uint32_t frame) const;
    // The camera type the file headers record ("R1" before version 5).
    uint16_t RecordedCameraType() const;
    std::string RecordedName(uint32_t file) const;
    uint8_t SlotOf(Track track) const;
    uint8_t TrackFlags(uint8_t slot) const;

    ClipSpec spec_;
    Scene scene_;
};

// Presets: a small test clip (512 x 288, 6 frames at 23.976, version 5.1, two stripes, stereo 24-bit audio)
// and the 4K demo clip (4096 x 2160, 48 frames at 23.976 = 2 seconds, version 5.1, four stripes, stereo
// 24-bit audio, read noise, 10:1).
ClipSpec TestClipSpec();
ClipSpec Demo4KSpec();

}  // namespace v3atest::gen
