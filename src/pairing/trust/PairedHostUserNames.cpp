#include "pairing/trust/PairedHostUserNames.h"

#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>
#include <unicode/utf8.h>

#include <map>
#include <nlohmann/json.hpp>
#include <vector>

#include "foundation/text/Graphemes.h"

namespace velkora {

namespace {

constexpr const char* kShowUserNameKey = "pairedDevices.showUserName";
constexpr const char* kUserNamesKey = "pairedMacUserNames";
constexpr int32_t kMaxCharacters = 64;

bool isNewline(UChar32 c) { return (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029; }

// Non-characters, and code points that Unicode 3.2 had not assigned.
bool isIllegal(UChar32 c) {
    if (U_IS_UNICODE_NONCHAR(c)) return true;
    UVersionInfo age;
    u_charAge(c, age);
    if (age[0] == 0 && age[1] == 0 && age[2] == 0 && age[3] == 0) return true;  // unassigned today
    return age[0] > 3 || (age[0] == 3 && age[1] > 2);
}

bool isDropped(UChar32 c) {
    int8_t type = u_charType(c);
    if (type == U_CONTROL_CHAR || type == U_FORMAT_CHAR) return true;
    if (isNewline(c)) return true;
    if (c >= 0xE000 && c <= 0xF8FF) return true;
    return isIllegal(c);
}

bool isTrimmed(UChar32 c) { return c == 0x09 || u_charType(c) == U_SPACE_SEPARATOR; }

std::map<std::string, std::string> storedNames(const UserDefaults& defaults) {
    std::map<std::string, std::string> names;
    auto value = defaults.value(kUserNamesKey);
    if (!value || !value->is_object()) return names;
    for (auto& [peer, name] : value->items()) {
        if (!name.is_string()) return {};  // not a text-to-text dictionary: counts as empty
        names[peer] = name.get<std::string>();
    }
    return names;
}

}  // namespace

std::optional<std::string> sanitizePairedHostUserName(const std::optional<std::string>& name) {
    if (!name) return std::nullopt;
    const auto* bytes = reinterpret_cast<const uint8_t*>(name->data());
    const int32_t length = int32_t(name->size());

    std::vector<UChar32> kept;
    for (int32_t i = 0; i < length;) {
        UChar32 c;
        U8_NEXT(bytes, i, length, c);
        if (c < 0) continue;  // ill-formed UTF-8 is dropped with the rest of the illegal input
        if (!isDropped(c)) kept.push_back(c);
    }
    size_t begin = 0, end = kept.size();
    while (begin < end && isTrimmed(kept[begin])) ++begin;
    while (end > begin && isTrimmed(kept[end - 1])) --end;
    if (begin == end) return std::nullopt;

    std::string out;
    for (size_t k = begin; k < end; ++k) {
        char units[U8_MAX_LENGTH];
        int32_t n = 0;
        U8_APPEND_UNSAFE(units, n, kept[k]);
        out.append(units, size_t(n));
    }
    return firstGraphemes(out, kMaxCharacters);
}

std::optional<std::string> pairedDevicesShowUserName(const UserDefaults& defaults,
                                                     const std::optional<std::string>& name) {
    auto setting = defaults.value(kShowUserNameKey);
    if (setting && setting->is_boolean() && !setting->get<bool>()) return std::nullopt;
    return sanitizePairedHostUserName(name);
}

void rememberPairedHostUserName(const std::optional<std::string>& name, const std::optional<std::string>& peerID,
                               UserDefaults& defaults) {
    if (!peerID || peerID->empty()) return;
    auto names = storedNames(defaults);
    auto sanitized = sanitizePairedHostUserName(name);
    auto it = names.find(*peerID);
    std::optional<std::string> stored = it == names.end() ? std::nullopt : std::optional<std::string>(it->second);
    if (stored == sanitized) return;
    if (sanitized) names[*peerID] = *sanitized;
    else names.erase(*peerID);
    nlohmann::json object = nlohmann::json::object();
    for (auto& [peer, text] : names) object[peer] = text;
    defaults.set(kUserNamesKey, object);
}

}  // namespace velkora
