#include "receiver/files/RemoteFilesModel.h"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "foundation/text/TextTrim.h"
#include "foundation/UserDefaults.h"

namespace velkora {
namespace {

Duration noticeTime(RemoteFilesModel::Notice::Kind kind) {
    using Kind = RemoteFilesModel::Notice::Kind;
    switch (kind) {
    case Kind::text: return std::chrono::seconds(4);
    case Kind::trashed:
    case Kind::needs: return std::chrono::seconds(6);
    default: return std::chrono::seconds(3);
    }
}

std::string joinedFilesPath(const std::vector<std::string>& path) {
    std::string joined;
    for (size_t i = 0; i < path.size(); ++i) {
        if (i) joined += '/';
        joined += path[i];
    }
    return joined;
}

// A stored favourites list, or none when it is not an array of complete favourites.
std::optional<std::vector<RemoteFilesModel::Favorite>> decodeFavoriteList(const nlohmann::json& stored) {
    if (!stored.is_array()) return std::nullopt;
    std::vector<RemoteFilesModel::Favorite> favorites;
    for (const auto& item : stored) {
        if (!item.is_object()) return std::nullopt;
        const auto root = item.find("root");
        const auto path = item.find("path");
        const auto name = item.find("name");
        if (root == item.end() || !root->is_string() || name == item.end() || !name->is_string() ||
            path == item.end() || !path->is_array())
            return std::nullopt;
        RemoteFilesModel::Favorite favorite{root->get<std::string>(), {}, name->get<std::string>()};
        for (const auto& component : *path) {
            if (!component.is_string()) return std::nullopt;
            favorite.path.push_back(component.get<std::string>());
        }
        if (favorites.size() < RemoteFilesModel::kMaxFavorites) favorites.push_back(std::move(favorite));
    }
    return favorites;
}

}  // namespace

RemoteFilesModel::RemoteFilesModel(Scheduler& main, std::string staging)
    : main_(main),
      self_(std::make_shared<RemoteFilesModel*>(this)),
      transfers_(main, staging),
      exports_(transfers_, std::move(staging), exportLink_) {
    transfers_.nextRequestID = [this] { return issueRequestID(); };
    transfers_.send = [this](const std::string& op, nlohmann::ordered_json payload, int64_t req) {
        return sendRequest(op, std::move(payload), req);
    };
    transfers_.onSettled = [this](const RemoteTransferItem& item) { transferSettled(item); };
    transfers_.onRemoteChange = [this](const std::string& root, const std::vector<std::string>& path) {
        remoteChanged(root, path);
    };
    transfers_.log = [this](std::string_view line) {
        if (log) log(line);
    };
    transfers_.removeStagingFolder();
}

RemoteFilesModel::~RemoteFilesModel() {
    if (refreshTask_) refreshTask_->cancel();
    if (searchTask_) searchTask_->cancel();
    if (noticeTask_) noticeTask_->cancel();
}

void RemoteFilesModel::announce() {
    if (changed) changed();
}

int64_t RemoteFilesModel::issueRequestID() {
    req_ = req_ >= kMaxRequestID ? 1 : req_ + 1;
    return req_;
}

bool RemoteFilesModel::sendRequest(const std::string& op, nlohmann::ordered_json payload, int64_t req) {
    nlohmann::ordered_json message{{"type", "filesRequest"}, {"op", op}, {"req", req}};
    for (auto& [key, value] : payload.items())
        if (key != "type" && key != "op" && key != "req") message[key] = std::move(value);
    return send && send(message);
}

void RemoteFilesModel::setAvailable(bool available) {
    state_.available = available;
    announce();
}

void RemoteFilesModel::setOpen(bool open) {
    state_.isOpen = open;
    if (open) refresh();
    announce();
}

void RemoteFilesModel::goTo(Location location) {
    if (location == state_.location) return;
    back_.push_back(state_.location);
    state_.location = std::move(location);
    refresh();
    announce();
}

void RemoteFilesModel::willOpen(const std::string& name) { pendingOpenName_ = name; }

void RemoteFilesModel::refresh() {
    if (state_.access != Access::ready) return;
    if (!state_.location.root) {
        state_.entries.clear();
        recomputeVisibleEntries();
        state_.loading = false;
        state_.folderError.reset();
        state_.truncated = false;
        return announce();
    }
    state_.loading = true;
    state_.folderError.reset();
    const int64_t req = issueRequestID();
    listReq_ = req;
    nlohmann::ordered_json payload{{"root", *state_.location.root}, {"path", state_.location.path}};
    if (sendRequest("list", std::move(payload), req)) {
        expireList(req);
    } else {
        state_.loading = false;
        state_.folderError = "disconnected";
    }
    announce();
}

void RemoteFilesModel::expireList(int64_t req) {
    main_.schedule(kListTimeout, [weak = std::weak_ptr<RemoteFilesModel*>(self_), req] {
        const auto alive = weak.lock();
        if (!alive) return;
        RemoteFilesModel& model = **alive;
        if (model.listReq_ != req || !model.state_.loading) return;
        model.state_.loading = false;
        model.listReq_.reset();
        if (!model.state_.entries.empty()) {
            model.showNotice({Notice::Kind::text, "The other computer didn't answer. Choose Refresh to try again.", 0, {}});
        } else {
            model.state_.folderError = "timeout";
        }
        model.announce();
    });
}

void RemoteFilesModel::showNotice(Notice notice) {
    const auto time = noticeTime(notice.kind);
    state_.notice = std::move(notice);
    if (noticeTask_) noticeTask_->cancel();
    noticeTask_ = main_.schedule(time, [weak = std::weak_ptr<RemoteFilesModel*>(self_)] {
        if (const auto alive = weak.lock()) {
            (*alive)->state_.notice.reset();
            (*alive)->announce();
        }
    });
    announce();
}

void RemoteFilesModel::setQuery(const std::string& query) {
    if (query == state_.query) return;
    state_.query = query;
    if (searchTask_) searchTask_->cancel();
    searchTask_.reset();
    const std::string trimmed = velkora::trimmed(query);
    if (trimmed.empty()) {
        clearSearch();
        return announce();
    }
    state_.searching = true;
    searchTask_ = main_.schedule(kSearchDelay, [weak = std::weak_ptr<RemoteFilesModel*>(self_),
                                                text = cutToCharacters(trimmed, 100)] {
        if (const auto alive = weak.lock()) (*alive)->runSearch(text);
    });
    announce();
}

void RemoteFilesModel::clearSearch() {
    state_.results.clear();
    state_.searching = false;
    state_.searchComplete = true;
    searchReq_.reset();
    pendingSearchRoots_.clear();
}

void RemoteFilesModel::runSearch(const std::string& query) {
    if (state_.access != Access::ready) {
        state_.searching = false;
        return announce();
    }
    state_.results.clear();
    state_.searchComplete = true;
    searchText_ = query;
    if (state_.location.root) {
        pendingSearchRoots_.clear();
        sendSearch(query, *state_.location.root, state_.location.path);
    } else {
        pendingSearchRoots_.clear();
        for (const auto& root : state_.roots) pendingSearchRoots_.push_back(root.id);
        if (pendingSearchRoots_.empty()) {
            state_.searching = false;
        } else {
            const std::string first = pendingSearchRoots_.front();
            pendingSearchRoots_.erase(pendingSearchRoots_.begin());
            sendSearch(query, first, {});
        }
    }
    announce();
}

void RemoteFilesModel::sendSearch(const std::string& query, const std::string& root, const std::vector<std::string>& path) {
    const int64_t req = issueRequestID();
    searchReq_ = req;
    sendRequest("search", {{"root", root}, {"path", path}, {"q", query}}, req);
}

void RemoteFilesModel::handleReply(const RemoteFilesReply& reply) {
    const bool accessError = reply.error && (*reply.error == "off" || *reply.error == "asking" ||
                                             *reply.error == "denied" || *reply.error == "revoked");
    if (accessError) applyAccessError(*reply.error);
    if ((reply.op == "data" || reply.op == "read") && reply.x) {
        if (const auto stream = streams_.find(*reply.x); stream != streams_.end()) {
            stream->second->receive(reply);
            return announce();
        }
    }
    if (transfers_.handle(reply)) return announce();
    if (accessError) {
        if (state_.preview && state_.preview->content.kind == PreviewContent::Kind::loading)
            state_.preview->content = {PreviewContent::Kind::failed, {}, *reply.error, false};
        return announce();
    }
    if (reply.op == "state") applyState(reply);
    else if (reply.op == "list") applyList(reply);
    else if (reply.op == "search") applySearch(reply);
    else if (reply.op == "open") applyOpen(reply);
    else if (reply.op == "preview") applyPreview(reply);
    else if (reply.op == "thumb") applyThumb(reply);
    else return;
    announce();
}

void RemoteFilesModel::applyAccessError(const std::string& error) {
    if (error == "off") state_.access = Access::off;
    else if (error == "denied") state_.access = Access::denied;
    else if (error == "revoked") state_.access = Access::revoked;
    else state_.access = Access::asking;
    state_.loading = false;
    state_.searching = false;
    if (error != "asking") {
        state_.grant.reset();
        transfers_.failAll(error);
    }
}

void RemoteFilesModel::applyState(const RemoteFilesReply& reply) {
    if (reply.state != "ready") {
        state_.grant.reset();
        const std::string state = reply.state.value_or("");
        if (state == "off") state_.access = Access::off;
        else if (state == "denied") state_.access = Access::denied;
        else if (state == "revoked") {
            state_.access = Access::revoked;
            transfers_.failAll("revoked");
            closeStreams();
            state_.selecting = false;
            state_.selection.clear();
        } else if (state == "noFolders") {
            state_.access = Access::noFolders;
            state_.roots.clear();
        } else state_.access = Access::asking;
        return;
    }
    const Access before = state_.access;
    state_.access = Access::ready;
    state_.grant = reply.grant.value_or(RemoteFilesGrant{false, false, {"browse", "download"}, false});
    if (!state_.grant->hidden) {
        state_.showHidden = false;
        recomputeVisibleEntries();
    }
    state_.roots = reply.roots;
    loadFavorites();
    if (const auto& root = state_.location.root) {
        const bool shared = std::any_of(state_.roots.begin(), state_.roots.end(),
                                        [&](const RemoteFileRootItem& item) { return item.id == *root; });
        if (!shared) {
            state_.location = {};
            back_.clear();
        }
    }
    // A first "ready" from a sender sharing one folder opens that folder.
    if (!state_.location.root && state_.roots.size() == 1 && back_.empty() && before != Access::ready)
        state_.location = {state_.roots.front().id, {}};
    if (state_.isOpen) {
        refresh();
        if (!state_.query.empty()) {
            const std::string trimmed = velkora::trimmed(state_.query);
            if (!trimmed.empty()) runSearch(cutToCharacters(trimmed, 100));
        }
    }
}

void RemoteFilesModel::applyList(const RemoteFilesReply& reply) {
    if (reply.req && reply.req != listReq_) return;
    state_.loading = false;
    if (!state_.location.root || (reply.root && reply.root != state_.location.root)) return;
    if (reply.ok) {
        if (reply.path != state_.location.path) return;
        state_.entries = reply.entries;
        recomputeVisibleEntries();
        state_.truncated = reply.truncated;
        state_.folderError.reset();
    } else {
        state_.entries.clear();
        recomputeVisibleEntries();
        state_.folderError = reply.error.value_or("notFound");
    }
}

void RemoteFilesModel::applySearch(const RemoteFilesReply& reply) {
    if (reply.req != searchReq_) return;
    if (reply.ok) {
        const size_t room = state_.results.size() < kMaxResults ? kMaxResults - state_.results.size() : 0;
        const size_t taken = std::min(room, reply.entries.size());
        state_.results.insert(state_.results.end(), reply.entries.begin(), reply.entries.begin() + long(taken));
        if (!reply.complete) state_.searchComplete = false;
    }
    const std::string trimmed = velkora::trimmed(state_.query);
    if (!pendingSearchRoots_.empty() && !trimmed.empty()) {
        const std::string next = pendingSearchRoots_.front();
        pendingSearchRoots_.erase(pendingSearchRoots_.begin());
        sendSearch(cutToCharacters(trimmed, 100), next, {});
    } else {
        state_.searching = false;
    }
}

void RemoteFilesModel::applyOpen(const RemoteFilesReply& reply) {
    if (reply.ok) return showNotice({Notice::Kind::opened, pendingOpenName_, 0, {}});
    showNotice({reply.error == "control" ? Notice::Kind::needsControl : Notice::Kind::openFailed, {}, 0, {}});
}

void RemoteFilesModel::handleDisconnect() {
    state_.isOpen = false;
    state_.access = Access::unknown;
    state_.roots.clear();
    state_.location = {};
    back_.clear();
    state_.entries.clear();
    recomputeVisibleEntries();
    state_.loading = false;
    state_.folderError.reset();
    state_.truncated = false;
    if (searchTask_) searchTask_->cancel();
    searchTask_.reset();
    state_.query.clear();
    clearSearch();
    if (noticeTask_) noticeTask_->cancel();
    clearPictures();
    state_.notice.reset();
    listReq_.reset();
    state_.grant.reset();
    state_.selecting = false;
    state_.selection.clear();
    closeStreams();
    transfers_.failAll("disconnected");
    transfers_.discardViewDownloads();
    announce();
}

RemoteFileStream& RemoteFilesModel::openStream(int64_t x, int64_t size, std::optional<std::string> uti) {
    auto stream = std::make_unique<RemoteFileStream>(
        x, size, std::move(uti),
        [this](const std::string& op, nlohmann::ordered_json payload, int64_t req) {
            return sendRequest(op, std::move(payload), req);
        },
        [this] { return issueRequestID(); });
    auto& made = *stream;
    streams_[x] = std::move(stream);
    return made;
}

void RemoteFilesModel::closeStreams() {
    auto taken = std::move(streams_);
    streams_.clear();
    for (auto& [x, stream] : taken) stream->close();
}

std::string RemoteFilesModel::exportFiles(const std::vector<std::pair<std::string, std::vector<std::string>>>& files,
                                          bool share) {
    return exports_.start(files, share);
}

void RemoteFilesModel::ExportLink::exportFinished(std::optional<RemoteExportedFiles> exported) {
    if (exported) model_.state_.exported = std::move(*exported);
    else model_.showNotice({Notice::Kind::text, "Nothing could be copied from the other computer.", 0, {}});
    model_.announce();
}

void RemoteFilesModel::ExportLink::exportLog(std::string_view line) {
    if (model_.log) model_.log(line);
}

// A settled transfer tells of a refusal, and a saved download may finish an export.
void RemoteFilesModel::transferSettled(const RemoteTransferItem& item) {
    const bool upload = item.kind == RemoteTransferItem::Kind::upload;
    if (item.state == RemoteTransferItem::State::failed && item.reason == "notAllowed")
        showNotice({Notice::Kind::needs, upload ? "upload" : "download", 0, {}});
    if (item.kind != RemoteTransferItem::Kind::save) return announce();
    if (auto exported = exports_.settled(item)) state_.exported = std::move(*exported);
    announce();
}

void RemoteFilesModel::remoteChanged(const std::string& root, const std::vector<std::string>& path) {
    if (state_.location.root == root && state_.location.path == path) scheduleRefresh();
}

void RemoteFilesModel::scheduleRefresh() {
    if (refreshTask_) refreshTask_->cancel();
    refreshTask_ = main_.schedule(std::chrono::milliseconds(400), [weak = std::weak_ptr<RemoteFilesModel*>(self_)] {
        if (const auto alive = weak.lock()) (*alive)->refresh();
    });
}

// The shown entries follow the entries, the order a person chose, and drop selected ones no longer shown.
void RemoteFilesModel::recomputeVisibleEntries() {
    state_.visibleEntries =
        orderedRemoteEntries(state_.entries, {state_.sort, state_.ascending, state_.kindFilter, state_.showHidden});
    if (!state_.selection.empty()) {
        std::set<std::string> kept;
        for (const auto& entry : state_.visibleEntries)
            if (state_.selection.contains(entry.id())) kept.insert(entry.id());
        state_.selection = std::move(kept);
    }
}

std::string RemoteFilesModel::kindName(RemoteFileKind kind) { return remoteFileKindName(kind); }

void RemoteFilesModel::useSettings(UserDefaults& defaults) {
    settings_ = &defaults;
    state_.style = defaults.string("files.style", "list") == "grid" ? Style::grid : Style::list;
    state_.sort = remoteFileSortFromText(defaults.string("files.sort", "name")).value_or(Sort::name);
    state_.ascending = defaults.boolean("files.ascending", true);
    recomputeVisibleEntries();
    announce();
}

void RemoteFilesModel::setSort(Sort sort) {
    state_.sort = sort;
    if (const auto text = remoteFileSortText(sort); settings_ && !text.empty())
        settings_->setString("files.sort", std::string(text));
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

// Pictures stay the JPEG bytes the sender sent: decoding them, with their pixel bounds, is the views' business.
std::string RemoteFilesModel::Preview::id() const { return root + "/" + joinedFilesPath(path); }

std::string RemoteFilesModel::thumbnailKey(const std::string& root, const std::vector<std::string>& path,
                                           const std::string& name) {
    return root + "/" + joinedFilesPath(path) + "/" + name;
}

void RemoteFilesModel::showPreview(const RemoteFileEntry& entry, const std::string& root,
                                   const std::vector<std::string>& path, std::optional<int> max) {
    Preview preview{entry, root, path, {}};
    if (const auto* cached = previewCache_.find(preview.id())) {
        preview.content = *cached;
        previewReq_.reset();
        state_.preview = std::move(preview);
        return announce();
    }
    const int64_t req = issueRequestID();
    previewReq_ = req;
    state_.preview = std::move(preview);
    nlohmann::ordered_json payload{{"root", root}, {"path", path}};
    if (max) payload["max"] = *max;
    if (!sendRequest("preview", std::move(payload), req)) {
        previewReq_.reset();
        state_.preview->content = {PreviewContent::Kind::failed, {}, "disconnected", false};
    }
    announce();
}

void RemoteFilesModel::closePreview() {
    state_.preview.reset();
    previewReq_.reset();
    announce();
}

void RemoteFilesModel::applyPreview(const RemoteFilesReply& reply) {
    if (reply.req != previewReq_ || !state_.preview) return;
    PreviewContent content;
    if (reply.text) {
        content = {PreviewContent::Kind::text, {}, *reply.text, reply.truncated};
    } else if (auto picture = reply.image ? decodeThumbnailImage(*reply.image, kPreviewPixels) : nullptr) {
        content = {PreviewContent::Kind::image, std::move(picture), {}, false};
    } else if (!reply.error || *reply.error == "noPreview" || *reply.error == "unsupported") {
        content = {PreviewContent::Kind::unavailable, {}, {}, false};
    } else {
        content = {PreviewContent::Kind::failed, {}, *reply.error, false};
    }
    state_.preview->content = content;
    previewCache_.store(state_.preview->id(), content);
}

void RemoteFilesModel::requestThumbnails(const std::vector<std::string>& names, std::optional<int> size) {
    if (state_.access != Access::ready || !state_.location.root) return;
    const auto& root = *state_.location.root;
    const auto& path = state_.location.path;
    std::vector<std::string> asked;
    std::set<std::string> wanted;
    for (const auto& name : names) {
        if (asked.size() == kMaxThumbsPerRequest) break;
        const std::string key = thumbnailKey(root, path, name);
        if (state_.thumbnails.contains(key) || state_.unthumbable.contains(key) || wanted.contains(key)) continue;
        asked.push_back(name);
        wanted.insert(key);
    }
    if (asked.empty()) return;
    nlohmann::ordered_json payload{{"root", root}, {"path", path}, {"names", asked}};
    if (size) payload["max"] = *size;
    // The sender answers only the newest request: what the one before still wanted never comes.
    if (sendRequest("thumbs", std::move(payload), issueRequestID())) wantedThumbs_ = std::move(wanted);
}

void RemoteFilesModel::applyThumb(const RemoteFilesReply& reply) {
    if (!reply.name || !reply.root) return;
    if (!state_.location.root || *state_.location.root != *reply.root || reply.path != state_.location.path) return;
    const std::string key = thumbnailKey(*reply.root, reply.path, *reply.name);
    wantedThumbs_.erase(key);
    auto picture = reply.image ? decodeThumbnailImage(*reply.image, kThumbnailPixels) : nullptr;
    if (!picture) {
        state_.unthumbable.insert(key);
        return;
    }
    state_.thumbnails[key] = std::move(picture);
    std::erase(thumbOrder_, key);
    thumbOrder_.push_back(key);
    while (thumbOrder_.size() > kMaxThumbnails) {
        state_.thumbnails.erase(thumbOrder_.front());
        thumbOrder_.erase(thumbOrder_.begin());
    }
}

void RemoteFilesModel::clearPictures() {
    state_.preview.reset();
    previewReq_.reset();
    state_.thumbnails.clear();
    thumbOrder_.clear();
    wantedThumbs_.clear();
    state_.unthumbable.clear();
    previewCache_.clear();
}

void RemoteFilesModel::loadFavorites() {
    state_.favorites.clear();
    const auto key = hostKey ? hostKey() : std::nullopt;
    if (!key || !settings_) return;
    if (const auto stored = settings_->value("files.favorites." + *key))
        state_.favorites = decodeFavoriteList(*stored).value_or(std::vector<Favorite>{});
}

}  // namespace velkora
