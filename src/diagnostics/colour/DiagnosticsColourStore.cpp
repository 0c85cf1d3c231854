/*
 * Names, compares and prints colour readings, and keeps the latest one for each stage. A caller
 * asks claimSample whether a stage's key changed, builds the record without holding the lock
 * (streamRecord does this for parameter sets) and hands it to store. makeSection copies the
 * records out and has ColourConsistency::evaluate compare them in pairs through
 * ColourMismatch::between; the section's toJSON and lines then turn the result into output.
 * Records and keys sit in separate maps under one mutex, so a claimed stage may have no record
 * yet.
 */
#include "diagnostics/colour/DiagnosticsColourStore.h"

#include <array>

#include "diagnostics/colour/ColourSPSParser.h"

namespace velkora {

namespace {

// The order in which makeSection lists stages. A stage missing here could still be compared by
// evaluate, which gets the whole map, but would not be listed.
constexpr std::array<ColourStage, 6> kStages{ColourStage::capture,    ColourStage::composited,     ColourStage::encoderFormat,
                                             ColourStage::encoderVUI, ColourStage::receiverFormat, ColourStage::receiverVUI};

// Indexed by the enumerator's value, so the array must keep the order and length of ColourField;
// the other name tables in this file depend on their enums in the same way.
std::string_view fieldName(ColourField field) {
    constexpr std::array<std::string_view, 5> names{"primaries", "transfer", "matrix", "range", "bitDepth"};
    return names[size_t(field)];
}

std::string_view relationName(ColourRelation relation) {
    constexpr std::array<std::string_view, 3> names{"differ", "firstUnlabelled", "secondUnlabelled"};
    return names[size_t(relation)];
}

std::string plural(int count, const std::string& word) { return std::to_string(count) + " " + word + (count == 1 ? "" : "s"); }

template <class Code>
bool unlabelled(const Code& code) {
    return code.is("absent") || code.is("unspecified");
}

// Appends at most one mismatch. Absent and unspecified both count as stating nothing, so absent
// against unspecified adds none although the codes differ. If only b carries a real code the
// relation is firstUnlabelled; two real codes are reported only when unequal.
template <class Code>
void compareCodes(const Code& a, const Code& b, ColourField field, ColourStage first, ColourStage second,
                  std::vector<ColourMismatch>& out) {
    const bool aNone = unlabelled(a), bNone = unlabelled(b);
    if (aNone && !bNone) out.push_back({first, second, field, ColourRelation::firstUnlabelled});
    else if (!aNone && bNone) out.push_back({first, second, field, ColourRelation::secondUnlabelled});
    else if (!aNone && !bNone && !(a == b)) out.push_back({first, second, field, ColourRelation::differ});
}

}  // namespace

std::string_view rawName(ColourStage stage) {
    constexpr std::array<std::string_view, 6> names{"capture", "composited", "encoderFormat", "encoderVUI", "receiverFormat", "receiverVUI"};
    return names[size_t(stage)];
}

std::string_view stageLabel(ColourStage stage) {
    constexpr std::array<std::string_view, 6> labels{"Capture buffer (Mirror/Extend)", "Composited buffer (Window View)",
                                                     "Encoder output format description", "Encoder SPS VUI",
                                                     "Receiver format description", "Receiver SPS VUI"};
    return labels[size_t(stage)];
}

// The keys "vui" and "unparsed" are left out when unset, not written as null.
nlohmann::json ColourStageRecord::toJSON() const {
    nlohmann::json out{{"stage", std::string(rawName(stage))}, {"metadata", metadata.toJSON()}};
    if (vui) out["vui"] = vui->toJSON();
    if (unparsed) out["unparsed"] = std::string(rawName(*unparsed));
    return out;
}

std::string ColourStageRecord::line() const {
    std::string out(stageLabel(stage));
    // An unparsed record from streamRecord holds only default metadata, so the reason replaces the
    // field list.
    if (unparsed) return out + ": not parsed (" + std::string(rawName(*unparsed)) + ")";
    std::vector<std::string> parts{"primaries " + metadata.primaries.text(), "transfer " + metadata.transfer.text(),
                                   "matrix " + metadata.matrix.text(), "range " + std::string(rawName(metadata.range))};
    if (!metadata.format.is("absent")) parts.push_back("format " + metadata.format.text());
    if (metadata.bitDepth) parts.push_back(std::to_string(*metadata.bitDepth) + "-bit");
    if (vui) {
        // Checked from the outermost level inwards, so only the first missing one is named; a VUI
        // with a colour description adds no note.
        if (!vui->hasVUI) parts.push_back("no VUI");
        else if (!vui->videoSignalTypePresent) parts.push_back("VUI without video signal type");
        else if (!vui->colourDescPresent) parts.push_back("VUI without colour description");
    }
    if (metadata.spaceModel != ColourSpaceModel::absent)
        parts.push_back("space " + std::string(rawName(metadata.space)) + "/" + std::string(rawName(metadata.spaceModel)));
    if (metadata.iccPresent.value_or(false)) parts.push_back("ICC profile attached");
    out += ": ";
    for (size_t i = 0; i < parts.size(); ++i) out += (i ? " \u00B7 " : "") + parts[i];
    return out;
}

// Sets either vui with the metadata derived from it, or unparsed with the metadata left at its
// defaults. evaluate relies on unparsed to keep such defaults out of the comparisons.
ColourStageRecord ColourStageRecord::streamRecord(ColourStage stage, std::string_view extradata, DiagnosticsCodec codec) {
    ColourStageRecord record{stage, {}, std::nullopt, std::nullopt};
    const auto sps = ColourSPSParser::firstSPS(extradata, codec);
    if (!sps) {
        record.unparsed = ColourUnparsedReason::noParameterSet;
        return record;
    }
    // Uses the codec that firstSPS returned with the set, not the one passed in. The set is a
    // view, so the bytes behind extradata must stay alive until parse returns.
    auto parsed = ColourSPSParser::parse(sps->first, sps->second);
    if (const auto* reason = std::get_if<ColourUnparsedReason>(&parsed)) {
        record.unparsed = *reason;
        return record;
    }
    record.vui = std::get<ColourVUI>(parsed);
    record.metadata = ColourMetadata::fromVUI(*record.vui);
    return record;
}

nlohmann::json ColourMismatch::toJSON() const {
    return {{"first", std::string(rawName(first))},
            {"second", std::string(rawName(second))},
            {"field", std::string(fieldName(field))},
            {"relation", std::string(relationName(relation))}};
}

std::string ColourMismatch::line() const {
    const std::string f(fieldName(field)), a(stageLabel(first)), b(stageLabel(second));
    switch (relation) {
        case ColourRelation::differ: return f + ": " + a + " and " + b + " differ";
        // The relation names the silent stage, while the sentence leads with the one that speaks,
        // hence b before a here and the reverse in the next case.
        case ColourRelation::firstUnlabelled: return f + ": only " + b + " states it (" + a + " does not)";
        case ColourRelation::secondUnlabelled: return f + ": only " + a + " states it (" + b + " does not)";
    }
    return f;
}

// Mismatches come out in field order: primaries, transfer, matrix, range, bit depth. The stage
// labels are taken from the records themselves.
std::vector<ColourMismatch> ColourMismatch::between(const ColourStageRecord& first, const ColourStageRecord& second) {
    std::vector<ColourMismatch> out;
    const auto& a = first.metadata;
    const auto& b = second.metadata;
    compareCodes(a.primaries, b.primaries, ColourField::primaries, first.stage, second.stage, out);
    compareCodes(a.transfer, b.transfer, ColourField::transfer, first.stage, second.stage, out);
    compareCodes(a.matrix, b.matrix, ColourField::matrix, first.stage, second.stage, out);
    // Range and bit depth are compared only when both sides state them, so silence on one side is
    // no mismatch, unlike for the three codes above. Depths 8 and 10 give differ; 8 against none
    // gives nothing.
    const auto stated = [](ColourRange r) { return r == ColourRange::limited || r == ColourRange::full; };
    if (stated(a.range) && stated(b.range) && a.range != b.range)
        out.push_back({first.stage, second.stage, ColourField::range, ColourRelation::differ});
    if (a.bitDepth && b.bitDepth && *a.bitDepth != *b.bitDepth)
        out.push_back({first.stage, second.stage, ColourField::bitDepth, ColourRelation::differ});
    return out;
}

nlohmann::json ColourConsistency::toJSON() const {
    constexpr std::array<std::string_view, 3> agreements{"noData", "agree", "differ"};
    nlohmann::json list = nlohmann::json::array();
    for (const auto& mismatch : mismatches) list.push_back(mismatch.toJSON());
    return {{"agreement", std::string(agreements[size_t(agreement)])}, {"comparisons", comparisons}, {"mismatches", std::move(list)}};
}

std::string ColourConsistency::line() const {
    switch (agreement) {
        case Agreement::noData: return "Stages: not enough sampled to compare";
        case Agreement::agree: return "Stages: agree (" + plural(comparisons, "comparison") + ")";
        case Agreement::differ:
            return "Stages: differ (" + plural(int(mismatches.size()), "difference") + " in " + plural(comparisons, "comparison") + ")";
    }
    return {};
}

// Compares the source picture with both encoder stages, the encoder stages with each other, and
// the receiver stages with each other. No pair crosses from sender to receiver.
ColourConsistency ColourConsistency::evaluate(const std::map<ColourStage, ColourStageRecord>& records) {
    ColourConsistency out;
    // A composited record takes the place of the capture one, which is then left out of every pair
    // even if it is present.
    const ColourStage source = records.count(ColourStage::composited) ? ColourStage::composited : ColourStage::capture;
    const std::pair<ColourStage, ColourStage> pairs[] = {{source, ColourStage::encoderFormat},
                                                         {ColourStage::encoderFormat, ColourStage::encoderVUI},
                                                         {source, ColourStage::encoderVUI},
                                                         {ColourStage::receiverFormat, ColourStage::receiverVUI}};
    for (const auto& [a, b] : pairs) {
        const auto first = records.find(a), second = records.find(b);
        if (first == records.end() || second == records.end() || first->second.unparsed || second->second.unparsed) continue;
        // Counted once both records are usable, before their fields are looked at, so a pair that
        // states nothing still counts as a comparison.
        ++out.comparisons;
        for (auto& mismatch : ColourMismatch::between(first->second, second->second)) out.mismatches.push_back(mismatch);
    }
    // No usable pair must give noData, not agree, although the mismatch list is empty then too.
    // Three comparisons with one bit depth mismatch give differ, printed as "Stages: differ (1
    // difference in 3 comparisons)".
    out.agreement = out.comparisons == 0 ? Agreement::noData : out.mismatches.empty() ? Agreement::agree : Agreement::differ;
    return out;
}

nlohmann::json StreamDiagnosticsColourSection::toJSON() const {
    nlohmann::json list = nlohmann::json::array();
    for (const auto& record : stages) list.push_back(record.toJSON());
    return {{"stages", std::move(list)}, {"consistency", consistency.toJSON()}, {"sampleCount", sampleCount}};
}

std::vector<std::string> StreamDiagnosticsColourSection::lines() const {
    std::vector<std::string> out;
    for (const auto& record : stages) out.push_back(record.line());
    out.push_back(consistency.line());
    for (const auto& mismatch : consistency.mismatches) out.push_back(mismatch.line());
    return out;
}

// The result depends on the order of the sets; an empty list gives the starting value unchanged.
uint32_t parameterSetsKey(const std::vector<std::vector<uint8_t>>& sets) {
    // FNV-1a over each set's length and bytes.
    uint32_t hash = 2166136261u;
    const auto mix = [&hash](uint8_t byte) { hash = (hash ^ byte) * 16777619u; };
    for (const auto& set : sets) {
        // The length goes in first, high byte first, so that moving a boundary changes the input:
        // {1,2},{3} mixes 0,0,0,2,1,2,0,0,0,1,3, while {1},{2,3} mixes 0,0,0,1,1,0,0,0,2,2,3.
        for (int shift = 24; shift >= 0; shift -= 8) mix(uint8_t(set.size() >> shift));
        for (const uint8_t byte : set) mix(byte);
    }
    return hash;
}

std::string annexBOf(const std::vector<std::vector<uint8_t>>& sets) {
    std::string out;
    for (const auto& set : sets) {
        // The explicit count is needed because the literal starts with a zero byte, where a plain
        // C string append would stop.
        out.append("\0\0\0\1", 4);
        out.append(reinterpret_cast<const char*>(set.data()), set.size());
    }
    return out;
}

// Test and update happen under one lock, so of two callers with the same new key only one gets
// true. The key is kept at the claim, before any record exists. A change in either the generation
// or the format makes a new key.
bool DiagnosticsColourStore::claimSample(ColourStage stage, uint64_t generation, uint32_t format) {
    std::lock_guard guard(lock_);
    const auto key = std::pair{generation, format};
    const auto it = keys_.find(stage);
    if (it != keys_.end() && it->second == key) return false;
    keys_[stage] = key;
    return true;
}

// Invalidation comes first, so a stage named in both lists ends up with its new record but no key,
// and its next claim succeeds.
void DiagnosticsColourStore::store(const std::vector<ColourStageRecord>& records, const std::vector<ColourStage>& invalidating) {
    std::lock_guard guard(lock_);
    for (const ColourStage stage : invalidating) {
        records_.erase(stage);
        keys_.erase(stage);
    }
    for (const auto& record : records) records_[record.stage] = record;
    // Counts calls, not records: storing two records at once adds one.
    ++samples_;
}

// The keys go with the records; if they stayed, claimSample would refuse an unchanged stage and
// its record would not come back.
void DiagnosticsColourStore::reset() {
    std::lock_guard guard(lock_);
    records_.clear();
    keys_.clear();
    samples_ = 0;
}

// Everything is copied and compared under one lock, so the list, the verdict and the count
// describe the same moment, and the returned section shares nothing with the store.
std::optional<StreamDiagnosticsColourSection> DiagnosticsColourStore::makeSection() const {
    std::lock_guard guard(lock_);
    if (records_.empty()) return std::nullopt;
    StreamDiagnosticsColourSection section;
    for (const ColourStage stage : kStages)
        if (const auto it = records_.find(stage); it != records_.end()) section.stages.push_back(it->second);
    section.consistency = ColourConsistency::evaluate(records_);
    section.sampleCount = samples_;
    return section;
}

}  // namespace velkora
