/*
 * Scores what a person typed against window titles, app names and bundle IDs, and builds the
 * picker's two lists from the scores. Both sides are normalized and split into user-perceived
 * characters before any comparison, so lengths and positions count those and not bytes. The search
 * first merges the two app lists into one candidate per bundle ID, then either lists a short
 * selection for an empty query or ranks by score. No state is kept between calls.
 */
#include "workspace/client/catalog/WorkspacePickerSearch.h"

#include <algorithm>
#include <map>
#include <set>

#include "workspace/client/text/LocalizedText.h"

namespace velkora::WorkspacePickerSearch {
namespace {

using Characters = std::vector<std::string>;

constexpr size_t kShortListApps = 12;
constexpr size_t kMatchedApps = 40;
constexpr int kRunningBonus = 15;

bool startsWith(const Characters& text, const Characters& prefix, size_t at = 0) {
    // The length test comes first, so the comparison never reads past the end of the text.
    return text.size() >= at + prefix.size() && std::equal(prefix.begin(), prefix.end(), text.begin() + long(at));
}

// The runs of letters and numbers of a text.
std::vector<Characters> words(const Characters& text) {
    std::vector<Characters> out;
    Characters word;
    for (const auto& character : text) {
        if (isLetterOrNumber(character)) {
            word.push_back(character);
        } else if (!word.empty()) {
            out.push_back(std::move(word));
            word.clear();
        }
    }
    if (!word.empty()) out.push_back(std::move(word));
    return out;
}

// The query's characters other than spaces found in the text in order, each after the last: the score of
// what was passed over, or 0 when one is missing.
int subsequenceScore(const Characters& query, const Characters& text) {
    size_t at = 0, skipped = 0, found = 0;
    for (const auto& character : query) {
        if (character == " ") continue;
        auto match = std::find(text.begin() + long(at), text.end(), character);
        if (match == text.end()) return 0;
        const size_t index = size_t(match - text.begin());
        // Each gap between two matches adds to the penalty. The query "abc" in "axbxc" passes over
        // two characters and scores 300 - 16 = 284; from 38 passed over the floor of 1 applies, so
        // a found match stays distinct from none.
        skipped += index - at;
        at = index + 1;
        ++found;
    }
    if (found < 2) return 0;
    return int(std::max<int64_t>(300 - 8 * int64_t(skipped), 1));
}

bool nameOrder(const std::string& a, const std::string& b) { return localizedCaseInsensitiveOrder(a, b) < 0; }

}  // namespace

// Gathers characters into a piece and adds it when white space ends it, so runs of white space
// shrink to one space and both ends are trimmed. A text of white space alone gives an empty
// result, which the callers treat as nothing typed.
std::string normalized(const std::string& text) {
    std::string out;
    std::string piece;
    for (const auto& character : characters(foldedForSearch(text))) {
        if (!isWhiteSpace(character)) {
            piece += character;
            continue;
        }
        if (piece.empty()) continue;
        if (!out.empty()) out += ' ';
        out += piece;
        piece.clear();
    }
    if (!piece.empty()) out += (out.empty() ? "" : " ") + piece;
    return out;
}

// Tries the kinds of match from strongest to weakest and returns the first that fits.
int matchScore(const std::string& query, const std::string& text) {
    const Characters q = characters(normalized(query)), t = characters(normalized(text));
    if (q.empty() || t.empty()) return 0;
    if (q == t) return 1000;
    // The surplus length lowers a score so that closer texts win: "mail" gives 897 for "mailbox"
    // and 797 for "my mail". The cap of 99 keeps a start match above 800 and a word match above
    // 700, so the kinds never overlap.
    const int extra = int(std::min<size_t>(t.size() > q.size() ? t.size() - q.size() : 0, 99));
    if (startsWith(t, q)) return 900 - extra;
    const auto textWords = words(t);
    // Words hold no spaces, so a query of several words cannot match here and goes on to the tests
    // below.
    if (std::any_of(textWords.begin(), textWords.end(), [&](const Characters& word) { return startsWith(word, q); }))
        return 800 - extra;
    if (q.size() >= 2) {
        Characters initials;
        // Each word has at least one character, so taking its front is valid. "gs" matches "grid
        // sheet" this way.
        for (const auto& word : textWords) initials.push_back(word.front());
        if (startsWith(initials, q)) return 700;
    }
    // Position 0 has already failed above, so the best score here is 599; "ail" in "mail" gets it.
    for (size_t at = 0; at + q.size() <= t.size(); ++at)
        if (startsWith(t, q, at)) return 600 - int(std::min<size_t>(at, 99));
    if (q.size() >= 3) return subsequenceScore(q, t);
    return 0;
}

std::vector<CatalogWindowItem> rankWindows(const std::string& query, const std::vector<CatalogWindowItem>& windows) {
    if (normalized(query).empty()) return windows;
    // The pointers refer to the caller's list, which outlives them; a window is copied only once
    // its place is known.
    std::vector<std::pair<int, const CatalogWindowItem*>> scored;
    for (const auto& window : windows) {
        // The integer division can bring a weak app match to nothing: a score of 1 becomes 0 and
        // the window is left out.
        const int score = std::max(matchScore(query, window.title), matchScore(query, window.app) * 9 / 10);
        if (score >= 1) scored.emplace_back(score, &window);
    }
    std::stable_sort(scored.begin(), scored.end(), [](const auto& a, const auto& b) {
        if (a.first != b.first) return a.first > b.first;
        return nameOrder(a.second->title, b.second->title);
    });
    std::vector<CatalogWindowItem> ranked;
    for (const auto& [score, window] : scored) ranked.push_back(*window);
    return ranked;
}

Result search(const std::string& query, const std::vector<CatalogWindowItem>& windows,
              const std::vector<CatalogAppItem>& runningApps, const std::vector<SenderAppItem>& apps) {
    // An app with a window in the catalog is listed by its windows, never as an app to open.
    std::set<std::string> withWindows;
    for (const auto& window : windows) withWindows.insert(window.bundleID);
    // One candidate per bundle ID, in the order they first came.
    std::vector<AppToOpen> candidates;
    std::map<std::string, size_t> indexOf;
    auto put = [&](AppToOpen app) -> AppToOpen& {
        // The index offered is the place a new candidate would take; for a known bundle ID the
        // stored index is used instead. The reference returned holds only until the next call,
        // since adding may move the vector.
        auto [at, added] = indexOf.emplace(app.bundleID, candidates.size());
        if (added) candidates.push_back(std::move(app));
        return candidates[at->second];
    };
    for (const auto& app : apps) {
        if (app.bundleID.empty() || withWindows.count(app.bundleID)) continue;
        // A later entry of the same app replaces an earlier one; the list's running flag is not read.
        put({app.bundleID, "", false, std::nullopt}) = {app.bundleID, app.name.empty() ? app.bundleID : app.name, false, app.lastUsed,
                                                        app.fileManager};
    }
    for (const auto& app : runningApps) {
        if (app.bundleID.empty() || withWindows.count(app.bundleID)) continue;
        // A candidate already taken from the app list keeps its name and last use and only gains
        // the running flag.
        put({app.bundleID, app.name.empty() ? app.bundleID : app.name, false, std::nullopt}).running = true;
    }

    Result result;
    if (normalized(query).empty()) {
        // The file manager is always at hand, as the first of the apps, running or not.
        std::vector<AppToOpen> first, running, recent;
        for (const auto& app : candidates) {
            // An app that is neither the file manager nor running nor ever used enters no group.
            if (app.fileManager) first.push_back(app);
            else if (app.running) running.push_back(app);
            else if (app.lastUsed) recent.push_back(app);
        }
        std::stable_sort(running.begin(), running.end(), [](const AppToOpen& a, const AppToOpen& b) { return nameOrder(a.name, b.name); });
        std::stable_sort(recent.begin(), recent.end(), [](const AppToOpen& a, const AppToOpen& b) { return *a.lastUsed > *b.lastUsed; });
        result.apps = std::move(first);
        result.apps.insert(result.apps.end(), running.begin(), running.end());
        result.apps.insert(result.apps.end(), recent.begin(), recent.end());
        if (result.apps.size() > kShortListApps) result.apps.resize(kShortListApps);
        // The comparison is with all candidates, so apps in no group count as more, as do those
        // cut off at the limit.
        result.more = result.apps.size() < candidates.size();
        result.windows = windows;
        return result;
    }
    std::vector<std::pair<int, AppToOpen>> scored;
    for (auto& app : candidates) {
        int score = std::max(matchScore(query, app.name), matchScore(query, app.bundleID) * 6 / 10);
        // Tested before the bonus is added, or each running app would match any query.
        if (score == 0) continue;
        // The bonus can outweigh a slightly better name: a running app at 890 reaches 905 and
        // passes one at 899 that is not running.
        if (app.running) score += kRunningBonus;
        scored.emplace_back(score, std::move(app));
    }
    std::stable_sort(scored.begin(), scored.end(), [](const auto& a, const auto& b) {
        if (a.first != b.first) return a.first > b.first;
        return nameOrder(a.second.name, b.second.name);
    });
    result.more = scored.size() > kMatchedApps;
    for (size_t i = 0; i < scored.size() && i < kMatchedApps; ++i) result.apps.push_back(std::move(scored[i].second));
    result.windows = rankWindows(query, windows);
    return result;
}

}  // namespace velkora::WorkspacePickerSearch
