// The sender session's media operations, the lock-screen liveness test and the video state message.
#include <nlohmann/json.hpp>

#include "sender/session/SenderSession.h"

namespace velkora {

// ---- What the session's callers reach of the media pipeline ----

void SenderSession::sendMedia(std::vector<uint8_t> payload, TransportChannel channel, bool lockScreenFrame) {
    media_->sendMedia(std::move(payload), channel, lockScreenFrame);
}

void SenderSession::sendAudioState() { media_->sendAudioState(); }

void SenderSession::setAudioEnabled(bool enabled) { media_->setAudioEnabled(enabled); }

void SenderSession::sendAudioConfigIfNeeded() { media_->sendAudioConfigIfNeeded(); }

// ---- Lock screen and video state ----

void SenderSession::sendVideoState() {
    // Every change of video or of the lock passes here; the window browser's stills follow them.
    if (windowBrowsers_) windowBrowsers_->followSession();
    if (!facts_.hello || !facts_.hello->pv || *facts_.hello->pv < 9) return;
    nlohmann::ordered_json message;
    message["type"] = "videoState";
    message["enabled"] = facts_.videoEnabled && (privacyGate_.isUnlocked() || isLockScreenSessionLive());
    message["width"] = media_->capturePixelsWide();
    message["height"] = media_->capturePixelsHigh();
    sendControlMessage(message, TransportChannel::video);
}

}  // namespace velkora
