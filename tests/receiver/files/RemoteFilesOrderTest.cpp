/*
 * Checks how a list of remote entries is filtered by kind and sorted, including what happens to
 * ties and to entries without a size or date. One fixed list goes through the ordering function
 * once for each case, and the names that come out are compared.
 */
#include <gtest/gtest.h>

#include "receiver/files/RemoteFilesOrder.h"

namespace velkora {
namespace {

// Arguments left out give an entry with no size or no date, which is not the same as zero.
RemoteFileEntry entry(std::string name, RemoteFileKind kind, bool directory = false, std::optional<int64_t> size = {},
                      std::optional<double> modified = {}) {
    RemoteFileEntry made;
    made.name = std::move(name);
    made.kind = kind;
    made.isDirectory = directory;
    made.size = size;
    made.modified = modified;
    return made;
}

std::vector<std::string> namesOf(const std::vector<RemoteFileEntry>& entries) {
    std::vector<std::string> names;
    for (const auto& item : entries) names.push_back(item.name);
    return names;
}

TEST(RemoteFilesOrder, EntriesAreFilteredByKindAndTiesFallBackToTheName) {
    // Two entries named alike but for case tie on every key, so they show whether ties keep their order.
    const std::vector<RemoteFileEntry> entries = {
        entry("Tools.app", RemoteFileKind::app, true),
        entry("notes", RemoteFileKind::text, false, 10, 50),
        entry("NOTES", RemoteFileKind::text, false, 10, 50),
        entry("Report.pdf", RemoteFileKind::pdf, false, 10, 50),
        entry("song.mp3", RemoteFileKind::audio, false, 3),
        entry("Music", RemoteFileKind::folder, true, 999, 10),
        entry("clip.mov", RemoteFileKind::video, false, 40, 60),
        entry("old.zip", RemoteFileKind::archive, false, 0, 5),
    };
    using Sort = RemoteFileSort;
    using Filter = RemoteFileKindFilter;
    struct Case {
        const char* what;
        RemoteFileOrder order;
        std::vector<std::string> expected;
    };
    // By size, Music and Tools.app lead, because a directory's size does not count and 999 is
    // passed over. Then come 0, 3, the three tens by name, and 40. By date the two without one
    // lead, then 5, 10, the fifties and 60. By kind, video stands between folder and pdf, so the
    // enumerator names do not set the order. Documents take in both text and pdf.
    const Case cases[] = {
        {"names alike keep the order they came in", {Sort::name, true, Filter::documents, false},
         {"notes", "NOTES", "Report.pdf"}},
        {"descending reverses ties too", {Sort::name, false, Filter::documents, false}, {"Report.pdf", "NOTES", "notes"}},
        {"equal sizes by name; a folder's size is ignored", {Sort::size, true, Filter::all, false},
         {"Music", "Tools.app", "old.zip", "song.mp3", "notes", "NOTES", "Report.pdf", "clip.mov"}},
        {"equal dates by name", {Sort::date, true, Filter::all, false},
         {"song.mp3", "Tools.app", "old.zip", "Music", "notes", "NOTES", "Report.pdf", "clip.mov"}},
        {"kinds by the name a person reads", {Sort::kind, true, Filter::all, false},
         {"Tools.app", "old.zip", "song.mp3", "Music", "clip.mov", "Report.pdf", "notes", "NOTES"}},
        {"an application is not a folder", {Sort::name, true, Filter::folders, false}, {"Music"}},
        {"movies", {Sort::name, true, Filter::movies, false}, {"clip.mov"}},
        {"audio", {Sort::name, true, Filter::audio, false}, {"song.mp3"}},
        {"archives", {Sort::name, true, Filter::archives, false}, {"old.zip"}},
        {"images: none", {Sort::name, true, Filter::images, false}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Comparing whole lists catches a wrong order as well as an entry wrongly kept or left
        // out.
        EXPECT_EQ(namesOf(orderedRemoteEntries(entries, c.order)), c.expected);
    }
}

}  // namespace
}  // namespace velkora
