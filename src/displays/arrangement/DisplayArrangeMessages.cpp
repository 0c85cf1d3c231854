/*
 * Converts display arrangement messages between JSON and their structs. A request is accepted
 * whole or not at all. A state message needs only its number and a known state; an overlong reason
 * is shortened and an unusable optional field is left out.
 */
#include "displays/arrangement/DisplayArrangeMessages.h"

#include <cmath>
#include <nlohmann/json.hpp>
#include <set>

#include "foundation/WireJSON.h"

namespace velkora {

namespace {

constexpr size_t kMaxStateCharacters = 32;

std::optional<double> number(const nlohmann::json& object, std::string_view key) {
    const auto* value = wire::member(object, key);
    if (!value || !value->is_number()) return std::nullopt;
    return value->get<double>();
}

}  // namespace

nlohmann::ordered_json DisplayArrangeStateMessage::message() const {
    // The ordered type keeps members in the order they are added, so "type" comes first.
    nlohmann::ordered_json out;
    out["type"] = "displayArrangeState";
    out["req"] = req;
    out["state"] = rawValue(state);
    if (reason) out["reason"] = *reason;
    if (revertIn) out["revertIn"] = *revertIn;
    return out;
}

std::optional<DisplayID> readDisplayID(const nlohmann::json& value) {
    if (!value.is_number()) return std::nullopt;
    // Unsigned comes first because is_number_integer is true for it as well, and a value above the
    // signed 64-bit range would not survive the read as int64_t.
    if (value.is_number_unsigned()) {
        const uint64_t u = value.get<uint64_t>();
        return u <= 4294967295ULL ? std::optional<DisplayID>(DisplayID(u)) : std::nullopt;
    }
    if (value.is_number_integer()) {
        const int64_t i = value.get<int64_t>();
        return i >= 0 && i <= 4294967295LL ? std::optional<DisplayID>(DisplayID(i)) : std::nullopt;
    }
    const double d = value.get<double>();
    // Whole numbers written as fractions pass, so 5.0 gives 5 and 5.5 gives none. The range must
    // be checked before the cast, as converting a double that doesn't fit is undefined.
    if (!std::isfinite(d) || d < 0 || d > 4294967295.0 || d != std::trunc(d)) return std::nullopt;
    return DisplayID(d);
}

std::optional<DisplayArrangeRequestMessage> parseArrangeRequest(const nlohmann::json& message) {
    auto req = wire::readInteger(message, "req");
    const auto* origins = wire::member(message, "origins");
    const auto* base = wire::member(message, "base");
    if (!req || !origins || !origins->is_array() || !base || !base->is_array()) return std::nullopt;
    // Both lists are measured before either is walked, which bounds the work for one message.
    if (origins->size() > DisplayArrangeRequestMessage::kMaxEntries ||
        base->size() > DisplayArrangeRequestMessage::kMaxEntries)
        return std::nullopt;

    DisplayArrangeRequestMessage request;
    request.req = *req;
    for (const auto& entry : *origins) {
        const auto* idValue = wire::member(entry, "id");
        auto id = idValue ? readDisplayID(*idValue) : std::nullopt;
        auto x = number(entry, "x");
        auto y = number(entry, "y");
        // A repeated display refuses the request instead of letting the later position replace the
        // earlier one.
        if (!id || !x || !y || request.origins.count(*id)) return std::nullopt;
        request.origins[*id] = {*x, *y};
    }
    // The base is a list that keeps its order, so duplicates need a set of their own; the origins
    // map finds them by key.
    std::set<DisplayID> seen;
    for (const auto& entry : *base) {
        const auto* idValue = wire::member(entry, "id");
        auto id = idValue ? readDisplayID(*idValue) : std::nullopt;
        auto x = number(entry, "x");
        auto y = number(entry, "y");
        auto w = number(entry, "w");
        auto h = number(entry, "h");
        if (!id || !x || !y || !w || !h || !seen.insert(*id).second) return std::nullopt;
        // A display must have a finite position and a size above zero in both directions.
        if (!std::isfinite(*x) || !std::isfinite(*y) || !std::isfinite(*w) || !std::isfinite(*h) || *w <= 0 || *h <= 0)
            return std::nullopt;
        request.base.push_back({*id, {*x, *y, *w, *h}});
    }
    return request;
}

std::optional<DisplayArrangeStateMessage> decodeArrangementState(const nlohmann::json& message) {
    auto req = wire::readInteger(message, "req");
    auto state = wire::readString(message, "state");
    if (!req || !state) return std::nullopt;
    // An unknown state refuses the message, whereas the fields below can't.
    auto known = enumFromRaw<DisplayArrangeState>(wire::prefixCharacters(*state, kMaxStateCharacters));
    if (!known) return std::nullopt;
    DisplayArrangeStateMessage decoded{*req, *known, std::nullopt, std::nullopt};
    if (auto reason = wire::readString(message, "reason"))
        decoded.reason = wire::prefixCharacters(*reason, kMaxStateCharacters);
    // Values from 1 to 60 are kept; with 0 or 61 the message still decodes, without the field.
    if (auto revertIn = wire::readInteger(message, "revertIn"); revertIn && *revertIn >= 1 && *revertIn <= 60)
        decoded.revertIn = revertIn;
    return decoded;
}

}  // namespace velkora
