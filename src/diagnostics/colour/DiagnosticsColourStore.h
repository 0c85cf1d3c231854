#pragma once
// Each recorder's colour readings, one per stage of the stream (the captured or composited picture, the
// encoder's parameters and its SPS, the receiver's parameters and its SPS), each taken again only when its
// key (the stream's generation and the picture's format, or the parameter sets' hash) changes; and their
// comparison: which stages disagree on primaries, transfer, matrix, range or bit depth, or state one that
// the other leaves out. Thread-safe: readings are taken outside the lock, between a claim and a store.
#include <cstdint>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "diagnostics/colour/ColourMetadata.h"

namespace velkora {

enum class ColourStage { capture, composited, encoderFormat, encoderVUI, receiverFormat, receiverVUI };
std::string_view rawName(ColourStage stage);
// How the panel names it: "Capture buffer (Mirror/Extend)", ...
std::string_view stageLabel(ColourStage stage);

struct ColourStageRecord {
    ColourStage stage = ColourStage::capture;
    ColourMetadata metadata;
    std::optional<ColourVUI> vui;
    std::optional<ColourUnparsedReason> unparsed;
    bool operator==(const ColourStageRecord&) const = default;
    nlohmann::json toJSON() const;
    std::string line() const;

    // The record of a VUI stage from a stream's parameter sets (`extradata`, see `ColourSPSParser`).
    static ColourStageRecord streamRecord(ColourStage stage, std::string_view extradata, DiagnosticsCodec codec);
};

enum class ColourField { primaries, transfer, matrix, range, bitDepth };
enum class ColourRelation { differ, firstUnlabelled, secondUnlabelled };

struct ColourMismatch {
    ColourStage first = ColourStage::capture, second = ColourStage::capture;
    ColourField field = ColourField::primaries;
    ColourRelation relation = ColourRelation::differ;
    bool operator==(const ColourMismatch&) const = default;
    nlohmann::json toJSON() const;
    std::string line() const;
    static std::vector<ColourMismatch> between(const ColourStageRecord& first, const ColourStageRecord& second);
};

struct ColourConsistency {
    enum class Agreement { noData, agree, differ };
    Agreement agreement = Agreement::noData;
    int comparisons = 0;
    std::vector<ColourMismatch> mismatches;
    bool operator==(const ColourConsistency&) const = default;
    nlohmann::json toJSON() const;
    std::string line() const;
    static ColourConsistency evaluate(const std::map<ColourStage, ColourStageRecord>& records);
};

struct StreamDiagnosticsColourSection {
    std::vector<ColourStageRecord> stages;
    ColourConsistency consistency;
    int sampleCount = 0;
    bool operator==(const StreamDiagnosticsColourSection&) const = default;
    nlohmann::json toJSON() const;
    std::vector<std::string> lines() const;
};

// A stream's parameter sets as one key: the low 32 bits of a hash of their bytes.
uint32_t parameterSetsKey(const std::vector<std::vector<uint8_t>>& sets);
// The sets as one Annex B run, each behind a start code.
std::string annexBOf(const std::vector<std::vector<uint8_t>>& sets);

class DiagnosticsColourStore {
public:
    // True when the stage's key changed (the new one is kept): a reading is due.
    bool claimSample(ColourStage stage, uint64_t generation, uint32_t format);
    // Forgets the stages in `invalidating` (their records and keys), then keeps `records`.
    void store(const std::vector<ColourStageRecord>& records, const std::vector<ColourStage>& invalidating = {});
    void reset();
    // None while nothing was read.
    std::optional<StreamDiagnosticsColourSection> makeSection() const;

private:
    mutable std::mutex lock_;
    std::map<ColourStage, ColourStageRecord> records_;
    std::map<ColourStage, std::pair<uint64_t, uint32_t>> keys_;
    int samples_ = 0;
};

}  // namespace velkora
