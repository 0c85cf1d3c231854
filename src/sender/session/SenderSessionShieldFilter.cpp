// The running display capture follows the privacy shield's windows.
#include <memory>
#include <utility>

#include "foundation/Log.h"
#include "sender/session/SenderSession.h"

namespace velkora {

void SenderSession::updatePrivacyShieldFilter(std::function<void()> completion) {
    auto once = std::make_shared<std::function<void()>>(std::move(completion));
    auto finish = [once] {
        if (auto done = std::exchange(*once, nullptr)) done();
    };
    auto logTo = log_;
    postThroughSelfBoxOrElse(
        [finish, logTo](SenderSession& s) {
            // Window mode's stream has its filter set with its sound; a start in flight brings its own.
            if (s.facts_.mode == CaptureMode::window || s.media_->ownership().inFlight || !s.media_->ownership().stream ||
                !s.shieldFilter_)
                return finish();
            auto stream = s.media_->ownership().stream;
            s.shieldFilter_->forRunning(s.media_->capturedDisplayID(), [stream, finish, logTo](
                                                                 std::optional<std::vector<uint32_t>> excluded) {
                if (!excluded) return finish();
                stream->updateExcludedWindows(std::move(*excluded), [finish, logTo](std::optional<Error> error) {
                    if (error) {
                        const std::string line = "privacy shield: capture filter update failed " + std::to_string(error->code);
                        if (logTo) logTo(line);
                        else log(line);
                    }
                    finish();
                });
            });
        },
        finish);
}

}  // namespace velkora
