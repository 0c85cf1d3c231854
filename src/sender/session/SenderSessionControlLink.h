#pragma once
// The session's side of its control bridge: what the bridge may ask of the session, answered from the
// session's own state. Part of the session; included only by the session's own source files.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "adaptive/AdaptiveStreamingCoordinator.h"
#include "sender/control/SenderControlBridge.h"
#include "sender/session/SenderSession.h"
#include "sender/extend/SessionExtend.h"
#include "workspace/engine/session/SessionWorkspace.h"

namespace velkora {

class SenderSession::ControlLink final : public SenderControlBridge::Session {
public:
    explicit ControlLink(SenderSession& session) : s_(session) {}

    // SenderControlBridge::Session
    const SenderSessionAuthorization& authorization() const override { return s_.sessionAuthorization_; }
    bool stopped() const override { return s_.isStopped(); }
    bool desiredVideoEnabled() const override { return s_.settings_.desiredVideoEnabled; }
    void switchVideo(bool enabled) override { s_.media_->setVideo(enabled); }
    void raiseAllowInputRequest(uint64_t generation, uint64_t revision) override {
        s_.raiseAllowInputRequest(generation, revision);
    }
    void raiseAllowInputCancelled(uint64_t generation, uint64_t revision) override {
        s_.raiseAllowInputCancelled(generation, revision);
    }
    void raiseVideoEnabledRequest(uint64_t generation, bool enabled, bool preserveCaptureMode,
                                  bool resumeWindow) override {
        s_.raiseVideoEnabledRequest(generation, enabled, preserveCaptureMode, resumeWindow);
    }
    void log(std::string_view line) override { s_.logLine(line); }
    void send(const nlohmann::ordered_json& message) override { s_.sendControlMessage(message); }
    void sendText(std::string_view text) override { s_.sendControlText(text); }
    void reportUnparseable(size_t bytes) override;
    void receiveHello(const std::string& payload) override { s_.receiveHello(payload); }
    void receiveInviteResponse(const nlohmann::json& message) override { s_.receiveInviteResponse(message); }
    void promoteInteractiveWake() override { s_.promoteInteractiveWake(); }
    void notePeerLeaving() override {
        if (s_.recovery_) s_.recovery_->notePeerLeaving();
    }
    void handleRemoteEndpoints(const std::string& payload) override { s_.handleRemoteEndpoints(payload); }
    void requestKeyframe() override { s_.setNeedsKeyframe(true); }
    void setAudioEnabled(bool enabled) override { s_.setAudioEnabled(enabled); }
    void applyMaxFPSRequest(bool enabled, int maxFPS, const DeviceHello&) override {
        s_.handleMaxFPSRequest(enabled, maxFPS);
    }
    int pendingSends() override;
    std::pair<int64_t, int64_t> takeWindowDrops() override { return s_.media_->pipelineState().takeThisWindowDrops(); }
    void noteAdaptiveTelemetry(const nlohmann::json& stats) override {
        if (s_.adaptiveCoordinator_) s_.adaptiveCoordinator_->noteTelemetry(stats);
    }
    void noteReceiverDiagnostics(const nlohmann::json* diag) override { s_.noteReceiverDiagnostics(diag); }
    const ExtendDisplayShapePreference& extendShapePreference() const override { return s_.extend_->shapePreference(); }
    void applyExtendShapeRequest(const ExtendDisplayShapePreference& preference) override {
        s_.extend_->applyShapeRequest(preference);
    }
    void sendDisplayModeState() override { s_.sendDisplayModeState(); }
    bool hasDisplayArrangement() override { return s_.displayArrangement().exists(); }
    void handleArrangementMessage(const std::string& type, const nlohmann::json& message, bool canInject) override {
        s_.displayArrangement().handleMessage(type, message, canInject);
    }
    void handleWorkspaceExtendedDisplayRequest(const nlohmann::json& message) override {
        s_.workspaceDisplay().handleRequest(message);
    }
    void lockHost(std::optional<int64_t> req) override;
    uint32_t captureDisplayID() const override { return s_.media_->capturedDisplayID(); }
    void watchTrackpadLayout(bool on, bool inWindow) override;
    void recordInputLatency(double milliseconds) override { s_.recordInputLatency(milliseconds); }
    CaptureLifecyclePhase capturePhase() const override { return s_.readCaptureLifecycle().phase; }
    void handleCatalogRequest(const std::string& type, nlohmann::json message, bool peek, bool inputAllowed) override {
        if (peek) return s_.windowBrowsers().handleTrackpadPeekRequest(type, message);
        auto browser = s_.windowBrowsers().ensureWindowBrowser();
        if (!browser) return;
        // Asked again right before a request moves this computer's pointer: the device may have lost control.
        auto hasControl = [session = s_.weak_from_this(), generation = s_.activeConnectionGeneration()] {
            auto live = session.lock();
            return live && live->isWindowControlAllowed(generation);
        };
        browser->handleRequest(message, {}, inputAllowed, std::move(hasControl));
    }
    bool hasWorkspaceEngine() const override { return s_.workspace().engine() != nullptr; }
    void handleWorkspaceRequest(const std::string& type, nlohmann::json message, bool control) override {
        // Asked again right before the engine acts on a window: the device may have lost control meanwhile.
        auto session = s_.weak_from_this().lock();
        WindowWorkspaceEngine::CurrencyCheck current = [] { return false; };
        if (session) current = makeCurrencyCheck(session, s_.activeConnectionGeneration());
        s_.workspace().handleEngineRequest(type, std::move(message), control, std::move(current));
    }
    void handleFilesRequest(nlohmann::json message, bool mayOpen) override {
        if (auto browser = s_.fileBrowser().ensureFileBrowser()) browser->handleRequest(std::move(message), mayOpen);
    }

private:
    SenderSession& s_;
};

}  // namespace velkora
