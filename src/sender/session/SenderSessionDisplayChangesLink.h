#pragma once
// The session's side of its reactions to this computer's display changes: what the display topology and
// the wake capture may ask of the session, answered from the session's own state. Part of the session;
// included only by the session's own source files.
#include <cstdint>
#include <optional>
#include <string>

#include "sender/start/CaptureRestartPaths.h"
#include "sender/session/SenderSession.h"
#include "sender/session/SenderSessionStartLink.h"
#include "sender/displays/SessionDisplayTopology.h"
#include "sender/mirror/SessionWakeCapture.h"
#include "sender/capture/ShareableContent.h"

namespace velkora {

class SenderSession::DisplayChangesLink final : public SessionDisplayTopology::Host, public SessionWakeCapture::Host {
public:
    explicit DisplayChangesLink(SenderSession& session) : s_(session) {}

    // Both hosts
    void assertOnQueue(const char* step) const override { s_.assertOnQueue(step); }
    bool isStopped() const override { return s_.isStopped(); }
    void log(std::string_view line) override { s_.logLine(line); }
    bool enterRecovery() override { return s_.enterRecoveryFromRunningOrResuming(); }
    void scheduleCaptureRecovery() override { s_.scheduleCaptureRecovery(); }

    // SessionDisplayTopology::Host
    bool isSessionAdmitted() const override { return s_.isSessionAdmitted(); }
    void sendControlMessage(const nlohmann::ordered_json& message) override { s_.sendControlMessage(message); }
    std::shared_ptr<VirtualDisplay> extendDisplay() const override { return s_.currentVirtualDisplay(); }
    CaptureLifecyclePhase capturePhase() const override { return s_.readCaptureLifecycle().phase; }
    void reattachWindowCarrier() override {
        if (s_.restartPaths_) s_.restartPaths_->reattachWindowCarrier(*s_.captureStartLink_, [](Status) {});
    }
    void releaseInjectedInput() override { s_.releaseInjectorInput(); }
    std::shared_ptr<CaptureStream> takeCaptureStream() override { return s_.takeCaptureStream(); }
    void listShareableDisplays(std::function<void(std::vector<uint32_t>)> listed) override {
        auto content = s_.platform_->content();
        if (!content) return;
        content->listDisplayIDs([queue = s_.queue_, listed = std::move(listed)](std::vector<uint32_t> ids) {
            queue->post([listed, ids = std::move(ids)] { listed(ids); });
        });
    }

    // SessionWakeCapture::Host
    SenderPipelineState& pipelineState() override { return s_.media_->pipelineState(); }
    void forgetLastFrame() override { s_.media_->video().forgetLastFrame(); }
    std::shared_ptr<CaptureStream> letGoOfStream() override {
        auto stream = s_.media_->ownership().takeStream();
        s_.media_->forgetLiveCapture();
        return stream;
    }
    bool lockScreenViewLive() const override { return s_.isLockScreenSessionLive(); }
    std::optional<uint64_t> readySessionGeneration() const override {
        const auto authorization = s_.sessionAuthorization_.snapshot();
        if (!authorization.isAdmitted() || !s_.authenticatedSession_.isReady(*authorization.transportGeneration))
            return std::nullopt;
        return *authorization.transportGeneration;
    }
    std::optional<std::string> mirrorDisplayUUID() const override { return s_.settings_.mirrorDisplayUUID; }
    StreamQuality quality() const override { return s_.settings_.quality; }
    void startDisplayCapture(uint32_t displayID, int pixelsWide, int pixelsHigh, uint64_t sessionGeneration,
                             std::function<void(Status)> done) override {
        s_.restartPaths_->startDisplayCapture(*s_.captureStartLink_, displayID, pixelsWide, pixelsHigh,
                                              sessionGeneration, std::move(done));
    }

private:
    SenderSession& s_;
};

}  // namespace velkora
