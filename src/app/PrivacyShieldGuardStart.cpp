/*
 * Starts the guard process from this program's own executable and listens for its first word
 * through Qt's event loop. The caller gets an opaque handle that owns both guard and watch, or
 * null when the start fails.
 */
#include "app/PrivacyShieldGuardStart.h"

#include <QSocketNotifier>

#include <string>
#include <system_error>

#include "foundation/Log.h"
#include "power/guard/PrivacyShieldGuard.h"

namespace velkora {
namespace {

// The guard and the watch of its channel, let go of in that order's reverse.
struct WatchedGuard {
    std::unique_ptr<PrivacyShieldGuard> guard;
    std::unique_ptr<QSocketNotifier> word;
};

}  // namespace

std::shared_ptr<void> standPrivacyShieldGuard(const std::filesystem::path& coverRecord) {
    std::error_code unknown;
    // The error_code overload does not throw; a failed read leaves the path empty.
    const auto self = std::filesystem::read_symlink("/proc/self/exe", unknown);
    auto started = PrivacyShieldGuard::start(self, coverRecord);
    if (!started.ok()) {
        log("privacy shield: " + started.error().message + "; a crash would leave the screens shown");
        return nullptr;
    }
    auto watched = std::make_shared<WatchedGuard>();
    watched->guard = std::move(started).value();
    watched->word = std::make_unique<QSocketNotifier>(watched->guard->wordChannel(), QSocketNotifier::Read);
    PrivacyShieldGuard* guard = watched->guard.get();
    QSocketNotifier* word = watched->word.get();
    // The raw pointers are sound because the notifier is the connection's context and is destroyed
    // before the guard.
    QObject::connect(word, &QSocketNotifier::activated, word, [guard, word] {
        switch (guard->readWord()) {
            case PrivacyShieldGuard::Word::notYet: return;
            case PrivacyShieldGuard::Word::standing:
                log("privacy shield: guard " + std::to_string(guard->pid()) + " holds the covers should this program end");
                break;
            case PrivacyShieldGuard::Word::ended:
                log("privacy shield: the guard ended before it stood; a crash would leave the screens shown");
                break;
        }
        // Reached after either final word, so the notifier stops firing on a channel with nothing
        // more to tell.
        word->setEnabled(false);
    });
    // Dropping the last copy of this handle destroys the notifier and then the guard object.
    return watched;
}

}  // namespace velkora
