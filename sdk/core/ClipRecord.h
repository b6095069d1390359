#pragma once
// What an opened clip's metadata record and key/value metadata are derived from besides the tagged metadata:
// the first file's description, the camera model, the HDR mode, the rate measured between frames 1 and 2 of
// R1 clips, the shutter, and the audio samples that the video's length allows.

#include "core/ContainerLoader.h"

#include <cstdint>

namespace DUROVAV {

class MutableMetastore;
struct MetadataStore;

// Clip-wide counts of the clip's items.
struct ClipCounts {
    std::uint32_t videoFrames = 0;
    std::uint32_t audioBlocks = 0;
    std::uint32_t auxBlocks = 0;
};

// The record's file facts and counts, and the size, rate and file-name keys.
void FillClipRecord(const ContainerInfo& first, const ClipCounts& counts, MetadataStore& record,
                    MutableMetastore& metadata);

// "camera_model" and "camera_model_id", by camera type (and image width for the type 0 cameras).
void AddCameraModel(const MetadataStore& record, MutableMetastore& metadata);

// "hdr_mode" (with "hdr_stops_over" for HDRx pairs), unless the first file holds a kind-2 track.
void AddHdrMode(const ContainerInfo& first, const MetadataStore& record, MutableMetastore& metadata);

// The record that frame 2's tagged metadata is mapped into: the clip's version, camera type and frame rate.
MetadataStore SecondFrameRecord(const MetadataStore& record);

// The rate measured between frame 1 (record) and frame 2 (second) and the nominal rate it stands for; false,
// with nothing written, when the two frames measure none.
bool MeasuredFrameRate(const MetadataStore& record, const MetadataStore& second, float& rate, float& nominal);

// Shutter fractions and degrees at frame rate `rate` from the record's exposure time, when both are positive.
void AddShutter(float rate, MetadataStore& record, MutableMetastore& metadata);

// Audio samples at 48 kHz that a clip of `frames` frames holds at numerator / denominator frames per second;
// `known` is false when there is no rate to measure by.
std::uint64_t ExpectedAudioSamples(std::uint32_t numerator, std::uint32_t denominator, std::uint32_t frames,
                                   bool& known);

}  // namespace DUROVAV
