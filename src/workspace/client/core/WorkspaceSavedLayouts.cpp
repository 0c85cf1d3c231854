/*
 * Turns the list of saved layouts into JSON and back, picks the name for a new entry and places
 * that entry in the list. The functions keep no state: they take a list and return a new value, so
 * the caller must keep and store the result. Reading is all or nothing for the entries it looks
 * at, and writing fails as a whole when one layout has no text form.
 */
#include "workspace/client/core/WorkspaceSavedLayouts.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "workspace/client/text/LocalizedText.h"
#include "workspace/layout/WorkspaceLayoutRecord.h"

namespace velkora {

namespace {

bool isTrimmed(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

}  // namespace

std::optional<nlohmann::json> WorkspaceSavedLayout::encodeList(const std::vector<WorkspaceSavedLayout>& list) {
    nlohmann::json out = nlohmann::json::array();
    for (const auto& entry : list) {
        // The record is checked through its text form, which refuses numbers that are not finite.
        auto text = WorkspaceLayoutRecord::encoded(entry.layout);
        if (!text) return std::nullopt;
        out.push_back({{"id", entry.id}, {"name", entry.name}, {"record", nlohmann::json::parse(*text)}});
    }
    return out;
}

std::vector<WorkspaceSavedLayout> WorkspaceSavedLayout::decodeList(const std::optional<nlohmann::json>& value) {
    if (!value || !value->is_array()) return {};
    std::vector<WorkspaceSavedLayout> out;
    for (const auto& element : *value) {
        // The cap is tested before the element is looked at, so a ninth entry that does not read
        // is harmless, while a bad one among the first 8 empties the whole list.
        if (out.size() == kMaxCount) break;
        if (!element.is_object()) return {};
        auto id = element.find("id");
        auto name = element.find("name");
        auto record = element.find("record");
        if (id == element.end() || !id->is_string() || name == element.end() || !name->is_string() ||
            record == element.end() || !record->is_object())
            return {};
        auto layout = WorkspaceLayoutRecord::read(*record);
        if (!layout) return {};
        out.push_back({id->get<std::string>(), name->get<std::string>(), std::move(*layout)});
    }
    return out;
}

std::string WorkspaceSavedLayout::nameFor(const std::string& typed, const std::vector<WorkspaceSavedLayout>& list) {
    size_t first = 0, last = typed.size();
    while (first < last && isTrimmed(typed[first])) ++first;
    while (last > first && isTrimmed(typed[last - 1])) --last;
    std::string name;
    size_t kept = 0;
    for (const auto& character : characters(std::string_view(typed).substr(first, last - first))) {
        // The count is of characters, not bytes, so a character of several bytes is kept or
        // dropped whole.
        if (kept++ == kMaxNameLength) break;
        name += character;
    }
    if (!name.empty()) return name;
    auto taken = [&](const std::string& candidate) {
        return std::any_of(list.begin(), list.end(), [&](const auto& entry) { return entry.name == candidate; });
    };
    // Entries "Work" and "Layout 3" start the search at 3, which is taken, and give "Layout 4".
    // The loop ends because a finite list cannot hold every number.
    for (size_t n = list.size() + 1;; ++n)
        if (std::string candidate = "Layout " + std::to_string(n); !taken(candidate)) return candidate;
}

std::vector<WorkspaceSavedLayout> WorkspaceSavedLayout::inserting(const std::vector<WorkspaceSavedLayout>& list,
                                                                  WorkspaceSavedLayout entry) {
    std::vector<WorkspaceSavedLayout> out;
    out.push_back(std::move(entry));
    // The name is read from `out.front()`, since `entry` has been moved from by now.
    for (const auto& other : list)
        if (other.name != out.front().name) out.push_back(other);
    if (out.size() > kMaxCount) out.resize(kMaxCount);
    return out;
}

}  // namespace velkora
