#pragma once
// The window picker's search: from what a person typed, the sender's windows that match (best first),
// the applications that can be opened (those with no window in the catalog, best first, at most 40) and
// whether more matched than are listed. With nothing typed it lists every window as the catalog has them
// and a short list of apps: the sender's file manager, then the running ones by name, then the recently
// used ones, 12 at most. Text is
// compared folded (case, accents and width ignored) and counted in user-perceived characters. Pure.
#include <optional>
#include <string>
#include <vector>

#include "workspace/client/catalog/CatalogItems.h"

namespace velkora::WorkspacePickerSearch {

struct AppToOpen {
    std::string bundleID;
    std::string name;  // the app's name, else its bundle ID
    bool running = false;
    std::optional<double> lastUsed;  // seconds since 1970
    bool fileManager = false;        // the sender's desktop opens folders with it
    bool operator==(const AppToOpen&) const = default;
};

struct Result {
    std::vector<CatalogWindowItem> windows;
    std::vector<AppToOpen> apps;
    bool more = false;
    bool operator==(const Result&) const = default;
};

Result search(const std::string& query, const std::vector<CatalogWindowItem>& windows,
              const std::vector<CatalogAppItem>& runningApps, const std::vector<SenderAppItem>& apps);

// How well `text` matches `query`: 0 for no match, else 1 to 1000 (the whole text, its start, a word's
// start, the words' initials, anywhere in it, then its characters in order).
int matchScore(const std::string& query, const std::string& text);
// The comparison form of a text: folded, lower case, its words joined by single spaces.
std::string normalized(const std::string& text);
// The matching windows by their title (or, nine tenths as strong, their app's name), best first.
std::vector<CatalogWindowItem> rankWindows(const std::string& query, const std::vector<CatalogWindowItem>& windows);

}  // namespace velkora::WorkspacePickerSearch
