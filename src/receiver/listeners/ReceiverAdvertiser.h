#pragma once
// The receiver's local-link announcements under its advertised name: its media listener as
// "_brindlemoss._tcp" (TXT "id", "pv") and its pairing listener as "_ferrowinkle-pair._tcp" (TXT "id",
// "pv", "pp"); the QUIC listener announces "_droxdisp-q._udp" itself. Each lasts until withdrawn or
// replaced. Receiver queue only.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/discovery/ServiceAdvertiser.h"

namespace velkora {

inline constexpr const char* kReceiverMediaServiceType = "_brindlemoss._tcp";
inline constexpr const char* kReceiverPairingServiceType = "_ferrowinkle-pair._tcp";

class ReceiverAdvertiser {
public:
    ReceiverAdvertiser(std::shared_ptr<ServiceAdvertiser> advertiser, std::string installID, std::string name)
        : advertiser_(std::move(advertiser)), installID_(std::move(installID)), name_(std::move(name)) {}

    const std::string& name() const { return name_; }
    // Stores a new name; false when it is the current one.
    bool setName(const std::string& name);

    void announceMedia(uint16_t port);
    void announcePairing(uint16_t port);
    // Announces both again under the current name.
    void reannounce();
    void withdraw();
    // The one-time connect-request token in the media service's TXT record ("cr"); none removes it.
    // The media service is announced again when it is up.
    void setConnectRequestToken(std::optional<std::string> token);
    const std::optional<std::string>& connectRequestToken() const { return token_; }

private:
    std::unique_ptr<ServiceRegistration> announce(const char* type, uint16_t port, bool withPairingVersion) const;

    std::shared_ptr<ServiceAdvertiser> advertiser_;
    std::string installID_;
    std::string name_;
    std::optional<uint16_t> mediaPort_, pairingPort_;
    std::optional<std::string> token_;
    std::unique_ptr<ServiceRegistration> media_, pairing_;
};

}  // namespace velkora
