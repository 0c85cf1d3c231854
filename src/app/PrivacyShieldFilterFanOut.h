#pragma once
// Carries a change of the privacy shield's windows to every sender session: the capture listing is
// refreshed, each live session's running capture gets its new filter, and the caller hears when all
// of them are done. Before an owner check it also has every session let go of the input it holds. On the
// main actor.
#include <functional>
#include <memory>
#include <vector>

namespace velkora {

class SenderSession;
class ShareableContent;

class PrivacyShieldFilterFanOut {
public:
    // `content` is the program's listing, or nothing before any session made it.
    explicit PrivacyShieldFilterFanOut(std::function<std::shared_ptr<ShareableContent>()> content)
        : content_(std::move(content)) {}

    void add(std::weak_ptr<SenderSession> session);
    // `done` runs once, on any thread, after every live session finished its update.
    void update(std::function<void()> done);
    // Every live session lets go of the keys and buttons it holds down on this computer.
    void releaseHeldInput();

private:
    std::function<std::shared_ptr<ShareableContent>()> content_;
    std::vector<std::weak_ptr<SenderSession>> sessions_;
};

}  // namespace velkora
