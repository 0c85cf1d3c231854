#include "platform/lock/LockScreenAdmission.h"

#include <sys/random.h>

#include <algorithm>
#include <array>

#include "foundation/text/Graphemes.h"
#include "foundation/text/Utf8Text.h"

namespace velkora {
namespace {

constexpr int64_t kLargestViewNumber = 2'147'483'647;
constexpr int64_t kFirstViewNumberBase = 1000;
constexpr uint32_t kViewNumberStartSpan = 999'000;  // the random part of the start: 0…999000
constexpr int64_t kLongestText = 128;

// Letters, digits and the punctuation a password may hold, the return, delete and space keys, and the
// keypad; no navigation, function, escape or tab keys.
bool isLockScreenKeyUsage(uint32_t usage) {
    if (usage >= 0x04 && usage <= 0x28) return true;  // keyA…keyZ, digit1…digit0, returnOrEnter
    if (usage >= 0x2D && usage <= 0x31) return true;  // minus, equal, brackets, backslash
    if (usage >= 0x33 && usage <= 0x38) return true;  // semicolon, quote, grave, comma, period, slash
    if (usage >= 0x54 && usage <= 0x63) return true;  // keypad slash … keypad period
    constexpr std::array<uint32_t, 7> single{0x2A, 0x2C, 0x64, 0x67, 0x85, 0x87, 0x89};
    return std::find(single.begin(), single.end(), usage) != single.end();
}

bool isLockScreenKeyModifier(std::string_view name) { return name == "shift" || name == "option" || name == "capsLock"; }

bool isControlOrNewline(uint32_t cp) {
    return cp < 0x20 || (cp >= 0x7F && cp <= 0x9F) || cp == 0x2028 || cp == 0x2029 || cp == 0x85;
}

uint32_t uniformBelowOrEqual(uint32_t bound) {
    const uint64_t span = uint64_t(bound) + 1;
    const uint64_t limit = (uint64_t(1) << 32) - ((uint64_t(1) << 32) % span);
    for (;;) {
        uint32_t r = 0;
        if (getrandom(&r, sizeof r, 0) != ssize_t(sizeof r)) continue;
        if (r < limit) return uint32_t(r % span);
    }
}

}  // namespace

std::string_view rawValue(LockScreenRefusalReason reason) {
    switch (reason) {
        case LockScreenRefusalReason::notAdmitted: return "notAdmitted";
        case LockScreenRefusalReason::inputOff: return "inputOff";
        case LockScreenRefusalReason::otherUser: return "otherUser";
        case LockScreenRefusalReason::notLocked: return "notLocked";
        case LockScreenRefusalReason::neverAllow: return "neverAllow";
        case LockScreenRefusalReason::turnedOff: return "turnedOff";
        case LockScreenRefusalReason::needsControl: return "needsControl";
        case LockScreenRefusalReason::controlBeforeLock: return "controlBeforeLock";
        case LockScreenRefusalReason::windowView: return "windowView";
    }
    return "notAdmitted";
}

LockScreenDecision lockScreenInputDecision(const LockScreenFacts& f) {
    using R = LockScreenRefusalReason;
    if (!f.admitted) return R::notAdmitted;
    if (!f.inputOn) return R::inputOff;
    if (!f.onConsole || f.privacy == ScreenPrivacy::switchedOut) return R::otherUser;
    if (f.privacy != ScreenPrivacy::locked) return R::notLocked;
    if (f.policy == PeerInputRequestPolicy::neverAllow) return R::neverAllow;
    if (!f.lockScreenControl) return R::turnedOff;
    if (f.inputGranted) return f.windowMode || f.extendMode ? LockScreenDecision(R::windowView) : std::nullopt;
    if (f.policy == PeerInputRequestPolicy::alwaysAllow) return R::needsControl;
    return f.handoff ? R::needsControl : R::controlBeforeLock;
}

LockScreenOffer makeLockScreenOffer(const LockScreenFacts& facts, bool sessionLive) {
    using Kind = LockScreenOffer::Kind;
    if (sessionLive) return {Kind::active, std::nullopt};
    const auto unavailable = [](LockScreenRefusalReason r) {
        return LockScreenOffer{Kind::unavailable, std::string(rawValue(r))};
    };
    LockScreenFacts f = facts;
    if (f.windowMode || f.extendMode) {
        f.handoff = f.handoff || f.inputGranted;
        f.inputGranted = f.windowMode = f.extendMode = false;
        auto decision = lockScreenInputDecision(f);
        if (!decision || *decision == LockScreenRefusalReason::needsControl) return {Kind::needsFullDesktop, std::nullopt};
        return unavailable(*decision);
    }
    auto decision = lockScreenInputDecision(f);
    if (!decision) return {Kind::available, std::nullopt};
    if (*decision == LockScreenRefusalReason::needsControl) return {Kind::needsControl, std::nullopt};
    return unavailable(*decision);
}

int64_t characterCount(std::string_view utf8) { return int64_t(graphemeCount(utf8)); }

bool lockScreenInputAllowed(const LockScreenInputEvent& input) {
    struct Rule {
        bool operator()(const LockScreenInputEvent::Button& b) const { return b.index == 0; }
        bool operator()(const LockScreenInputEvent::Key& k) const {
            return isLockScreenKeyUsage(k.usage) && std::all_of(k.modifiers.begin(), k.modifiers.end(), [](const auto& m) {
                       return isLockScreenKeyModifier(m);
                   });
        }
        bool operator()(const LockScreenInputEvent::Modifier& m) const { return m.name == "shift" || m.name == "option"; }
        bool operator()(const LockScreenInputEvent::Text& t) const {
            int64_t n = characterCount(t.text);
            if (n < 1 || n > kLongestText) return false;
            // Text that is not well-formed UTF-8 is refused whole.
            for (size_t i = 0; i < t.text.size();) {
                const auto point = utf8CodePointAt(t.text, i);
                if (!point || isControlOrNewline(point->code)) return false;
                i += point->length;
            }
            return true;
        }
        bool operator()(const LockScreenInputEvent::Motion& m) const { return m.motionClass >= 0 && m.motionClass < 3; }
    };
    return std::visit(Rule{}, input.event);
}

LockScreenPointerPhase lockScreenPointerPhase(std::string_view kind, std::optional<std::string_view> value) {
    if (!value) return LockScreenPointerPhase::other;
    const std::string_view v = *value;
    if (kind == "touch") {
        if (v == "began") return LockScreenPointerPhase::press;
        if (v == "moved") return LockScreenPointerPhase::move;
        if (v == "ended" || v == "cancelled") return LockScreenPointerPhase::release;
        return LockScreenPointerPhase::other;
    }
    if (kind == "pointer") {
        if (v == "down") return LockScreenPointerPhase::press;
        if (v == "move" || v == "moveRelative") return LockScreenPointerPhase::move;
        if (v == "up") return LockScreenPointerPhase::release;
    }
    return LockScreenPointerPhase::other;
}

LockScreenViewNumbers& LockScreenViewNumbers::shared() {
    static LockScreenViewNumbers numbers(kFirstViewNumberBase + int64_t(uniformBelowOrEqual(kViewNumberStartSpan)));
    return numbers;
}

int64_t LockScreenViewNumbers::next() {
    std::lock_guard guard(mutex_);
    last_ = last_ < kLargestViewNumber ? last_ + 1 : kFirstViewNumberBase;
    return last_;
}

}  // namespace velkora
