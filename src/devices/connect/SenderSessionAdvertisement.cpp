#include "devices/connect/SenderSessionAdvertisement.h"

#include <openssl/sha.h>

#include <cctype>
#include <cstdio>
#include <vector>

namespace velkora {
namespace {

constexpr char kHostGroupLabel[] = "radevirozez.hostgroup.v1|";

// The code point starting at `at` and its length in bytes (a broken sequence counts as one byte).
std::pair<char32_t, size_t> codePointAt(const std::string& text, size_t at) {
    const auto lead = static_cast<unsigned char>(text[at]);
    size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 1;
    if (at + length > text.size()) return {lead, 1};
    char32_t value = length == 1 ? lead : lead & (0x7F >> length);
    for (size_t i = 1; i < length; ++i) {
        const auto next = static_cast<unsigned char>(text[at + i]);
        if ((next & 0xC0) != 0x80) return {lead, 1};
        value = (value << 6) | (next & 0x3F);
    }
    return {value, length};
}

// Code points that belong to the character before them: combining marks, variation selectors, emoji
// modifiers and tags, and whatever follows a zero-width joiner.
bool extendsPrevious(char32_t c) {
    return (c >= 0x0300 && c <= 0x036F) || (c >= 0x1AB0 && c <= 0x1AFF) || (c >= 0x1DC0 && c <= 0x1DFF) ||
           (c >= 0x20D0 && c <= 0x20FF) || (c >= 0xFE20 && c <= 0xFE2F) || (c >= 0xFE00 && c <= 0xFE0F) ||
           (c >= 0x1F3FB && c <= 0x1F3FF) || (c >= 0xE0020 && c <= 0xE007F) || (c >= 0xE0100 && c <= 0xE01EF) ||
           c == 0x200D;
}

// Byte offsets where the user-perceived characters of `text` start, and its size at the end.
std::vector<size_t> characterStarts(const std::string& text) {
    std::vector<size_t> starts;
    bool joined = false;
    for (size_t at = 0; at < text.size();) {
        auto [c, length] = codePointAt(text, at);
        if (starts.empty() || (!extendsPrevious(c) && !joined)) starts.push_back(at);
        joined = c == 0x200D;
        at += length;
    }
    starts.push_back(text.size());
    return starts;
}

std::string firstCharacters(const std::string& text, size_t count) {
    auto starts = characterStarts(text);
    return count + 1 >= starts.size() ? text : text.substr(0, starts[count]);
}

size_t characterCount(const std::string& text) { return characterStarts(text).size() - 1; }

std::string trimmed(const std::string& text) {
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; };
    size_t begin = 0, end = text.size();
    while (begin < end && blank(text[begin])) ++begin;
    while (end > begin && blank(text[end - 1])) --end;
    return text.substr(begin, end - begin);
}

}  // namespace

std::optional<std::string> SenderSessionAdvertisement::hostGroupID(const std::string& hostIdentity) {
    std::string identity = trimmed(hostIdentity);
    if (identity.empty()) return std::nullopt;
    for (char& c : identity) c = char(std::tolower(static_cast<unsigned char>(c)));
    const std::string input = kHostGroupLabel + identity;
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(input.data()), input.size(), digest);
    std::string hex;
    char pair[3];
    for (int i = 0; i < 8; ++i) {
        std::snprintf(pair, sizeof pair, "%02x", digest[i]);
        hex += pair;
    }
    return hex;
}

std::optional<SenderSessionAdvertisement> SenderSessionAdvertisement::make(const std::string& hostName,
                                                                           const std::optional<std::string>& hostIdentity,
                                                                           const std::optional<std::string>& label,
                                                                           LoginSessionAvailability availability) {
    if (!label) return std::nullopt;
    std::string sessionLabel = trimmed(*label);
    if (sessionLabel.empty() || !hostIdentity) return std::nullopt;
    auto group = hostGroupID(*hostIdentity);
    if (!group) return std::nullopt;
    std::string name = trimmed(hostName);
    if (name.empty()) name = "Mac";
    return SenderSessionAdvertisement{*group, firstCharacters(name, 63), firstCharacters(sessionLabel, 32), availability};
}

std::map<std::string, std::string> SenderSessionAdvertisement::txtRecord() const {
    return {{"hg", hostGroup},
            {"hn", hostName},
            {"sl", sessionLabel},
            {"ss", availability == LoginSessionAvailability::switchedOut ? "i" : "a"}};
}

std::string SenderSessionAdvertisement::serviceName(const std::string& base, const std::string& label) {
    std::string name = base + " \u2014 " + label;
    auto starts = characterStarts(name);
    size_t last = starts.size() - 1;  // index of the end
    while (name.size() >= 64 && last > 0) name.resize(starts[--last]);
    return name;
}

std::optional<SenderSessionAdvertisement> SenderSessionAdvertisement::parse(const std::map<std::string, std::string>& txt) {
    const auto group = txt.find("hg");
    if (group == txt.end() || group->second.size() != 16) return std::nullopt;
    for (char c : group->second)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return std::nullopt;
    const auto host = txt.find("hn");
    if (host == txt.end()) return std::nullopt;
    std::string hostName = trimmed(host->second);
    if (hostName.empty() || characterCount(hostName) > 63) return std::nullopt;
    const auto label = txt.find("sl");
    if (label == txt.end() || characterCount(label->second) > 32) return std::nullopt;
    std::string sessionLabel = trimmed(label->second);
    if (sessionLabel.empty()) return std::nullopt;
    const auto state = txt.find("ss");
    const auto availability = state != txt.end() && state->second == "i" ? LoginSessionAvailability::switchedOut
                                                                         : LoginSessionAvailability::available;
    return SenderSessionAdvertisement{group->second, std::move(hostName), firstCharacters(sessionLabel, 32), availability};
}

}  // namespace velkora
