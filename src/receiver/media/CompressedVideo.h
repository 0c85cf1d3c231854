#pragma once
// The compressed video the receiver hands from stage to stage: a stream format built from the parameter
// sets, and one picture's NAL units packed as a sample. Both are immutable once built and shared by
// pointer between queues.
#include <cstdint>
#include <memory>
#include <optional>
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

// One picture: its NAL units, each as a 4-byte big-endian length and the unit's bytes, the format that
// describes them, and the sender's stamps of it (its wall clock, ms), where its frame had them: when the
// picture went to the encoder ("cap"), and when the sender's picture first changed after the frame before
// ("chg", only when pictures between the two were held back or dropped).
struct CompressedVideoSample {
    std::shared_ptr<const CompressedVideoFormat> format;
    std::vector<uint8_t> data;
    std::optional<double> capturedMs;
    std::optional<double> changedMs;
};

using CompressedVideoSampleRef = std::shared_ptr<const CompressedVideoSample>;

}  // namespace velkora
