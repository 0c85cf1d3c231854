#pragma once
// What one sender session shares with its components: the screen's privacy state, the login console,
// the settings, the owner's status callbacks, the session's queue and whether the privacy shield asks
// for the password right now.
#include <functional>
#include <memory>

namespace velkora {

class LoginSessionConsole;
class PrivacyGate;
class Scheduler;
struct SenderStatusSink;
class UserDefaults;

struct SessionCollaborators {
    PrivacyGate& privacyGate;
    LoginSessionConsole& console;
    UserDefaults& defaults;
    std::shared_ptr<SenderStatusSink> statusSink;  // its callbacks run on the main actor
    std::shared_ptr<Scheduler> queue;
    std::function<bool()> ownerCheckInProgress;     // empty: never
};

}  // namespace velkora
