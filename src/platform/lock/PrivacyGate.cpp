#include "platform/lock/PrivacyGate.h"

namespace velkora {

PrivacyGate& PrivacyGate::shared() {
    static PrivacyGate gate(makeSystemScreenPrivacyReader()->current());
    return gate;
}

ScreenPrivacy PrivacyGate::value() const {
    std::lock_guard lock(mutex_);
    return value_;
}

uint64_t PrivacyGate::episode() const {
    std::lock_guard lock(mutex_);
    return episode_;
}

bool PrivacyGate::set(ScreenPrivacy value) {
    std::lock_guard lock(mutex_);
    if (value == value_) return false;
    value_ = value;
    if (value != ScreenPrivacy::unlocked) ++episode_;
    return true;
}

}  // namespace velkora
