#pragma once
// The compressed video the receiver hands from stage to stage: a stream format built from the parameter
// sets, and one picture's NAL units packed as a sample. Both are immutable once built and shared by
// pointer between queues.
#include <cstdint>
#include <memory>
#include <vector>

#include "wire/StreamStateMessages.h"

namespace velkora {

// A stream's format: its codec, its parameter sets (whole NAL units with their headers; H.264: SPS,
// PPS; HEVC: VPS, SPS, PPS) and the picture size the sequence parameter set declares.
struct CompressedVideoFormat {
    StreamCodec codec = StreamCodec::h264;
    std::vector<std::vector<uint8_t>> parameterSets;
    int width = 0;
    int height = 0;
    bool operator==(const CompressedVideoFormat&) const = default;
};

// One picture: its NAL units, each as a 4-byte big-endian length and the unit's bytes, and the format
// that describes them.
struct CompressedVideoSample {
    std::shared_ptr<const CompressedVideoFormat> format;
    std::vector<uint8_t> data;
};

using CompressedVideoSampleRef = std::shared_ptr<const CompressedVideoSample>;

}  // namespace velkora
