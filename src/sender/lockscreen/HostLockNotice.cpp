#include "sender/lockscreen/HostLockNotice.h"

#include <cmath>
#include <nlohmann/json.hpp>

#include "foundation/text/Graphemes.h"

namespace velkora {
namespace {

constexpr size_t kLongestOfferReason = 32;

std::string offerWireValue(const LockScreenOffer& offer) {
    switch (offer.kind) {
        case LockScreenOffer::Kind::active: return "active";
        case LockScreenOffer::Kind::available: return "available";
        case LockScreenOffer::Kind::needsControl: return "needsControl";
        case LockScreenOffer::Kind::needsFullDesktop: return "needsFullDesktop";
        case LockScreenOffer::Kind::unavailable: break;
    }
    if (!offer.reason) return "unavailable";
    return firstGraphemes(*offer.reason, kLongestOfferReason);
}

}  // namespace

nlohmann::ordered_json encodeHostLockNotice(ScreenPrivacy state, const LockScreenOffer& offer,
                                           std::optional<int64_t> view) {
    nlohmann::ordered_json message;
    message["type"] = "macLockState";
    message["state"] = rawValue(state);
    message["remoteUnlock"] = offer.kind != LockScreenOffer::Kind::unavailable;
    if (state == ScreenPrivacy::unlocked) return message;
    message["lockScreen"] = offerWireValue(offer);
    if (offer.kind == LockScreenOffer::Kind::active && view && *view > 0) message["lockScreenView"] = *view;
    return message;
}

nlohmann::ordered_json makeLockScreenInputRefusedMessage(int64_t count, int64_t clicks, std::string_view reason) {
    nlohmann::ordered_json message;
    message["type"] = "lockScreenInputRefused";
    message["count"] = count;
    message["clicks"] = clicks;
    message["reason"] = reason;
    return message;
}

std::optional<int64_t> readPositiveInt(const nlohmann::json& value) {
    if (value.is_number_unsigned()) {
        auto v = value.get<uint64_t>();
        if (v > 0 && v <= uint64_t(INT64_MAX)) return int64_t(v);
        return std::nullopt;
    }
    if (value.is_number_integer()) {
        auto v = value.get<int64_t>();
        return v > 0 ? std::optional(v) : std::nullopt;
    }
    if (value.is_number_float()) {
        double v = value.get<double>();
        if (std::isfinite(v) && v >= 1 && v < 9.2e18 && std::floor(v) == v) return int64_t(v);
    }
    return std::nullopt;
}

LockScreenTag readLockScreenTag(const nlohmann::json& message) {
    LockScreenTag tag;
    if (!message.is_object()) return tag;
    tag.tagged = message.contains("lockScreen") || message.contains("lockScreenView");
    if (auto it = message.find("lockScreenView"); it != message.end()) tag.view = readPositiveInt(*it);
    return tag;
}

}  // namespace velkora
