#include "devices/paired/KnownDeviceCleanup.h"

#include <locale.h>
#include <wctype.h>

#include <algorithm>
#include <map>
#include <set>

#include "foundation/text/TextTrim.h"
#include "foundation/text/Utf8Text.h"

namespace velkora::KnownDeviceCleanup {

namespace {

// Unicode letter cases come from the C.UTF-8 character tables, whatever the program's locale.
locale_t unicodeTables() {
    static const locale_t tables = newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t(0));
    return tables;
}

char32_t lower(char32_t code) {
    if (locale_t tables = unicodeTables()) return char32_t(towlower_l(wint_t(code), tables));
    return code >= 'A' && code <= 'Z' ? code + ('a' - 'A') : code;
}

}  // namespace

std::string groupingName(const std::string& name) {
    // Lower-case every character (a byte that is not UTF-8 stays as it is), then drop the white space at
    // both ends.
    std::string folded;
    for (size_t at = 0; at < name.size();) {
        const auto point = utf8CodePointAt(name, at);
        if (!point) {
            folded += name[at++];
            continue;
        }
        appendUtf8(folded, lower(point->code));
        at += point->length;
    }
    return trimmed(folded);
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
