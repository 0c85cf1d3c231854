/*
 * Copies the entries that pass the hidden and kind filters, sorts the copy ascending with one
 * comparison for the chosen key, and turns it round for descending order. Sorting by kind compares
 * the names shown to a person, so rewording a name also moves its entries. One table pairs sort
 * keys with their stored texts and serves the lookups in both directions.
 */
#include "receiver/files/RemoteFilesOrder.h"

#include <algorithm>
#include <limits>

#include "workspace/client/text/LocalizedText.h"

namespace velkora {
namespace {

// -1, 0 or 1 as `a` orders before, with or after `b` for a person.
int personNameOrder(const std::string& a, const std::string& b) { return localizedCaseInsensitiveOrder(a, b, true); }

bool passesKindFilter(RemoteFileKindFilter filter, const RemoteFileEntry& entry) {
    using Filter = RemoteFileKindFilter;
    switch (filter) {
    case Filter::all: return true;
    // Tests the directory flag, not the folder kind, so a directory of another kind passes too; an
    // app passes only `all`.
    case Filter::folders: return entry.isDirectory && entry.kind != RemoteFileKind::app;
    case Filter::images: return entry.kind == RemoteFileKind::image;
    case Filter::movies: return entry.kind == RemoteFileKind::video;
    case Filter::audio: return entry.kind == RemoteFileKind::audio;
    case Filter::documents:
        return entry.kind == RemoteFileKind::pdf || entry.kind == RemoteFileKind::text || entry.kind == RemoteFileKind::document;
    case Filter::archives: return entry.kind == RemoteFileKind::archive;
    }
    return true;
}

bool sortsBefore(RemoteFileSort sort, const RemoteFileEntry& a, const RemoteFileEntry& b) {
    const bool byName = personNameOrder(a.name, b.name) < 0;
    switch (sort) {
    case RemoteFileSort::name: return byName;
    case RemoteFileSort::date: {
        // An entry without a date counts as the lowest double, so it comes first ascending and
        // last descending.
        const double lowest = std::numeric_limits<double>::lowest();
        const double da = a.modified.value_or(lowest), db = b.modified.value_or(lowest);
        return da == db ? byName : da < db;
    }
    case RemoteFileSort::size: {
        // Directories count as -1 whatever size they carry, and an unknown size as 0. Ascending, a
        // folder (-1) precedes an empty file (0), then one of 10 bytes; folders tie and go by
        // name.
        const int64_t sa = a.isDirectory ? -1 : a.size.value_or(0), sb = b.isDirectory ? -1 : b.size.value_or(0);
        return sa == sb ? byName : sa < sb;
    }
    case RemoteFileSort::kind: {
        const int order = personNameOrder(remoteFileKindName(a.kind), remoteFileKindName(b.kind));
        return order == 0 ? byName : order < 0;
    }
    }
    return byName;
}

// These texts are matched exactly; after a change here, a setting stored under the old text yields
// nullopt.
constexpr std::pair<std::string_view, RemoteFileSort> kSortTexts[] = {
    {"name", RemoteFileSort::name},
    {"date", RemoteFileSort::date},
    {"size", RemoteFileSort::size},
    {"kind", RemoteFileSort::kind},
};

}  // namespace

std::string remoteFileKindName(RemoteFileKind kind) {
    switch (kind) {
    case RemoteFileKind::folder: return "Folder";
    case RemoteFileKind::app: return "Application";
    case RemoteFileKind::image: return "Image";
    case RemoteFileKind::video: return "Movie";
    case RemoteFileKind::audio: return "Audio";
    case RemoteFileKind::pdf: return "PDF Document";
    case RemoteFileKind::archive: return "Archive";
    case RemoteFileKind::text: return "Text";
    case RemoteFileKind::document: return "Document";
    case RemoteFileKind::file: return "File";
    }
    return "File";
}

std::string_view remoteFileSortText(RemoteFileSort sort) {
    for (const auto& [text, key] : kSortTexts)
        if (key == sort) return text;
    return {};
}

std::optional<RemoteFileSort> remoteFileSortFromText(std::string_view text) {
    for (const auto& [name, key] : kSortTexts)
        if (name == text) return key;
    return std::nullopt;
}

std::vector<RemoteFileEntry> orderedRemoteEntries(const std::vector<RemoteFileEntry>& entries, const RemoteFileOrder& order) {
    std::vector<RemoteFileEntry> shown;
    for (const auto& entry : entries)
        if ((order.showHidden || !entry.hidden) && passesKindFilter(order.kindFilter, entry)) shown.push_back(entry);
    std::stable_sort(shown.begin(), shown.end(),
                     [sort = order.sort](const RemoteFileEntry& a, const RemoteFileEntry& b) { return sortsBefore(sort, a, b); });
    // Reversing afterwards keeps the comparison strict, as std::stable_sort requires; negating
    // `sortsBefore` instead would make equal entries each precede the other.
    if (!order.ascending) std::reverse(shown.begin(), shown.end());
    return shown;
}

}  // namespace velkora
