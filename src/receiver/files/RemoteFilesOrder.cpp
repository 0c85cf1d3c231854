// The files model's shown entries: hidden ones and other kinds filtered out, then sorted by name (as a
// person orders names: case-insensitive, numbers by value), date, size or kind, either way round.
#include <algorithm>
#include <limits>
#include <memory>
#include <string_view>

#include "foundation/UserDefaults.h"
#include "workspace/client/LocalizedText.h"
#include "receiver/files/RemoteFilesModel.h"

namespace velkora {
namespace {

// -1, 0 or 1 as `a` orders before, with or after `b` for a person.
int personNameOrder(const std::string& a, const std::string& b) { return localizedCaseInsensitiveOrder(a, b, true); }

bool passesKindFilter(RemoteFilesModel::KindFilter filter, const RemoteFileEntry& entry) {
    using Filter = RemoteFilesModel::KindFilter;
    switch (filter) {
    case Filter::all: return true;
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

bool sortsBefore(RemoteFilesModel::Sort sort, const RemoteFileEntry& a, const RemoteFileEntry& b) {
    using Sort = RemoteFilesModel::Sort;
    const bool byName = personNameOrder(a.name, b.name) < 0;
    switch (sort) {
    case Sort::name: return byName;
    case Sort::date: {
        const double lowest = std::numeric_limits<double>::lowest();
        const double da = a.modified.value_or(lowest), db = b.modified.value_or(lowest);
        return da == db ? byName : da < db;
    }
    case Sort::size: {
        const int64_t sa = a.isDirectory ? -1 : a.size.value_or(0), sb = b.isDirectory ? -1 : b.size.value_or(0);
        return sa == sb ? byName : sa < sb;
    }
    case Sort::kind: {
        const int order = personNameOrder(RemoteFilesModel::kindName(a.kind), RemoteFilesModel::kindName(b.kind));
        return order == 0 ? byName : order < 0;
    }
    }
    return byName;
}

}  // namespace

std::string RemoteFilesModel::kindName(RemoteFileKind kind) {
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

void RemoteFilesModel::recomputeVisibleEntries() {
    std::vector<RemoteFileEntry> shown;
    for (const auto& entry : state_.entries)
        if ((state_.showHidden || !entry.hidden) && passesKindFilter(state_.kindFilter, entry)) shown.push_back(entry);
    std::stable_sort(shown.begin(), shown.end(),
                     [sort = state_.sort](const RemoteFileEntry& a, const RemoteFileEntry& b) { return sortsBefore(sort, a, b); });
    if (!state_.ascending) std::reverse(shown.begin(), shown.end());
    state_.visibleEntries = std::move(shown);
    if (!state_.selection.empty()) {
        std::set<std::string> kept;
        for (const auto& entry : state_.visibleEntries)
            if (state_.selection.contains(entry.id())) kept.insert(entry.id());
        state_.selection = std::move(kept);
    }
}

constexpr std::pair<std::string_view, RemoteFilesModel::Sort> kSortNames[] = {
    {"name", RemoteFilesModel::Sort::name},
    {"date", RemoteFilesModel::Sort::date},
    {"size", RemoteFilesModel::Sort::size},
    {"kind", RemoteFilesModel::Sort::kind},
};

void RemoteFilesModel::useSettings(UserDefaults& defaults) {
    settings_ = &defaults;
    state_.style = defaults.string("files.style", "list") == "grid" ? Style::grid : Style::list;
    state_.sort = Sort::name;
    const std::string sort = defaults.string("files.sort", "name");
    for (const auto& [text, key] : kSortNames)
        if (text == sort) state_.sort = key;
    state_.ascending = defaults.boolean("files.ascending", true);
    recomputeVisibleEntries();
    announce();
}

void RemoteFilesModel::setSort(Sort sort) {
    state_.sort = sort;
    for (const auto& [text, key] : kSortNames)
        if (key == sort && settings_) settings_->setString("files.sort", std::string(text));
    recomputeVisibleEntries();
    announce();
}

void RemoteFilesModel::setAscending(bool ascending) {
    state_.ascending = ascending;
    if (settings_) settings_->setBool("files.ascending", ascending);
    recomputeVisibleEntries();
    announce();
}

void RemoteFilesModel::setShowHidden(bool show) {
    state_.showHidden = show;
    recomputeVisibleEntries();
    announce();
}

void RemoteFilesModel::setKindFilter(KindFilter filter) {
    state_.kindFilter = filter;
    recomputeVisibleEntries();
    announce();
}

void RemoteFilesModel::setSelecting(bool selecting) {
    state_.selecting = selecting;
    if (!selecting) state_.selection.clear();
    announce();
}

void RemoteFilesModel::setSelection(std::set<std::string> selection) {
    state_.selection = std::move(selection);
    announce();
}

}  // namespace velkora
