#pragma once
// How each reader bounds frame lengths and tells control messages, video frames and audio frames
// apart. Payloads carry no type byte: a control message is short JSON with no zero byte, a video frame
// is a JSON timing prefix followed by Annex-B data, an audio frame begins with the byte 1. The readers
// only decide here; their owners log and close.
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "foundation/Result.h"
#include "transport/framing/QUICApplicationError.h"
#include "transport/framing/QUICFrameAssembler.h"
#include "transport/framing/TransportChannel.h"

namespace velkora {

inline constexpr int64_t kMaxControlPayloadBytes = 32'767;
inline constexpr int64_t kReceiveChunkBytes = 262'144;  // the most the receiver asks for per receive
inline constexpr int64_t kReceiverTCPFrameBound = 33'554'432;
inline constexpr int64_t kReceiverControlFrameBound = 1'048'576;
inline constexpr int64_t kSenderControlFrameBound = 1'048'575;
inline constexpr int64_t kVideoMaxPayloadBytes = 33'554'432;
inline constexpr int64_t kVideoMaxBufferedBytes = kVideoMaxPayloadBytes + 4 + kReceiveChunkBytes;
inline constexpr int64_t kAudioMaxPayloadBytes = 1'048'576;
inline constexpr int64_t kAudioMaxBufferedBytes = kAudioMaxPayloadBytes + 4 + kReceiveChunkBytes;

// 1 to 32,767 bytes, first byte "{", no zero byte. Needs no JSON parse.
bool isControlPayload(std::span<const uint8_t> payload);
// A JSON object whose "type" is "videoState" or "streamCodecState": the control messages the video
// stream may carry between frames.
bool isVideoStreamControlMessage(std::span<const uint8_t> payload);

// The receiver closes a QUIC connection with a code and a detail for its log line.
struct QUICReceiverClose {
    QUICApplicationError error;
    std::string detail;
    bool operator==(const QUICReceiverClose&) const = default;
    // "quic: receiver closing connection <group id> — <code> (<detail>)".
    std::string logLine(int64_t groupID) const;
};

enum class PayloadKind { control, video, audio, skipped, closeConnection };

struct PayloadRoute {
    PayloadKind kind;
    std::optional<QUICReceiverClose> close = std::nullopt;  // set for closeConnection only
    bool operator==(const PayloadRoute&) const = default;
};

// The one TLS-over-TCP connection: audio by its first byte, then control, everything else video.
PayloadKind routeTCPPayload(std::span<const uint8_t> payload);
// The receiver's QUIC control stream.
PayloadRoute routeQUICControlPayload(std::span<const uint8_t> payload);
// The receiver's QUIC video stream; `mediaAdmitted` is the admission of the connection's generation.
PayloadRoute routeQUICVideoPayload(std::span<const uint8_t> payload, bool mediaAdmitted);
// The receiver's QUIC audio stream.
PayloadRoute routeQUICAudioPayload(std::span<const uint8_t> payload, bool mediaAdmitted);

// The assembler of a QUIC media stream, with its channel's bounds; a media reader handed the control
// channel closes the connection instead.
Result<QUICFrameAssembler, QUICReceiverClose> makeMediaFrameAssembler(TransportChannel channel);
QUICReceiverClose mediaFramingFailure(TransportChannel channel, const QUICFrameAssembler::Failure& failure);
QUICReceiverClose streamEndedMidFrame(TransportChannel channel);

// Length checks made on the 4 length bytes, before any payload is read.
// Receiver, TLS over TCP: 0 to 33,554,432; outside, the log line to write before the connection ends.
std::optional<std::string> checkReceiverTCPFrameLength(uint32_t length);
// Receiver, QUIC control stream: 1 to 1,048,576.
std::optional<QUICReceiverClose> checkReceiverControlFrameLength(uint32_t length);
// The sender, reading its control connection or QUIC control stream: 1 to 1,048,575. Outside the
// bound the error (with its log text) ends the connection the way a read error does, so a session
// never runs on with a control channel nobody reads.
Status checkSenderControlFrameLength(uint32_t length);

}  // namespace velkora
