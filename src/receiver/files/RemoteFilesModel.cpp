#include "receiver/files/RemoteFilesModel.h"

#include <nlohmann/json.hpp>

namespace velkora {
namespace {

std::string trimmedQuery(const std::string& text) {
    constexpr const char* kSpace = " \t\n\r\f\v";
    const auto first = text.find_first_not_of(kSpace);
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(kSpace) - first + 1);
}

Duration noticeTime(RemoteFilesModel::Notice::Kind kind) {
    using Kind = RemoteFilesModel::Notice::Kind;
    switch (kind) {
    case Kind::text: return std::chrono::seconds(4);
    case Kind::trashed:
    case Kind::needs: return std::chrono::seconds(6);
    default: return std::chrono::seconds(3);
    }
}

}  // namespace

RemoteFilesModel::RemoteFilesModel(Scheduler& main, std::string staging)
    : main_(main), self_(std::make_shared<RemoteFilesModel*>(this)), staging_(staging), transfers_(main, std::move(staging)) {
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
    const std::string trimmed = trimmedQuery(query);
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
            const std::string trimmed = trimmedQuery(state_.query);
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
    const std::string trimmed = trimmedQuery(state_.query);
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

}  // namespace velkora
