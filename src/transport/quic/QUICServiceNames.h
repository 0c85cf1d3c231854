#pragma once
// The names both ends of a QUIC session agree on: the service receivers advertise it under and the one
// application protocol its handshake negotiates.
namespace velkora {

inline constexpr const char* kQUICServiceType = "_droxdisp-q._udp";
inline constexpr const char* kQUICApplicationProtocol = "radevirozez-quic/1";

}  // namespace velkora
