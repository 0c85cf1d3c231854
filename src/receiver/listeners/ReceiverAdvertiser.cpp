/*
 * Publishes the receiver's media and pairing services and keeps each registration for as long as
 * it should stand. The port of each announced service is remembered, so a changed name or token
 * can be published again without the caller supplying it. A new name takes effect only at the next
 * announcement.
 */
#include "receiver/listeners/ReceiverAdvertiser.h"

#include "foundation/Log.h"
#include "receiver/hello/ReceiverHello.h"

namespace velkora {

bool ReceiverAdvertiser::setName(const std::string& name) {
    if (name == name_) return false;
    name_ = name;
    return true;
}

std::unique_ptr<ServiceRegistration> ReceiverAdvertiser::announce(const char* type, uint16_t port,
                                                                  bool withPairingVersion) const {
    // The callers have already stored the port by now, even though nothing is registered.
    if (!advertiser_) return nullptr;
    ServiceAdvertisement ad;
    ad.name = name_;
    ad.type = type;
    ad.port = port;
    ad.txt = {{"id", installID_}, {"pv", std::to_string(kReceiverProtocolVersion)}};
    if (withPairingVersion) ad.txt.emplace_back("pp", std::to_string(kReceiverPairingProtocolVersion));
    // The token goes only into the media record, never the pairing one.
    if (!withPairingVersion && token_) ad.txt.emplace_back("cr", *token_);
    return advertiser_->advertise(std::move(ad), [type = std::string(type)](std::string error) {
        log("advertise failed for " + type + ": " + error);
    });
}

void ReceiverAdvertiser::announceMedia(uint16_t port) {
    mediaPort_ = port;
    media_ = announce(kReceiverMediaServiceType, port, false);
}

void ReceiverAdvertiser::announcePairing(uint16_t port) {
    pairingPort_ = port;
    pairing_ = announce(kReceiverPairingServiceType, port, true);
}

void ReceiverAdvertiser::reannounce() {
    if (mediaPort_) announceMedia(*mediaPort_);
    if (pairingPort_) announcePairing(*pairingPort_);
}

void ReceiverAdvertiser::setConnectRequestToken(std::optional<std::string> token) {
    // Stored even before media is announced, so the first announcement carries it.
    token_ = std::move(token);
    if (!mediaPort_) return;
    media_.reset();  // the same name again: the old record goes first
    announceMedia(*mediaPort_);
}

void ReceiverAdvertiser::withdraw() {
    media_.reset();
    pairing_.reset();
    // With the ports cleared, reannounce() does nothing until a service is announced again; the
    // name and token stay.
    mediaPort_.reset();
    pairingPort_.reset();
}

}  // namespace velkora
