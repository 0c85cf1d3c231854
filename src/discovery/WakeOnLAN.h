#pragma once
// The Wake-on-LAN magic packet for a hardware address, sent once as a UDP broadcast. No state.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace velkora {

struct WakeOnLAN {
    enum class SendErrorKind { sendFailed, invalidMACAddress, invalidBroadcastAddress, socketCreationFailed };
    struct SendError {
        SendErrorKind kind;
        int32_t code = 0;  // the system's error number, for sendFailed
        bool operator==(const SendError&) const = default;
    };

    // Six 0xFF bytes, then the six octets 16 times; none unless the text splits at ":" and "-" into six
    // hex octets (empty pieces dropped).
    static std::optional<std::vector<uint8_t>> magicPacket(const std::string& macAddress);
    // One datagram of the packet to `broadcastAddress` (dotted IPv4) at `port`; none: sent.
    static std::optional<SendError> send(const std::string& macAddress, const std::string& broadcastAddress,
                                         uint16_t port);
};

// "success", "invalidMACAddress", "sendFailed(13)" and so on: the outcome as the log shows it.
std::string describeWakeSend(const std::optional<WakeOnLAN::SendError>& outcome);

}  // namespace velkora
