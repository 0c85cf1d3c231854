/*
 * Decides what a received payload is from its first byte and, where needed, its content, and which
 * frame lengths are acceptable. TCP carries everything on one connection, so its routing always
 * finds a kind. QUIC has a stream per channel, so a payload on the wrong one, or media before
 * admission, yields a close reason instead. The functions keep no state: the caller passes in
 * whether media is admitted and acts on the result.
 */
#include "transport/framing/FramePayloadRules.h"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "wire/ControlMessageParse.h"
#include "wire/framing/LengthPrefixedFrame.h"

namespace velkora {
namespace {
constexpr uint8_t kAudioFirstByte = 1;
constexpr uint8_t kOpenBrace = 0x7B;

std::string payloadDetail(TransportChannel channel) { return std::string(toString(channel)) + " payload"; }

PayloadRoute closeWith(QUICApplicationError error, std::string detail) {
    return {PayloadKind::closeConnection, QUICReceiverClose{error, std::move(detail)}};
}
}  // namespace

// A cheap test that does not parse: the payload must be non-empty, within the size limit, start
// with "{" and contain no zero byte. The zero-byte rule keeps binary media that happens to start
// with 0x7B from passing as JSON text.
bool isControlPayload(std::span<const uint8_t> payload) {
    if (payload.empty() || static_cast<int64_t>(payload.size()) > kMaxControlPayloadBytes) return false;
    if (payload[0] != kOpenBrace) return false;
    return std::find(payload.begin(), payload.end(), uint8_t{0}) == payload.end();
}

// Malformed JSON, a value that is not an object and a missing or non-string "type" all give false,
// which on the video stream leads to a close.
bool isVideoStreamControlMessage(std::span<const uint8_t> payload) {
    const auto parsed = wire::parseControlMessage(payload);
    if (!parsed || !parsed->is_object()) return false;
    const nlohmann::json& message = *parsed;
    auto type = message.find("type");
    if (type == message.end() || !type->is_string()) return false;
    const auto& text = type->get_ref<const std::string&>();
    return text == "videoState" || text == "streamCodecState";
}

std::string QUICReceiverClose::logLine(int64_t groupID) const {
    return "quic: receiver closing connection " + std::to_string(groupID) + " — " + std::string(toString(error)) +
           " (" + detail + ")";
}

// Video is what remains after the other two tests. A payload starting with 1 is audio,
// `{"type":"x"}` is control, and 0x7B followed by data with a zero byte is video, as is an empty
// payload.
PayloadKind routeTCPPayload(std::span<const uint8_t> payload) {
    if (!payload.empty() && payload[0] == kAudioFirstByte) return PayloadKind::audio;
    if (isControlPayload(payload)) return PayloadKind::control;
    return PayloadKind::video;
}

PayloadRoute routeQUICControlPayload(std::span<const uint8_t> payload) {
    if (isControlPayload(payload)) return {PayloadKind::control};
    // Starts like JSON but is too long or holds a zero byte. It is ignored and the connection
    // stays open, whereas any other first byte, or an empty payload, closes it.
    if (!payload.empty() && payload[0] == kOpenBrace) return {PayloadKind::skipped};
    return closeWith(QUICApplicationError::unexpectedChannel, "media on the control stream");
}

PayloadRoute routeQUICVideoPayload(std::span<const uint8_t> payload, bool mediaAdmitted) {
    if (isControlPayload(payload)) {
        // Tested before admission, so these two message types get through even while media is
        // still refused.
        if (isVideoStreamControlMessage(payload)) return {PayloadKind::control};
        return closeWith(QUICApplicationError::protocolViolation, payloadDetail(TransportChannel::video));
    }
    if (!mediaAdmitted)
        return closeWith(QUICApplicationError::sessionNotAdmitted, payloadDetail(TransportChannel::video));
    // The audio marker comes after the admission test, so a peer not yet admitted is told that,
    // not that it used the wrong channel.
    if (!payload.empty() && payload[0] == kAudioFirstByte)
        return closeWith(QUICApplicationError::unexpectedChannel, payloadDetail(TransportChannel::video));
    return {PayloadKind::video};
}

// No control message is accepted here: once media is admitted, a payload starting with "{" closes
// the connection like any other without the audio marker.
PayloadRoute routeQUICAudioPayload(std::span<const uint8_t> payload, bool mediaAdmitted) {
    if (!mediaAdmitted)
        return closeWith(QUICApplicationError::sessionNotAdmitted, payloadDetail(TransportChannel::audio));
    if (payload.empty() || payload[0] != kAudioFirstByte)
        return closeWith(QUICApplicationError::unexpectedChannel, payloadDetail(TransportChannel::audio));
    return {PayloadKind::audio};
}

Result<QUICFrameAssembler, QUICReceiverClose> makeMediaFrameAssembler(TransportChannel channel) {
    switch (channel) {
        case TransportChannel::control:
            return unexpected(
                QUICReceiverClose{QUICApplicationError::unexpectedChannel, "control channel offered as media"});
        case TransportChannel::video: return QUICFrameAssembler(kVideoMaxPayloadBytes, kVideoMaxBufferedBytes);
        case TransportChannel::audio: return QUICFrameAssembler(kAudioMaxPayloadBytes, kAudioMaxBufferedBytes);
    }
    // Reached only by a value that no case names; it gets the audio limits.
    return QUICFrameAssembler(kAudioMaxPayloadBytes, kAudioMaxBufferedBytes);
}

QUICReceiverClose mediaFramingFailure(TransportChannel channel, const QUICFrameAssembler::Failure& failure) {
    return {QUICApplicationError::protocolViolation, std::string(toString(channel)) + " framing: " + failure.text()};
}

QUICReceiverClose streamEndedMidFrame(TransportChannel channel) {
    return {QUICApplicationError::protocolViolation, std::string(toString(channel)) + " stream ended mid-frame"};
}

std::optional<std::string> checkReceiverTCPFrameLength(uint32_t length) {
    // Only the upper bound is tested, so a zero length passes here. The bound itself is still
    // accepted.
    if (static_cast<int64_t>(length) <= kReceiverTCPFrameBound) return std::nullopt;
    return "receiver: frame length " + std::to_string(length) + " over the " + std::to_string(kReceiverTCPFrameBound) +
           "-byte bound — closing";
}

std::optional<QUICReceiverClose> checkReceiverControlFrameLength(uint32_t length) {
    if (checkFrameLength(length, kReceiverControlFrameBound) == FrameLengthVerdict::accepted) return std::nullopt;
    return QUICReceiverClose{QUICApplicationError::protocolViolation, "control frame length " + std::to_string(length)};
}

Status checkSenderControlFrameLength(uint32_t length) {
    if (checkFrameLength(length, kSenderControlFrameBound) == FrameLengthVerdict::accepted) return {};
    return failure("ERROR: control frame length " + std::to_string(length) + " outside 1-" +
                   std::to_string(kSenderControlFrameBound) + " — ending the connection");
}

}  // namespace velkora
