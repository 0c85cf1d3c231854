#pragma once
// While the privacy shield covers this computer's screens, a small process of the program stands guard.
// It watches the program through a pidfd; should the program die while covering (killed, crashed), it
// puts a black cover of its own over the whole screen at once and locks the login session through
// logind. Lifting the shield ends it. After the program's death its cover stays until the session reads
// locked (the lock screen has taken over), until the program, started again, covers the screens itself
// (it rewrites the covers' record, and its covers are then seen on the screen; 15 s at most) or lifts the
// covers (it removes the record), or until its X display goes.
// Without an X display it only locks.
#include <sys/types.h>

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/Result.h"

namespace velkora {

// The option that makes the program's executable run as the guard.
inline constexpr const char* kPrivacyShieldGuardOption = "--privacy-shield-guard";
// What the guard says to the program once it watches it.
inline constexpr std::string_view kPrivacyShieldGuardStanding = "standing\n";

class PrivacyShieldGuard {
public:
    // Starts `program` (this program's executable) as the guard of this process, which keeps the covers'
    // record at `coverRecord`.
    static Result<std::unique_ptr<PrivacyShieldGuard>> start(const std::filesystem::path& program,
                                                             const std::filesystem::path& coverRecord);
    // Lifts the guard: it is told so and ends by itself (reaped at the next start).
    ~PrivacyShieldGuard();
    PrivacyShieldGuard(const PrivacyShieldGuard&) = delete;
    PrivacyShieldGuard& operator=(const PrivacyShieldGuard&) = delete;

    pid_t pid() const { return pid_; }

    // What the guard said, read without waiting: `standing` once it watches this process (until then a
    // death of this process would leave the screens shown), `ended` when its channel closed before it said
    // so (it did not start), else `notYet`. The channel reads readable when there is something to read.
    enum class Word { notYet, standing, ended };
    Word readWord();
    int wordChannel() const { return control_; }

private:
    PrivacyShieldGuard(pid_t pid, int control) : pid_(pid), control_(control) {}
    pid_t pid_;
    int control_;  // the program's end of the guard's standard input, a socket both ways
    std::string heard_;
};

// The guard's own run, in the process `start` made (standard input: the program's word, and the guard's
// "standing" once it watches; descriptor 3: the program's pidfd), with the arguments after the guard's
// option. Its exit status.
int runPrivacyShieldGuard(const std::vector<std::string>& arguments);

}  // namespace velkora
