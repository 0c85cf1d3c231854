/*
 * Lists a shared folder, searches below one, and puts entries in the order people expect. A
 * listing resolves the requested components through the rules, opens the folder, turns each
 * allowed item into a JSON entry and sorts at the end. A search walks folders from a stack of
 * paths and returns matching paths instead of entries, bounded by visits, matches and time. Both
 * work on a copy of the rules with the home resolved once, and both drop items the rules protect.
 */
#include "files/FileListing.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/ucol.h>
#include <unicode/uloc.h>
#include <unicode/unistr.h>
#include <unistd.h>

#include <algorithm>

#include "files/FileKinds.h"
#include "files/FileOpening.h"

namespace velkora {
namespace {

struct DirCloser {
    void operator()(DIR* dir) const { closedir(dir); }
};
using DirHandle = std::unique_ptr<DIR, DirCloser>;

// Ownership passes to the DIR only when fdopendir succeeds; until then `fd` keeps the descriptor.
DirHandle folderHandle(OwnedFd fd) {
    if (!fd) return nullptr;
    DIR* dir = ::fdopendir(fd.get());
    if (dir) fd.release();
    return DirHandle(dir);
}

// The folder at the real path `path` below the root `root` (its descriptor, at the real path `base`)
// opened for reading, below that descriptor and with no link on the way: a folder swapped for a link
// after it was checked is not followed.
DirHandle openFolderBelow(int root, const std::string& base, const std::string& path) {
    const auto relative = pathBelow(base, path);
    if (!relative) return nullptr;
    return folderHandle(openBeneath(root, *relative, O_RDONLY | O_DIRECTORY | O_NOFOLLOW));
}

// Matches exactly "." and ".."; a file named "..." is an ordinary item.
bool isDotEntry(const char* name) { return name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0)); }

// The root folder is special so that "/" and "a" give "/a" and not "//a".
std::string joinedPath(const std::string& folder, std::string_view name) {
    return (folder == "/" ? std::string() : folder) + "/" + std::string(name);
}

// Names the way from `base` down to `folder`; a folder outside `base` gives an empty list.
std::vector<std::string> locationBelow(const std::string& base, const std::string& folder) {
    std::vector<std::string> pieces;
    if (folder.compare(0, base.size(), base) != 0) return pieces;
    for (auto piece : pathPieces(std::string_view(folder).substr(base.size()))) pieces.emplace_back(piece);
    return pieces;
}

// Case folding goes further than lower case: "Straße" and "STRASSE" both fold to "strasse", so a
// search for either finds the other. Query and names must both pass through here to be comparable.
icu::UnicodeString folded(std::string_view text) {
    icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), int32_t(text.size())));
    return unicode.foldCase();
}

}  // namespace

// The handle may be null, when no collator could be opened; the code using it has to check.
struct FinderOrder::Collator {
    UCollator* handle = nullptr;
};

FinderOrder::FinderOrder() : collator_(std::make_unique<Collator>()) {
    UErrorCode status = U_ZERO_ERROR;
    // The C locale reads as "en_US_POSIX", whose order is the bytes': it stands for no language, so
    // names follow the root order then.
    std::string_view locale = uloc_getDefault();
    if (locale.find("POSIX") != std::string_view::npos) locale = "";
    collator_->handle = ucol_open(std::string(locale).c_str(), &status);
    // Without a collator, sorting still works: precedes() then compares the names' bytes.
    if (U_FAILURE(status)) {
        collator_->handle = nullptr;
        return;
    }
    // Runs of digits compare as numbers, so "file2" comes before "file10".
    ucol_setAttribute(collator_->handle, UCOL_NUMERIC_COLLATION, UCOL_ON, &status);
    // Secondary strength tells accents apart but not case: "a" and "A" are equal, "a" and "á" are
    // not.
    ucol_setStrength(collator_->handle, UCOL_SECONDARY);
}

FinderOrder::~FinderOrder() {
    if (collator_->handle) ucol_close(collator_->handle);
}

// Folders come before everything else, then names decide. An entry whose "dir" is missing or not a
// boolean counts as no folder, and a missing name as empty, so odd entries do not throw.
bool FinderOrder::precedes(const nlohmann::ordered_json& a, const nlohmann::ordered_json& b) const {
    auto flag = [](const nlohmann::ordered_json& entry) {
        auto it = entry.find("dir");
        return it != entry.end() && it->is_boolean() && it->get<bool>();
    };
    auto name = [](const nlohmann::ordered_json& entry) {
        auto it = entry.find("name");
        return it != entry.end() && it->is_string() ? it->get<std::string>() : std::string();
    };
    if (flag(a) != flag(b)) return flag(a);
    const std::string left = name(a), right = name(b);
    if (!collator_->handle) return left < right;
    UErrorCode status = U_ZERO_ERROR;
    const auto order = ucol_strcollUTF8(collator_->handle, left.data(), int32_t(left.size()), right.data(),
                                        int32_t(right.size()), &status);
    return U_SUCCESS(status) ? order == UCOL_LESS : left < right;
}

// Names differing only in case compare equal; the stable sort keeps those in the order they came
// in.
void FinderOrder::sort(std::vector<nlohmann::ordered_json>& entries) const {
    std::stable_sort(entries.begin(), entries.end(),
                     [this](const auto& a, const auto& b) { return precedes(a, b); });
}

// None for a name that is not valid or a path that is protected. `name` is looked up in
// `folderFd`, while `folder` serves only to build paths, so the two must mean the same folder.
std::optional<nlohmann::ordered_json> fileEntry(const FileRules& rules, int folderFd, const std::string& folder,
                                                const std::string& name, bool showHidden,
                                                const std::optional<std::string>& base) {
    if (!FileRules::isValidName(name, showHidden)) return std::nullopt;
    const std::string path = joinedPath(folder, name);
    if (rules.isProtected(path)) return std::nullopt;
    struct statx st {};
    const bool known = statx(folderFd, name.c_str(), AT_SYMLINK_NOFOLLOW,
                             STATX_TYPE | STATX_SIZE | STATX_MTIME | STATX_BTIME, &st) == 0;
    // An item that cannot be examined still gets an entry, as a non-folder without size or times.
    // A link is not followed, so a link to a folder is no folder either.
    const bool isFolder = known && S_ISDIR(st.stx_mode);
    nlohmann::ordered_json entry;
    entry["name"] = name;
    entry["dir"] = isFolder;
    entry["kind"] = fileKind(name, isFolder);
    if (known && !isFolder && (st.stx_mask & STATX_SIZE)) entry["size"] = int64_t(st.stx_size);
    if (known && (st.stx_mask & STATX_MTIME)) entry["mod"] = int64_t(st.stx_mtime.tv_sec);
    if (known && (st.stx_mask & STATX_BTIME)) entry["made"] = int64_t(st.stx_btime.tv_sec);
    if (name.front() == '.') entry["hidden"] = true;
    // Links get no "ro". ENOENT means the item vanished since statx, which says nothing about
    // permission.
    if (known && !S_ISLNK(st.stx_mode) && ::faccessat(folderFd, name.c_str(), W_OK, AT_SYMLINK_NOFOLLOW) != 0 &&
        errno != ENOENT)
        entry["ro"] = true;
    // The container is resolved first because `folder` may lead through links, while `base` is
    // compared as a prefix of the real path.
    if (base) {
        const std::string container = FileRules::realPath(folder).value_or(folder);
        entry["in"] = locationBelow(*base, container);
    }
    return entry;
}

// Gives a listing, or an error word: "notFound" when the folder or root does not resolve,
// "permission" when it cannot be opened.
std::variant<FolderListing, std::string_view> listFolder(const FileRules& given, const std::string& root,
                                                         const std::vector<std::string>& components,
                                                         bool showHidden, const FinderOrder& order) {
    const FileRules rules = given.withHomeResolved();
    const auto folder = rules.resolve(root, components, showHidden);
    if (!folder) return std::string_view("notFound");
    auto opened = openInsideRoot(rules, *folder, root, showHidden, false, O_RDONLY | O_DIRECTORY);
    DirHandle dir = opened ? folderHandle(std::move(opened->fd)) : nullptr;
    if (!dir) return std::string_view("permission");
    const int fd = dirfd(dir.get());
    // Items are read as the folder yields them; past the 2,000th entry they are only counted.
    FolderListing listing;
    // Built from the names as requested, not from the resolved folder, so each item is checked and
    // described under the path it was asked for.
    std::string asListed = root;
    for (const auto& component : components) asListed = joinedPath(asListed, component);
    const auto base = FileRules::realPath(root);
    if (!base) return std::string_view("notFound");
    // An item is one component more than the folder.
    const bool itemsTooDeep = components.size() >= 64;
    size_t items = 0;
    while (const dirent* item = ::readdir(dir.get())) {
        if (isDotEntry(item->d_name) || (!showHidden && item->d_name[0] == '.')) continue;
        ++items;
        // Continues instead of stopping, so that `items` goes on counting and `truncated` can be
        // told afterwards.
        if (listing.entries.size() >= kMostListedEntries || itemsTooDeep) continue;
        if (!FileRules::isValidName(item->d_name, showHidden)) continue;
        if (!rules.resolveBelow(*base, joinedPath(asListed, item->d_name), showHidden)) continue;
        if (auto entry = fileEntry(rules, fd, asListed, item->d_name, showHidden))
            listing.entries.push_back(std::move(*entry));
    }
    listing.truncated = items > kMostListedEntries;
    // Sorting follows the limit: a truncated listing holds the entries the folder yielded first,
    // not the first ones in sorted order.
    order.sort(listing.entries);
    return listing;
}

// Trims ASCII white space and refuses a query that is then empty or longer than 100 characters.
std::optional<std::string> searchQuery(const std::string& text) {
    const char* space = " \t\n\r\v\f";
    const size_t first = text.find_first_not_of(space);
    if (first == std::string::npos) return std::nullopt;
    std::string trimmed = text.substr(first, text.find_last_not_of(space) - first + 1);
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> characters(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status)) return std::nullopt;
    icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(trimmed);
    characters->setText(unicode);
    int count = 0;
    // Each step of the iterator is one character as a reader sees it, so "e" with a combining
    // accent counts once although it is two code points. The 101st character refuses the query.
    for (int32_t at = characters->next(); at != icu::BreakIterator::DONE; at = characters->next())
        if (++count > 100) return std::nullopt;
    return trimmed;
}

SearchMatches walkSearch(const FileRules& given, const SearchWalk& walk) {
    const FileRules rules = given.withHomeResolved();
    SearchMatches result;
    const auto deadline = std::chrono::steady_clock::now() + walk.timeLimit;
    const icu::UnicodeString query = folded(walk.query);
    // The closing slash keeps "/srv/share2" from passing as below "/srv/share".
    const std::string basePrefix = walk.base == "/" ? "/" : walk.base + "/";
    const auto root = openRootFolder(walk.base);
    // The root must still open at the very path the walk was given; otherwise nothing is searched.
    if (!root || root->second != walk.base) return result;
    // Holds paths, not open folders, so one listing is open at a time however deep the tree is.
    // The last folder found is read next.
    std::vector<std::string> folders{walk.folder};
    size_t visited = 0;
    while (!folders.empty()) {
        const std::string folder = std::move(folders.back());
        folders.pop_back();
        DirHandle dir = openFolderBelow(root->first.get(), walk.base, folder);
        if (!dir) continue;
        const int fd = dirfd(dir.get());
        while (const dirent* item = ::readdir(dir.get())) {
            if (isDotEntry(item->d_name) || (!walk.showHidden && item->d_name[0] == '.')) continue;
            ++visited;
            // Asked once in 256 items. A stale search returns at once, with the matches so far.
            if (visited % 256 == 0 && walk.isStale && walk.isStale()) {
                result.stale = true;
                return result;
            }
            // Checked at each item before it is looked at. Reaching the match limit is thus
            // noticed only at the next item: if the last match was also the last item, the result
            // is not marked incomplete.
            if (visited > kMostSearchVisits || std::chrono::steady_clock::now() >= deadline ||
                result.paths.size() >= kMostSearchMatches) {
                result.complete = false;
                return result;
            }
            const std::string path = joinedPath(folder, item->d_name);
            // A protected folder is never pushed, so everything below it is left out too.
            if (rules.isProtected(path)) continue;
            bool isFolder = item->d_type == DT_DIR;
            // Some file systems do not tell the type while listing, and only then is a lookup
            // needed. Links are not folders in either case, so the walk cannot go round in a loop.
            if (item->d_type == DT_UNKNOWN) {
                struct stat st {};
                isFolder = ::fstatat(fd, item->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
            }
            // Pushed before the name is compared: a folder that does not match may still contain
            // matches.
            if (isFolder) folders.push_back(path);
            if (folded(item->d_name).indexOf(query) < 0) continue;
            // Resolving is left until the name matched, since few items get that far. A link whose
            // target lies outside the base is dropped here.
            const auto real = FileRules::realPath(path);
            if (!real || real->compare(0, basePrefix.size(), basePrefix) != 0) continue;
            if (!rules.resolve(walk.base, locationBelow(walk.base, *real), walk.showHidden)) continue;
            // The path as walked is returned, so a matching link appears under its own name and
            // not its target's.
            result.paths.push_back(path);
        }
    }
    return result;
}

}  // namespace velkora
