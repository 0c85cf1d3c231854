#include "platform/MacPrivacyGate.h"

namespace velkora {

MacPrivacyGate& MacPrivacyGate::shared() {
    static MacPrivacyGate gate(makeSystemScreenPrivacyReader()->current());
    return gate;
}

MacScreenPrivacy MacPrivacyGate::value() const {
    std::lock_guard lock(mutex_);
    return value_;
}

uint64_t MacPrivacyGate::episode() const {
    std::lock_guard lock(mutex_);
    return episode_;
}

bool MacPrivacyGate::set(MacScreenPrivacy value) {
    std::lock_guard lock(mutex_);
    if (value == value_) return false;
    value_ = value;
    if (value != MacScreenPrivacy::unlocked) ++episode_;
    return true;
}

}  // namespace velkora
