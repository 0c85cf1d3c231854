/*
 * Builds the magic packet and sends it as a single UDP datagram through a socket that lives only
 * for the call. Both texts are checked before the socket is opened, so those early returns have
 * nothing to close.
 */
#include "discovery/WakeOnLAN.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>

namespace velkora {

std::optional<std::vector<uint8_t>> WakeOnLAN::magicPacket(const std::string& macAddress) {
    std::vector<uint8_t> octets;
    size_t start = 0;
    // The start may equal the size after a trailing separator; the piece is then empty and the
    // loop ends.
    while (start <= macAddress.size()) {
        const size_t end = macAddress.find_first_of(":-", start);
        const std::string_view piece =
            std::string_view(macAddress).substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (!piece.empty()) {
            unsigned value = 0;
            auto [at, error] = std::from_chars(piece.data(), piece.data() + piece.size(), value, 16);
            // from_chars stops at the first character that is no hex digit, so "1g" is caught by
            // the end position and "1ff" by the range. A single digit is accepted: "a" gives 10.
            if (error != std::errc() || at != piece.data() + piece.size() || value > 255) return std::nullopt;
            octets.push_back(uint8_t(value));
        }
        if (end == std::string::npos) break;
        start = end + 1;
    }
    if (octets.size() != 6) return std::nullopt;
    // The finished packet has 6 + 16 * 6 = 102 bytes.
    std::vector<uint8_t> packet(6, 0xFF);
    for (int i = 0; i < 16; ++i) packet.insert(packet.end(), octets.begin(), octets.end());
    return packet;
}

std::optional<WakeOnLAN::SendError> WakeOnLAN::send(const std::string& macAddress, const std::string& broadcastAddress,
                                                    uint16_t port) {
    const auto packet = magicPacket(macAddress);
    if (!packet) return SendError{SendErrorKind::invalidMACAddress};
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    if (inet_pton(AF_INET, broadcastAddress.c_str(), &to.sin_addr) != 1)
        return SendError{SendErrorKind::invalidBroadcastAddress};
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
    if (fd < 0) return SendError{SendErrorKind::socketCreationFailed};
    // Linux refuses to send to a broadcast address without this option. Its own result is ignored
    // because a failure then shows up in sendto.
    const int on = 1;
    (void)::setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
    std::optional<SendError> outcome;
    // The error number is taken before close, which could overwrite it.
    if (::sendto(fd, packet->data(), packet->size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to) < 0)
        outcome = SendError{SendErrorKind::sendFailed, int32_t(errno)};
    ::close(fd);
    return outcome;
}

std::string describeWakeSend(const std::optional<WakeOnLAN::SendError>& outcome) {
    if (!outcome) return "success";
    switch (outcome->kind) {
        case WakeOnLAN::SendErrorKind::sendFailed: return "sendFailed(" + std::to_string(outcome->code) + ")";
        case WakeOnLAN::SendErrorKind::invalidMACAddress: return "invalidMACAddress";
        case WakeOnLAN::SendErrorKind::invalidBroadcastAddress: return "invalidBroadcastAddress";
        case WakeOnLAN::SendErrorKind::socketCreationFailed: return "socketCreationFailed";
    }
    // Reached only for a kind outside the enumeration.
    return "unknown";
}

}  // namespace velkora
