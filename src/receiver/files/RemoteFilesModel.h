#pragma once
// The receiver's model of the connected sender's shared files: the access the sender grants this
// computer, the roots it shares, the folder listing and search results, the transient notice, and the
// requests that keep them current. It follows every "files" message the sender sends; nothing in the
// receiver opens a browser on it yet, so a listing or search starts only when a front end sets `open`,
// changes the location or types a query. It owns the transfer queue, the export folder that gathers saved
// downloads, and the cache of shown previews; the order of the shown entries is plain functions it calls.
// Main actor only, with everything it owns; its timers hold it weakly.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/Executor.h"
#include "receiver/files/RemoteExportFolder.h"
#include "receiver/files/RemoteFileStream.h"
#include "workspace/client/messages/RemoteFilesReply.h"
#include "receiver/files/RemoteFilesOrder.h"
#include "receiver/files/RemotePreviewCache.h"
#include "workspace/pictures/PictureDecoding.h"
#include "receiver/files/RemoteTransferQueue.h"

namespace velkora {

class UserDefaults;

class RemoteFilesModel {
public:
    static constexpr int64_t kMaxRequestID = 1'000'000'000;
    static constexpr size_t kMaxResults = 400;
    static constexpr Duration kListTimeout = std::chrono::seconds(20);
    static constexpr Duration kSearchDelay = std::chrono::milliseconds(350);
    static constexpr size_t kMaxThumbnails = 240;
    static constexpr size_t kMaxCachedPreviews = 12;
    static constexpr size_t kMaxThumbsPerRequest = 48;
    static constexpr size_t kMaxFavorites = 40;
    // The longer side of a decoded preview and of a decoded thumbnail, in pixels.
    static constexpr int kPreviewPixels = 1600;
    static constexpr int kThumbnailPixels = 256;

    enum class Access : uint8_t { unknown, off, asking, denied, noFolders, ready, revoked };
    using Sort = RemoteFileSort;
    using KindFilter = RemoteFileKindFilter;
    enum class Style : uint8_t { list, grid };
    // Where the browser stands: a folder below a root, or (no root) the list of roots.
    struct Location {
        std::optional<std::string> root;
        std::vector<std::string> path;
        bool operator==(const Location&) const = default;
    };
    // Downloaded files handed to the front end: the top-level items and the folder holding them.
    using Export = RemoteExportedFiles;
    // What the preview of one item shows: the sender's text, its picture decoded, or why there is none.
    using PreviewContent = RemotePreviewContent;
    struct Preview {
        RemoteFileEntry entry;
        std::string root;
        std::vector<std::string> path;
        PreviewContent content;
        bool operator==(const Preview&) const = default;
        // root + "/" + path joined with "/"; also the key of the preview cache.
        std::string id() const;
    };
    // A folder of the sender a person marked, stored per sender under "files.favorites." + its key as a
    // JSON array of {"root": text, "path": [text], "name": text}.
    struct Favorite {
        std::string root;
        std::vector<std::string> path;
        std::string name;
        bool operator==(const Favorite&) const = default;
    };
    struct Notice {
        enum class Kind : uint8_t { opened, text, trashed, needs, needsControl, openFailed, hostRefused };
        Kind kind = Kind::text;
        std::string text;
        int count = 0;
        std::vector<std::string> tokens;
        bool operator==(const Notice&) const = default;
    };
    // What a front end shows.
    struct State {
        bool available = false;
        bool isOpen = false;
        Access access = Access::unknown;
        std::vector<RemoteFileRootItem> roots;
        Location location;
        std::vector<RemoteFileEntry> entries;
        bool loading = false;
        std::optional<std::string> folderError;
        bool truncated = false;
        std::string query;
        std::vector<RemoteFileEntry> results;
        bool searching = false;
        bool searchComplete = true;
        std::optional<Notice> notice;
        std::optional<Preview> preview;
        // Decoded thumbnails by thumbnail key (root + "/" + folder path + "/" + name), at most 240.
        std::map<std::string, SharedPicture> thumbnails;
        std::set<std::string> unthumbable;  // keys whose answer carried no picture
        std::vector<Favorite> favorites;
        std::optional<RemoteFilesGrant> grant;
        bool showHidden = false;
        std::optional<Export> exported;  // the last finished export
        // `entries` as shown: hidden ones dropped unless shown, filtered by kind, sorted.
        std::vector<RemoteFileEntry> visibleEntries;
        Style style = Style::list;
        Sort sort = Sort::name;
        bool ascending = true;
        KindFilter kindFilter = KindFilter::all;
        bool selecting = false;
        std::set<std::string> selection;  // entry identities
    };

    // `staging` is the private folder downloads are kept in; it is emptied now.
    RemoteFilesModel(Scheduler& main, std::string staging);
    ~RemoteFilesModel();
    RemoteFilesModel(const RemoteFilesModel&) = delete;
    RemoteFilesModel& operator=(const RemoteFilesModel&) = delete;

    // Hands one control message to the connection; true when it was handed over. Installed by the owner.
    std::function<bool(const nlohmann::ordered_json&)> send = [](const nlohmann::ordered_json&) { return false; };
    // Called after every change of `state()`.
    std::function<void()> changed = [] {};
    // The key of the connected sender, under which its favourites are stored. Installed by the owner.
    std::function<std::optional<std::string>()> hostKey = [] { return std::nullopt; };
    // The program's log ("files: " lines of transfers and exports).
    std::function<void(std::string_view line)> log;

    const State& state() const { return state_; }
    // The whole-file transfers; a front end adds them.
    RemoteTransferQueue& transfers() { return transfers_; }
    const RemoteTransferQueue& transfers() const { return transfers_; }

    // One decoded "files" message from the sender.
    void handleReply(const RemoteFilesReply& reply);
    // The connection ended, or the sender no longer offers files: everything tied to it is cleared.
    void handleDisconnect();
    void setAvailable(bool available);

    // A front end's browsing.
    void setOpen(bool open);
    void goTo(Location location);
    void setQuery(const std::string& query);
    // Lists the current folder again.
    void refresh();
    // Remembers the item a front end asked the sender to open, for the notice its answer brings.
    void willOpen(const std::string& name);
    void showNotice(Notice notice);
    // Shows the preview of an entry of `root` at `path` (its folders and name): a cached one at once,
    // otherwise loading while the sender is asked for it (`max` pixels at most on its longer side).
    void showPreview(const RemoteFileEntry& entry, const std::string& root, const std::vector<std::string>& path,
                     std::optional<int> max = std::nullopt);
    void closePreview();
    // Asks for the thumbnails of the named items of the current folder that are neither stored nor known to
    // have none; a new request replaces the one before, whose answers the sender no longer sends.
    void requestThumbnails(const std::vector<std::string>& names, std::optional<int> size = std::nullopt);
    // Replaces `favorites` with those stored for the connected sender (none without its key).
    void loadFavorites();
    // The thumbnail key of `name` in the folder `path` of `root`.
    static std::string thumbnailKey(const std::string& root, const std::vector<std::string>& path, const std::string& name);
    // Downloads the files named (root and path of each) for saving, and once every one has settled gathers
    // those that arrived in one export folder; returns the batch's id.
    std::string exportFiles(const std::vector<std::pair<std::string, std::vector<std::string>>>& files, bool share = false);
    // Reads the stored presentation, sort key and direction ("files.style", "files.sort",
    // "files.ascending") and keeps the store for the sort key and direction a front end sets later.
    void useSettings(UserDefaults& defaults);
    void setSort(Sort sort);
    void setAscending(bool ascending);
    void setShowHidden(bool show);
    void setKindFilter(KindFilter filter);
    void setSelecting(bool selecting);
    void setSelection(std::set<std::string> selection);
    // A kind's name as a person reads it.
    static std::string kindName(RemoteFileKind kind);
    // A stream over a file the sender opened (its "download" reply's handle and size), read by ranges.
    RemoteFileStream& openStream(int64_t x, int64_t size, std::optional<std::string> uti = std::nullopt);
    // Fails every open stream and tells the sender to close its handles.
    void closeStreams();
    // Lists the current folder 0.4 s after the last call.
    void scheduleRefresh();

    // The next request identifier: 1 … 1,000,000,000, then 1 again.
    int64_t issueRequestID();
    // The envelope of every request: "type", "op" and "req" over `payload`, then handed to `send`.
    bool sendRequest(const std::string& op, nlohmann::ordered_json payload, int64_t req);

private:
    void applyAccessError(const std::string& error);
    void applyState(const RemoteFilesReply& reply);
    void applyList(const RemoteFilesReply& reply);
    void applySearch(const RemoteFilesReply& reply);
    void applyOpen(const RemoteFilesReply& reply);
    void applyPreview(const RemoteFilesReply& reply);
    void applyThumb(const RemoteFilesReply& reply);
    void clearPictures();
    void expireList(int64_t req);
    void runSearch(const std::string& query);
    void sendSearch(const std::string& query, const std::string& root, const std::vector<std::string>& path);
    void clearSearch();
    void announce();
    void recomputeVisibleEntries();
    void transferSettled(const RemoteTransferItem& item);
    void remoteChanged(const std::string& root, const std::vector<std::string>& path);

    Scheduler& main_;
    std::shared_ptr<RemoteFilesModel*> self_;  // what the timers hold weakly
    State state_;
    std::vector<Location> back_;
    int64_t req_ = 0;
    std::optional<int64_t> listReq_;
    std::optional<int64_t> searchReq_;
    std::optional<int64_t> previewReq_;
    std::set<std::string> wantedThumbs_;
    std::vector<std::string> thumbOrder_;  // stored thumbnails, oldest first
    RemotePreviewCache previewCache_{kMaxCachedPreviews};
    std::vector<std::string> pendingSearchRoots_;
    std::string searchText_;  // the query as searched: trimmed, at most 100 characters
    std::string pendingOpenName_;
    Timer searchTask_;
    Timer noticeTask_;
    Timer refreshTask_;
    std::map<int64_t, std::unique_ptr<RemoteFileStream>> streams_;
    UserDefaults* settings_ = nullptr;
    RemoteTransferQueue transfers_;
    // What the export folder tells the model: a finished batch becomes `exported`, or a notice when
    // nothing could be copied.
    class ExportLink final : public RemoteExportFolder::Link {
    public:
        explicit ExportLink(RemoteFilesModel& model) : model_(model) {}
        void exportFinished(std::optional<RemoteExportedFiles> exported) override;
        void exportLog(std::string_view line) override;

    private:
        RemoteFilesModel& model_;
    };
    ExportLink exportLink_{*this};
    RemoteExportFolder exports_;  // after the queue whose downloads it gathers
};

}  // namespace velkora
