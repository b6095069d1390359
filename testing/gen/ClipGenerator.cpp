/*
 * Turns one clip description into V3A files on disk, with identifiers and noise seeds derived from
 * the clip's seed. The constructor checks and completes the settings once, and the methods read
 * that copy. A frame is rendered, exposed and split into component planes, which are coded
 * together with its metadata into an item of the file version's layout; the file writer then takes
 * the item and the frame's audio block. Planes for the next frame are made on another thread
 * during coding, so the methods used there must not change shared state.
 */
#include "gen/ClipGenerator.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <future>
#include <stdexcept>

#include "gen/Random.h"
#include "gen/V3AFileWriter.h"

namespace v3atest::gen {

namespace {

// One stream number per purpose, so that the same seed gives unrelated values for the clip UUID,
// the second block and the noise. Changing one changes the generated files.
constexpr uint64_t kUuidStream = 0xC11D00000001ull;
constexpr uint64_t kSecondBlockStream = 0xC11D00000002ull;
constexpr uint64_t kNoiseStream = 0xC11D00000003ull;

void Require(bool ok, const std::string& what) {
    if (!ok) throw std::invalid_argument("clip settings: " + what);
}

// Size and seed come from the clip, so whatever the caller put in those scene fields is
// overwritten. The caps keep the casts positive; sizes that passed Checked are already below them.
SceneSpec SceneOf(const ClipSpec& spec) {
    SceneSpec s = spec.scene;
    s.width = int32_t(std::min<uint32_t>(spec.width, 65536));
    s.height = int32_t(std::min<uint32_t>(spec.height, 65536));
    s.seed = spec.seed;
    return s;
}

ClipSpec Checked(ClipSpec spec) {
    const uint8_t major = uint8_t(spec.fileVersion >> 8);
    Require(major >= 3 && major <= 5, "file version major must be 3, 4 or 5");
    Require(spec.width > 0 && spec.height > 0 && spec.width <= 65535 && spec.height <= 65535, "frame size");
    Require(major == 3 || (spec.width % 2 == 0 && spec.height % 2 == 0), "versions 4 and 5 need even frame sizes");
    Require(spec.frames >= 1, "at least one frame");
    // The denominator must fit the 16-bit field of the headers.
    Require(spec.rateNumerator > 0 && spec.rateDenominator > 0 && spec.rateDenominator <= 0xFFFF, "frame rate");
    Require(!spec.hdrx || major == 5, "two-track clips need version 5");
    Require(!spec.hdrx || spec.hdrxStops > 0.0f, "HDRx stops must be above 0");
    Require(spec.cameraType <= 10, "camera type at most 10");
    Require(spec.audio.channels <= 8, "at most 8 audio channels");
    Require(spec.audio.channels == 0 || spec.audio.bits == 16 || spec.audio.bits == 24, "audio of 16 or 24 bits");
    Require(!spec.audio.littleEndian || major == 5, "the audio byte-order flag needs version 5");
    Require(major == 5 || spec.audio.channels == 0 || spec.audio.blockVersion == 3 || spec.audio.blockVersion == 4,
            "audio block version 3 or 4");
    // A slash in the name would move the files out of the target folder, because the name is
    // joined to the folder as a path.
    Require(spec.name.find('/') == std::string::npos && !spec.name.empty(), "clip name");
    // The coding settings follow the file version, whatever the caller set: 0x501 gives frame
    // version 5 and subversion 1.
    spec.coding.version = FrameVersion(major);
    spec.coding.subVersion = uint8_t(spec.fileVersion);
    return spec;
}

Uuid UuidFrom(uint64_t seed, uint64_t stream, uint64_t n) {
    Uuid u{};
    const uint64_t h[2] = {Hash(seed, stream, n, 0), Hash(seed, stream, n, 1)};
    // Takes each hash high byte first: i = 0 shifts by 56, i = 7 by 0, and i = 8 starts on the
    // second hash.
    for (size_t i = 0; i < 16; ++i) u[i] = uint8_t(h[i / 8] >> (8 * (7 - i % 8)));
    u[6] = uint8_t((u[6] & 0x0F) | 0x40);  // random-based identifier
    u[8] = uint8_t((u[8] & 0x3F) | 0x80);
    return u;
}

// Overwrites 64 bytes three quarters into the item: inside the coded data of every layout.
void Corrupt(Bytes& item) {
    // An item of 1000 bytes gets 0xFF in bytes 750 to 813. The size and the item header stay as
    // they were, so a reader can still step over the item and fails only in decoding.
    const size_t at = item.size() * 3 / 4;
    for (size_t i = at; i < std::min(item.size(), at + 64); ++i) item[i] = 0xFF;
}

}  // namespace

// scene_ is built from the checked spec_, so spec_ has to stay declared before scene_ in the
// class.
ClipGenerator::ClipGenerator(const ClipSpec& spec) : spec_(Checked(spec)), scene_(SceneOf(spec_)) {}

SensorSettings ClipGenerator::Sensor(Track track) const {
    SensorSettings s = spec_.sensor;
    // The camera the metadata declare, under the light its white balance names.
    const DeclaredCamera camera = DeclaredCameraOf(spec_.camera, spec_.fileVersion, RecordedCameraType(), spec_.width);
    s.science = camera.science;
    s.kelvin = camera.kelvin;
    s.tint = camera.tint;
    // The track is part of the hash, so the A and X exposures of one frame get different noise
    // seeds.
    s.seed = Hash(spec_.seed, kNoiseStream, uint64_t(track));
    // The X track clips later by the given number of stops: 3 stops multiply the clipping level by
    // 8.
    if (track == Track::X) s.clipScene = float(double(s.clipScene) * std::exp2(double(spec_.hdrxStops)));
    return s;
}

// Both the file header and the sensor derivation depend on the camera type, so a clip below
// version 5.0 uses the fixed code here and ignores spec_.cameraType.
uint16_t ClipGenerator::RecordedCameraType() const {
    return spec_.fileVersion >= 0x500 ? uint16_t(spec_.cameraType) : kCameraR1;
}

// Runs on the worker thread of Write while FrameItem runs on the calling one, so it must keep to
// reading the object.
ComponentPlanes ClipGenerator::Planes(uint32_t frame, Track track) const {
    if (track == Track::X && !spec_.hdrx) throw std::invalid_argument("the clip has no X track");
    return SplitComponents(Expose(scene_.Render(frame), Sensor(track), frame));
}

FrameFacts ClipGenerator::Facts(uint32_t frame) const {
    FrameFacts f;
    f.fileVersion = spec_.fileVersion;
    f.width = spec_.width;
    f.height = spec_.height;
    f.rateNumerator = spec_.rateNumerator;
    f.rateDenominator = spec_.rateDenominator;
    f.blackLevel = spec_.sensor.blackLevel;
    f.compressionRatio = spec_.coding.compressionRatio;
    f.clipName = RecordedName(FileOf(frame));
    f.frame = frame;
    return f;
}

// The track is not used: both tracks of a frame carry the same metadata. The stops recorded are
// those of the clip, or 0 without HDRx, and replace any value in spec_.camera.
MetadataItems ClipGenerator::Metadata(uint32_t frame, Track) const {
    CameraMetadata camera = spec_.camera;
    camera.hdrxStops = spec_.hdrx ? spec_.hdrxStops : 0.0f;
    return FrameMetadata(camera, Facts(frame));
}

Uuid ClipGenerator::ClipUuid() const { return spec_.zeroUuid ? Uuid{} : UuidFrom(spec_.seed, kUuidStream, 0); }

// File numbers start at 1. With 4 frames per file, frame 3 is in file 1 and frame 4 in file 2; a
// setting of 0 puts the whole clip in one file.
uint32_t ClipGenerator::FileOf(uint32_t frame) const {
    return spec_.framesPerFile == 0 ? 1 : frame / spec_.framesPerFile + 1;
}

uint32_t ClipGenerator::FileCount() const {
    // Rounds up so that a shorter last file counts: 10 frames at 4 per file make 3 files.
    return spec_.framesPerFile == 0 ? 1 : (spec_.frames + spec_.framesPerFile - 1) / spec_.framesPerFile;
}

std::string ClipGenerator::FileName(uint32_t number) const {
    // Just large enough for the longest number: '_', ten digits, ".V3A" and the terminator are 16
    // bytes.
    char suffix[16];
    std::snprintf(suffix, sizeof suffix, "_%03u.V3A", unsigned(number));
    return spec_.name + suffix;
}

// A camera names the clip after the file being written.
std::string ClipGenerator::RecordedName(uint32_t file) const {
    return spec_.recordedName ? *spec_.recordedName : FileName(file);
}

// Old two-track files store X first; from 5.9 on A comes first.
uint8_t ClipGenerator::SlotOf(Track track) const {
    if (!spec_.hdrx) return 0;
    const bool xFirst = uint8_t(spec_.fileVersion) <= 8;
    // For 5.1, X gives true == true and slot 0, and A gives slot 1; for 5.9 the comparison turns
    // both round.
    return uint8_t(xFirst == (track == Track::X) ? 0 : 1);
}

uint8_t ClipGenerator::TrackFlags(uint8_t slot) const {
    if (!spec_.hdrx) return 0x11;  // kind 1, main track
    const bool xFirst = uint8_t(spec_.fileVersion) <= 8;
    // Only the first slot of a 5.9 or later pair carries the main-track bit 0x10. In older pairs
    // both slots have 0x03.
    return uint8_t(!xFirst && slot == 0 ? 0x13 : 0x03);  // kind 3: an HDRx pair
}

Bytes ClipGenerator::FrameItem(uint32_t frame, Track track) const {
    return FrameItem(frame, track, Planes(frame, track));
}

// The planes must be those of the same frame and track, since only the metadata, frame number and
// track fields are derived here.
Bytes ClipGenerator::FrameItem(uint32_t frame, Track track, const ComponentPlanes& planes) const {
    if (frame >= spec_.frames) throw std::out_of_range("frame past the clip's end");
    const uint64_t number = spec_.firstFrameNumber + frame;
    const MetadataItems metadata = Metadata(frame, track);
    const uint16_t black = spec_.sensor.blackLevel;
    switch (Version()) {
    case FrameVersion::V3: {
        FrameV3 f;
        // Versions 3 and 4 keep just the low 32 bits of the frame number; the version-5 case also
        // stores the high half.
        f.secondWord = uint32_t(number);
        f.version = 3;
        f.subVersion = spec_.coding.subVersion;
        f.boxes = EncodeV3Boxes(planes, spec_.coding, metadata);
        return f.Item();
    }
    case FrameVersion::V4: {
        FrameV4 f;
        f.secondWord = uint32_t(number);
        f.version = 4;
        f.subVersion = spec_.coding.subVersion;
        f.width = spec_.width;
        f.height = spec_.height;
        f.metadata = metadata.bytes();
        f.compressed = EncodeV4Compressed(planes, spec_.coding, spec_.width, spec_.height, black);
        return f.Item();
    }
    case FrameVersion::V5: {
        const uint32_t file = FileOf(frame);
        FrameV5 f;
        f.subVersion = spec_.coding.subVersion;
        f.cameraType = spec_.cameraType;
        const Uuid uuid = ClipUuid();
        const Uuid second = UuidFrom(spec_.seed, kSecondBlockStream, file);
        // UUID, second block and file number, high byte first, make 34 bytes, and the resize pads
        // them to the 48 the layout needs. Write passes the same three values to the file header,
        // so change both together.
        f.headerCopy.assign(uuid.begin(), uuid.end());
        f.headerCopy.insert(f.headerCopy.end(), second.begin(), second.end());
        f.headerCopy.push_back(uint8_t(file >> 8));
        f.headerCopy.push_back(uint8_t(file));
        f.headerCopy.resize(48, 0);
        f.frameNumberHigh = uint32_t(number >> 32);
        f.secondWord = uint32_t(number);
        f.width = spec_.width;
        f.height = spec_.height;
        const uint8_t slot = SlotOf(track);
        f.trackFlags = TrackFlags(slot);
        // The identifier byte follows the storage slot, not the track's meaning: in a 5.1 pair X
        // gets 1 and A gets 2.
        f.track = uint8_t(slot + 1);
        f.metadata = metadata.bytes();
        f.compressed = EncodeV5Compressed(planes, spec_.coding, spec_.width, spec_.height, black);
        return f.Item();
    }
    }
    throw std::logic_error("unknown frame version");
}

GeneratedClip ClipGenerator::Write(const std::string& folder) const {
    const bool v5 = Version() == FrameVersion::V5;
    const uint32_t fileCount = FileCount();
    const uint32_t perFile = spec_.framesPerFile == 0 ? spec_.frames : spec_.framesPerFile;
    GeneratedClip clip;
    clip.frames = spec_.frames;
    // Runs on through the whole clip, not per file, and is raised before use, so the first block
    // is 1.
    uint32_t audioBlock = 0;

    // The next frame's planes are made while the current one is encoded.
    auto planesOf = [this](uint32_t frame) {
        std::array<ComponentPlanes, 2> p;
        p[0] = Planes(frame, Track::A);
        if (spec_.hdrx) p[1] = Planes(frame, Track::X);
        return p;
    };
    // One frame is prepared ahead. If an exception leaves this method, the future's destructor
    // waits for the worker, which therefore cannot outlive the object it reads.
    std::future<std::array<ComponentPlanes, 2>> next = std::async(std::launch::async, planesOf, 0u);

    for (uint32_t number = 1; number <= fileCount; ++number) {
        const uint32_t first = (number - 1) * perFile;
        // The last file takes what is left: 10 frames at 4 per file give it first = 8 and count =
        // 2.
        const uint32_t count = std::min(perFile, spec_.frames - first);
        // A skipped file still runs through its frames below, so that the prepared planes stay in
        // step and later files keep their frame and audio block numbers.
        const bool skipped = spec_.damage.missingFile == number;
        std::unique_ptr<V3AFileWriter> writer;
        GeneratedFile file;
        file.number = number;
        file.firstFrame = first;
        file.frames = count;
        if (!skipped) {
            FileFacts facts;
            facts.version = spec_.fileVersion;
            facts.clipUuid = ClipUuid();
            facts.secondBlock = UuidFrom(spec_.seed, kSecondBlockStream, number);
            facts.privateWord = number;
            facts.width = spec_.width;
            facts.height = spec_.height;
            facts.rateNumerator = spec_.rateNumerator;
            facts.rateDenominator = spec_.rateDenominator;
            facts.clipName = RecordedName(number);
            facts.cameraType = spec_.cameraType;
            facts.trackFlags = {TrackFlags(0)};
            if (spec_.hdrx) facts.trackFlags.push_back(TrackFlags(1));
            facts.audioChannels = spec_.audio.channels;
            facts.audioLittleEndian = spec_.audio.littleEndian;
            if (v5) facts.metadata = Metadata(first, Track::A);
            file.path = (std::filesystem::path(folder) / FileName(number)).string();
            writer = std::make_unique<V3AFileWriter>(file.path, facts);
        }
        for (uint32_t frame = first; frame < first + count; ++frame) {
            // The result must be taken before the next launch: assigning to next while it still
            // held this frame would wait for the planes and then drop them.
            const std::array<ComponentPlanes, 2> planes = next.get();
            if (frame + 1 < spec_.frames) next = std::async(std::launch::async, planesOf, frame + 1);
            if (!skipped) {
                Bytes items[2];
                items[SlotOf(Track::A)] = FrameItem(frame, Track::A, planes[0]);
                if (spec_.damage.corruptFrames.count(frame) != 0) Corrupt(items[SlotOf(Track::A)]);
                // The length field inside the item keeps the full size while only a third of the
                // bytes remain. Damage goes to the A item alone; for a frame in both sets the cut
                // also removes the corrupted stretch.
                if (spec_.damage.truncatedFrames.count(frame) != 0)
                    items[SlotOf(Track::A)].resize(items[SlotOf(Track::A)].size() / 3);
                if (spec_.hdrx) items[SlotOf(Track::X)] = FrameItem(frame, Track::X, planes[1]);
                writer->AddFrame(items[0], 0);
                if (spec_.hdrx) writer->AddFrame(items[1], 1);
            }
            if (spec_.audio.channels > 0) {
                const uint64_t start = AudioBlockStart(frame, spec_.rateNumerator, spec_.rateDenominator);
                const uint32_t samples = AudioBlockSamples(frame, spec_.rateNumerator, spec_.rateDenominator);
                ++audioBlock;
                if (!skipped) {
                    writer->AddAudio(AudioBlockItem(spec_.audio, v5, audioBlock, start, samples));
                    ++file.audioBlocks;
                    clip.audioSamples += samples;
                }
            }
        }
        if (skipped) continue;
        FileEnding ending;
        ending.footer = fileCount == 1       ? FooterKind::REOB
                        : number < fileCount ? FooterKind::REOF
                        : v5                 ? FooterKind::REOC
                                             : FooterKind::REOS;
        // The override applies to a single-file clip too, since its one file is also the last.
        if (number == fileCount && spec_.damage.lastFileEnding) ending = *spec_.damage.lastFileEnding;
        writer->Finish(ending);
        // The size is read after Finish, once the ending has been written.
        file.bytes = std::filesystem::file_size(file.path);
        clip.files.push_back(file);
    }
    if (next.valid()) next.wait();
    return clip;
}

// A small clip for quick runs. At 24000/1001 a frame spans exactly 2002 audio samples, so the 6
// frames hold 12012 per channel.
ClipSpec TestClipSpec() {
    ClipSpec s;
    s.name = "A001_C001_0315AB";
    s.width = 512;
    s.height = 288;
    s.frames = 6;
    s.rateNumerator = 24000;
    s.rateDenominator = 1001;
    s.fileVersion = 0x501;
    s.coding.compressionRatio = 8.0;
    s.coding.v5.stripes = 2;
    s.coding.v5.margin = 16;
    s.audio.channels = 2;
    s.audio.bits = 24;
    return s;
}

// A full-size clip with read noise and its own white balance, ISO and tint. Its 48 frames hold
// 96096 audio samples per channel.
ClipSpec Demo4KSpec() {
    ClipSpec s;
    s.name = "A002_C004_0315XY";
    s.width = 4096;
    s.height = 2160;
    s.frames = 48;
    s.rateNumerator = 24000;
    s.rateDenominator = 1001;
    s.fileVersion = 0x501;
    s.coding.compressionRatio = 10.0;
    s.coding.v5.stripes = 4;
    s.coding.v5.margin = 32;
    s.audio.channels = 2;
    s.audio.bits = 24;
    s.sensor.readNoise = 1.5f;
    s.camera.kelvin = 4300.0f;
    s.camera.tint = 3.0f;
    s.camera.iso = 800;
    return s;
}

}  // namespace v3atest::gen
