// Previews, thumbnails and favourites of the receiver's files model. Pictures stay the JPEG bytes the
// sender sent: decoding them, with their pixel bounds, is the views' business.
#include <algorithm>
#include <nlohmann/json.hpp>

#include "foundation/UserDefaults.h"
#include "receiver/files/RemoteFilesModel.h"

namespace velkora {
namespace {

// Slashes go only between components, so {"a", "b"} gives "a/b" and an empty path gives an empty
// string.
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
        // One malformed entry rejects the whole list instead of being left out of it.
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
        // Entries past the limit are dropped, but they are still checked above, so a malformed one
        // there rejects the list too.
        if (favorites.size() < RemoteFilesModel::kMaxFavorites) favorites.push_back(std::move(favorite));
    }
    return favorites;
}

}  // namespace

// Also the key into previewCache_: showPreview() looks up under it and applyPreview() stores under
// it. Root "r" with path {"a", "b"} gives "r/a/b".
std::string RemoteFilesModel::Preview::id() const { return root + "/" + joinedFilesPath(path); }

// requestThumbnails() and applyThumb() must build the same key for an item. An empty path keeps
// both slashes: root "r" and name "c" give "r//c".
std::string RemoteFilesModel::thumbnailKey(const std::string& root, const std::vector<std::string>& path,
                                           const std::string& name) {
    return root + "/" + joinedFilesPath(path) + "/" + name;
}

void RemoteFilesModel::showPreview(const RemoteFileEntry& entry, const std::string& root,
                                   const std::vector<std::string>& path, std::optional<int> max) {
    Preview preview{entry, root, path, {}};
    if (const auto cached = previewCache_.find(preview.id()); cached != previewCache_.end()) {
        preview.content = cached->second;
        // Forgetting the request still out keeps its late answer from replacing the cached
        // content.
        previewReq_.reset();
        state_.preview = std::move(preview);
        return announce();
    }
    // The request number and the preview are both set before sending, because applyPreview() takes
    // a reply only when it finds them.
    const int64_t req = issueRequestID();
    previewReq_ = req;
    state_.preview = std::move(preview);
    nlohmann::ordered_json payload{{"root", root}, {"path", path}};
    if (max) payload["max"] = *max;
    if (!sendRequest("preview", std::move(payload), req)) {
        previewReq_.reset();
        // The failure is shown but not cached, so showing the item again sends a new request.
        state_.preview->content = {PreviewContent::Kind::failed, {}, "disconnected", false};
    }
    announce();
}

// The cache is left alone, so opening the same item again may need no request.
void RemoteFilesModel::closePreview() {
    state_.preview.reset();
    previewReq_.reset();
    announce();
}

// Text wins over a picture, and an empty picture counts as none. With neither, "noPreview",
// "unsupported" or no error at all means unavailable; another error means failed, with its code
// kept in the text field.
void RemoteFilesModel::applyPreview(const RemoteFilesReply& reply) {
    if (reply.req != previewReq_ || !state_.preview) return;
    PreviewContent content;
    if (reply.text) {
        content = {PreviewContent::Kind::text, {}, *reply.text, reply.truncated};
    } else if (reply.image && !reply.image->empty()) {
        content = {PreviewContent::Kind::image, *reply.image, {}, false};
    } else if (!reply.error || *reply.error == "noPreview" || *reply.error == "unsupported") {
        content = {PreviewContent::Kind::unavailable, {}, {}, false};
    } else {
        content = {PreviewContent::Kind::failed, {}, *reply.error, false};
    }
    state_.preview->content = content;
    cachePreview(state_.preview->id(), content);
}

// Unavailable is stored like text and pictures, so an item without a preview is not asked about
// again while its entry lasts.
void RemoteFilesModel::cachePreview(const std::string& key, const PreviewContent& content) {
    if (content.kind == PreviewContent::Kind::failed || content.kind == PreviewContent::Kind::loading) return;
    previewCache_[key] = content;
    // Storing a key again moves it to the newest end: A, B, A leaves B as the first to go.
    std::erase(previewOrder_, key);
    previewOrder_.push_back(key);
    while (previewOrder_.size() > kMaxCachedPreviews) {
        previewCache_.erase(previewOrder_.front());
        previewOrder_.erase(previewOrder_.begin());
    }
}

void RemoteFilesModel::requestThumbnails(const std::vector<std::string>& names, std::optional<int> size) {
    if (state_.access != Access::ready || !state_.location.root) return;
    const auto& root = *state_.location.root;
    const auto& path = state_.location.path;
    std::vector<std::string> asked;
    std::set<std::string> wanted;
    for (const auto& name : names) {
        // The limit counts names really asked for; names skipped below do not use it up.
        if (asked.size() == kMaxThumbsPerRequest) break;
        const std::string key = thumbnailKey(root, path, name);
        // The last test catches a name given twice in one call. Names still due from an earlier
        // request are deliberately not skipped.
        if (state_.thumbnails.contains(key) || state_.unthumbable.contains(key) || wanted.contains(key)) continue;
        asked.push_back(name);
        wanted.insert(key);
    }
    // With nothing new to ask, the earlier request stays the newest and can still be answered.
    if (asked.empty()) return;
    nlohmann::ordered_json payload{{"root", root}, {"path", path}, {"names", asked}};
    if (size) payload["max"] = *size;
    // The sender answers only the newest request: what the one before still wanted never comes.
    if (sendRequest("thumbs", std::move(payload), issueRequestID())) wantedThumbs_ = std::move(wanted);
}

void RemoteFilesModel::applyThumb(const RemoteFilesReply& reply) {
    if (!reply.name || !reply.root) return;
    // A thumbnail for a folder that has since been left is dropped.
    if (!state_.location.root || *state_.location.root != *reply.root || reply.path != state_.location.path) return;
    const std::string key = thumbnailKey(*reply.root, reply.path, *reply.name);
    wantedThumbs_.erase(key);
    if (!reply.image || reply.image->empty()) {
        // Remembered so that requestThumbnails() does not ask for it again until clearPictures().
        state_.unthumbable.insert(key);
        return;
    }
    state_.thumbnails[key] = *reply.image;
    std::erase(thumbOrder_, key);
    thumbOrder_.push_back(key);
    // An evicted thumbnail is in neither set, so requestThumbnails() can ask for it again.
    while (thumbOrder_.size() > kMaxThumbnails) {
        state_.thumbnails.erase(thumbOrder_.front());
        thumbOrder_.erase(thumbOrder_.begin());
    }
}

// Each order list is emptied together with its map, since eviction relies on both holding the same
// keys.
void RemoteFilesModel::clearPictures() {
    state_.preview.reset();
    previewReq_.reset();
    state_.thumbnails.clear();
    thumbOrder_.clear();
    wantedThumbs_.clear();
    state_.unthumbable.clear();
    previewCache_.clear();
    previewOrder_.clear();
}

void RemoteFilesModel::loadFavorites() {
    // Cleared first, so that without a key, settings or a readable list no earlier favourites
    // remain.
    state_.favorites.clear();
    const auto key = macKey ? macKey() : std::nullopt;
    if (!key || !settings_) return;
    if (const auto stored = settings_->value("files.favorites." + *key))
        state_.favorites = decodeFavoriteList(*stored).value_or(std::vector<Favorite>{});
}

}  // namespace velkora
