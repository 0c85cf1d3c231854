/*
 * Holds one logind inhibitor descriptor and treats owning it as sleep being off; the mutex guards
 * that descriptor, with -1 meaning none is held.
 */
#include "power/ClosedLidHold.h"

#include <unistd.h>

#include "platform/linux/logind/LogindSleepInhibitors.h"

namespace velkora {

LogindClosedLidHold::~LogindClosedLidHold() {
    if (fd_ >= 0) ::close(fd_);
}

std::optional<bool> LogindClosedLidHold::readSleepDisabled() {
    {
        // Released before the machine's setting is read, so a slow read there doesn't block
        // setSleepDisabled().
        std::lock_guard guard(lock_);
        if (fd_ >= 0) return true;
    }
    return machine_ ? machine_->readSleepDisabled() : std::optional<bool>(false);
}

SleepDisabledWriting::Result LogindClosedLidHold::setSleepDisabled(bool disabled) {
    std::lock_guard guard(lock_);
    if (!disabled) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
        return {Result::Outcome::succeeded, ""};
    }
    // Taking a second descriptor would overwrite the first and leave it open, with sleep still
    // blocked after a release.
    if (fd_ >= 0) return {Result::Outcome::succeeded, ""};
    auto held = takeLogindInhibitor(kWhat, "Staying awake with the lid closed for this computer's devices", busAddress_);
    if (!held) return {Result::Outcome::failed, held.error().message};
    fd_ = held.value();
    return {Result::Outcome::succeeded, ""};
}

}  // namespace velkora
