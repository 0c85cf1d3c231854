#include "devices/paired/KnownDeviceCleanup.h"

#include <locale.h>
#include <wctype.h>

#include <algorithm>
#include <map>
#include <set>

namespace velkora::KnownDeviceCleanup {

namespace {

// Unicode letter cases and spaces come from the C.UTF-8 character tables, whatever the program's locale.
locale_t unicodeTables() {
    static const locale_t tables = newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t(0));
    return tables;
}

// Decodes one UTF-8 character at `at`; none for a malformed sequence (its first byte is then kept as is).
std::optional<char32_t> decode(const std::string& text, size_t& at) {
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
    if (length == 0 || at + length > text.size()) return std::nullopt;
    char32_t code = length == 1 ? lead : lead & (0x7F >> length);
    for (size_t i = 1; i < length; ++i) {
        if ((byte(at + i) & 0xC0) != 0x80) return std::nullopt;
        code = (code << 6) | (byte(at + i) & 0x3F);
    }
    static constexpr char32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (code < kSmallest[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return std::nullopt;
    at += length;
    return code;
}

void encode(char32_t code, std::string& out) {
    if (code < 0x80) {
        out += char(code);
    } else if (code < 0x800) {
        out += char(0xC0 | (code >> 6));
        out += char(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += char(0xE0 | (code >> 12));
        out += char(0x80 | ((code >> 6) & 0x3F));
        out += char(0x80 | (code & 0x3F));
    } else {
        out += char(0xF0 | (code >> 18));
        out += char(0x80 | ((code >> 12) & 0x3F));
        out += char(0x80 | ((code >> 6) & 0x3F));
        out += char(0x80 | (code & 0x3F));
    }
}

bool isSpace(char32_t code) {
    if (locale_t tables = unicodeTables()) return iswspace_l(wint_t(code), tables) != 0;
    return code == ' ' || (code >= '\t' && code <= '\r');
}

char32_t lower(char32_t code) {
    if (locale_t tables = unicodeTables()) return char32_t(towlower_l(wint_t(code), tables));
    return code >= 'A' && code <= 'Z' ? code + ('a' - 'A') : code;
}

}  // namespace

std::string groupingName(const std::string& name) {
    // Lower-case every character, then drop the white space at both ends.
    std::string folded;
    size_t keptEnd = 0;
    bool started = false;
    for (size_t at = 0; at < name.size();) {
        auto code = decode(name, at);
        if (!code) {
            folded += name[at++];
            started = true;
            keptEnd = folded.size();
            continue;
        }
        if (isSpace(*code)) {
            if (started) encode(*code, folded);
            continue;
        }
        started = true;
        encode(lower(*code), folded);
        keptEnd = folded.size();
    }
    folded.resize(keptEnd);
    return folded;
}

std::vector<Entry> candidates(const std::vector<Entry>& entries) {
    std::vector<std::string> order;
    std::map<std::string, std::vector<const Entry*>> groups;
    for (const auto& entry : entries) {
        auto key = groupingName(entry.name);
        auto [it, added] = groups.try_emplace(key);
        if (added) order.push_back(key);
        it->second.push_back(&entry);
    }
    std::vector<Entry> found;
    for (const auto& key : order) {
        const auto& group = groups[key];
        if (group.size() < 2) continue;
        std::set<std::string> kept;
        for (const Entry* e : group)
            if (e->inUse) kept.insert(e->id);
        if (kept.empty()) {
            const Entry* newest = nullptr;
            for (const Entry* e : group) {
                if (!e->paired) continue;
                if (!newest || *e->paired > *newest->paired || (*e->paired == *newest->paired && e->id > newest->id)) newest = e;
            }
            if (!newest) continue;  // nothing tells which pairing is the newest: offer none
            kept.insert(newest->id);
        }
        for (const Entry* e : group)
            if (!e->inUse && !kept.contains(e->id)) found.push_back(*e);
    }
    std::stable_sort(found.begin(), found.end(), [](const Entry& a, const Entry& b) {
        if (a.name != b.name) return a.name < b.name;
        // No date counts as the earliest.
        return a.paired.has_value() < b.paired.has_value() || (a.paired && b.paired && *a.paired < *b.paired);
    });
    return found;
}

}  // namespace velkora::KnownDeviceCleanup
