#pragma once
// The session's side of its Window-mode components (the workspace engine and the workspace sound
// narrowing): what they may ask of the session, answered from the session's own state. Part of the
// session; included only by the session's own source files.
#include <cstdint>
#include <memory>
#include <mutex>
#include <string_view>

#include "sender/SenderMediaPaths.h"
#include "sender/SenderSession.h"
#include "sender/SessionWindowAudio.h"
#include "sender/SessionWorkspace.h"

namespace velkora {

class SenderSession::WorkspaceLink final : public SessionWindowAudio::Host, public SessionWorkspace::Host {
public:
    explicit WorkspaceLink(SenderSession& session) : s_(session) {}

    // SessionWindowAudio::Host and SessionWorkspace::Host
    void log(std::string_view line) override { s_.logLine(line); }

    // SessionWorkspace::Host
    bool isSessionAdmitted() const override { return s_.isSessionAdmitted(); }
    void sendControlMessage(const nlohmann::ordered_json& message) override { s_.sendControlMessage(message); }
    void releaseHeldInput() override { s_.releaseHeldInput(); }
    std::shared_ptr<DeviceInputInjector> makeInputInjector(uint32_t display) override {
        return s_.makeInputInjector(display);
    }
    std::shared_ptr<DeviceInputInjector> inputInjector() const override { return std::as_const(s_).inputInjector(); }
    void setInputInjector(std::shared_ptr<DeviceInputInjector> injector) override {
        s_.setInputInjector(std::move(injector));
    }
    bool carrierCaptureRunning() const override {
        return s_.media_->ownership().isLiveIdle() &&
               s_.media_->captureLifecycle().get().phase == CaptureLifecyclePhase::running;
    }
    void countCapturedFrame() override { s_.countCapturedFrame(); }
    bool mayCarryVideo() override { return s_.frameHost_->mayCarryVideo(); }
    uint64_t captureGeneration() const override {
        std::lock_guard guard(s_.media_->pipelineState().lock);
        return s_.media_->pipelineState().captureGeneration;
    }
    void recoverReadmittedCapture() override { s_.deferReadmissionRecovery(); }
    void assertOnQueue(const char* step) const override { s_.assertOnQueue(step); }

    // SessionWindowAudio::Host
    std::shared_ptr<CaptureStream> committedCaptureStream() const override {
        const auto& ownership = s_.media_->ownership();
        return ownership.isLiveIdle() ? ownership.stream : nullptr;
    }
    uint32_t captureDisplayID() const override { return s_.captureDisplayID_; }

private:
    SenderSession& s_;
};

}  // namespace velkora
