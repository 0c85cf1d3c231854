#pragma once
// The session's side of its Window-mode components (the workspace sound narrowing): what they may ask of
// the session, answered from the session's own state. Part of the session; included only by the session's
// own source files.
#include <cstdint>
#include <memory>
#include <string_view>

#include "sender/SenderSession.h"
#include "sender/SessionWindowAudio.h"

namespace velkora {

class SenderSession::WorkspaceLink final : public SessionWindowAudio::Host {
public:
    explicit WorkspaceLink(SenderSession& session) : s_(session) {}

    // SessionWindowAudio::Host
    std::shared_ptr<CaptureStream> committedCaptureStream() const override {
        const auto& ownership = s_.media_->ownership();
        return ownership.isLiveIdle() ? ownership.stream : nullptr;
    }
    uint32_t captureDisplayID() const override { return s_.captureDisplayID_; }
    void log(std::string_view line) override { s_.logLine(line); }

private:
    SenderSession& s_;
};

}  // namespace velkora
