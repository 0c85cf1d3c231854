/*
 * Turns each payload into at most one new format and one frame, keeping parameter sets between
 * payloads. A changed set discards the current format, a new one is built once the codec's
 * required sets are present, and no sample is made without a format. Control messages that switch
 * the video state or the codec clear the sets, so frames after them wait for fresh ones.
 */
#include "receiver/media/VideoFrameAssembler.h"

#include <nlohmann/json.hpp>

#include "foundation/Log.h"
#include "wire/video/AnnexB.h"
#include "wire/ControlMessageParse.h"

namespace velkora {
namespace {

// A missing key and a value that is not a number both give none, so incomplete timing never holds
// back a frame.
std::optional<double> numberAt(const nlohmann::json& object, const char* key) {
    auto it = object.find(key);
    if (it == object.end() || !it->is_number()) return std::nullopt;
    return it->get<double>();
}

}  // namespace

VideoFrameAssembler::Result VideoFrameAssembler::handleVideoPayload(std::span<const uint8_t> payload) {
    Result result;
    AnnexBUnits split = splitAnnexBUnits(payload);
    std::optional<double> cap, snd, chg;
    if (split.prefix) {
        // The sender's timing object, read as its control messages are: one nested past their bound is
        // refused before it is built.
        const auto prefix = wire::parseControlMessage(*split.prefix);
        if (prefix && prefix->is_object()) {
            cap = numberAt(*prefix, "cap");
            snd = numberAt(*prefix, "snd");
            chg = numberAt(*prefix, "chg");
        }
    }
    // These spans point into the payload, which has to stay alive until makeSample has copied
    // them.
    std::vector<std::span<const uint8_t>> kept;
    for (auto unit : split.units) {
        switch (nalUnitRole(codec_, unit[0])) {
            case NalUnitRole::sample: kept.push_back(unit); break;
            case NalUnitRole::dropped: break;
            case NalUnitRole::vps: store(vps_, unit); break;
            case NalUnitRole::sps: store(sps_, unit); break;
            case NalUnitRole::pps: store(pps_, unit); break;
        }
    }
    // Decided after all units are sorted, so a key frame that arrives with its own parameter sets
    // already gets the format built from them. HEVC needs a VPS as well.
    bool complete = sps_ && pps_ && (codec_ == StreamCodec::h264 || vps_);
    // After a failed build the format stays empty, so each later payload tries again while the
    // sets are complete.
    if (!format_ && complete) result.newFormat = buildFormat();
    if (!kept.empty())
        if (auto sample = makeSample(kept, cap, chg)) result.frame = Frame{std::move(sample), cap, snd};
    return result;
}

void VideoFrameAssembler::store(std::optional<std::vector<uint8_t>>& slot, std::span<const uint8_t> unit) {
    // Streams may repeat their sets; an identical one keeps the format, so it is not announced
    // again. Samples already made hold the old format through their shared pointer when a set does
    // change.
    if (slot && std::equal(slot->begin(), slot->end(), unit.begin(), unit.end())) return;
    slot = std::vector<uint8_t>(unit.begin(), unit.end());
    format_.reset();
}

std::shared_ptr<const CompressedVideoFormat> VideoFrameAssembler::buildFormat() {
    const bool hevc = codec_ == StreamCodec::hevc;
    auto size = pictureSizeFromSPS(codec_, *sps_);
    if (!size) {
        log(std::string(hevc ? "HEVC format description FAILED: " : "format description FAILED: ") +
            std::to_string(kUnreadableParameterSets));
        return nullptr;
    }
    auto format = std::make_shared<CompressedVideoFormat>();
    format->codec = codec_;
    // The dereferences here rely on the caller having found the sets complete. They are stored in
    // the order VPS, SPS, PPS.
    if (hevc) format->parameterSets.push_back(*vps_);
    format->parameterSets.push_back(*sps_);
    format->parameterSets.push_back(*pps_);
    format->width = size->width;
    format->height = size->height;
    // Logged when it differs from the last one: a still screen's refinements come from an encoder of their
    // own, so the stream's parameter sets change back and forth with the same picture format.
    std::string line = std::string(hevc ? "format description built (HEVC): " : "format description built: ") +
                       std::to_string(size->width) + "x" + std::to_string(size->height);
    if (line != lastFormatLine_) log(line);
    lastFormatLine_ = std::move(line);
    format_ = format;
    return format;
}

CompressedVideoSampleRef VideoFrameAssembler::makeSample(const std::vector<std::span<const uint8_t>>& units,
                                                         std::optional<double> capturedMs, std::optional<double> changedMs) const {
    if (!format_) return nullptr;
    size_t size = 0;
    // Each unit gets a four-byte length in front: units of 100 and 20 bytes make a sample of 128.
    for (auto unit : units) size += 4 + unit.size();
    auto sample = std::make_shared<CompressedVideoSample>();
    sample->format = format_;
    sample->capturedMs = capturedMs;
    sample->changedMs = changedMs;
    sample->data.reserve(size);
    for (auto unit : units) {
        uint32_t length = uint32_t(unit.size());
        // Writes the length with its highest byte first: 300 becomes 0, 0, 1, 44.
        for (int shift = 24; shift >= 0; shift -= 8) sample->data.push_back(uint8_t(length >> shift));
        sample->data.insert(sample->data.end(), unit.begin(), unit.end());
    }
    return sample;
}

void VideoFrameAssembler::observeControlMessage(std::span<const uint8_t> payload) {
    auto parsed = wire::parseControlMessage(payload);
    if (!parsed || !parsed->is_object()) return;
    const nlohmann::json& message = *parsed;
    if (auto state = parseVideoStateMessage(message)) {
        bool wasEnabled = videoEnabled_;
        videoEnabled_ = state->enabled;
        // The sets survive only a repeated "enabled"; turning on, turning off and a repeated
        // "disabled" all drop them.
        if (!(wasEnabled && state->enabled)) dropParameterSets();
        return;
    }
    if (auto codecState = parseStreamCodecStateMessage(message)) {
        // A repeat of the current codec must not clear the sets, or frames would stop until new
        // ones came.
        if (codecState->codec == codec_) return;
        codec_ = codecState->codec;
        // Stored sets are read according to the codec, so those of the previous one cannot be
        // kept.
        dropParameterSets();
    }
}

void VideoFrameAssembler::dropParameterSets() {
    format_.reset();
    sps_.reset();
    pps_.reset();
    vps_.reset();
}

void VideoFrameAssembler::reset() {
    dropParameterSets();
    // Lets the next format be logged even if its size is the same as before. The codec is left as
    // the last message set it.
    lastFormatLine_.clear();
    videoEnabled_ = true;
}

}  // namespace velkora
