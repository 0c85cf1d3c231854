/*
 * Keeps preview contents in a map and the age of their keys in a list; storing, evicting and
 * clearing change both together, so they hold the same keys.
 */
#include "receiver/files/RemotePreviewCache.h"

#include <algorithm>

namespace velkora {

const RemotePreviewContent* RemotePreviewCache::find(const std::string& key) const {
    const auto found = contents_.find(key);
    return found == contents_.end() ? nullptr : &found->second;
}

void RemotePreviewCache::store(const std::string& key, const RemotePreviewContent& content) {
    if (content.kind == RemotePreviewContent::Kind::failed || content.kind == RemotePreviewContent::Kind::loading) return;
    contents_[key] = content;
    // A key stored again moves to the end: A, B, A leaves B first to go.
    std::erase(order_, key);
    order_.push_back(key);
    while (order_.size() > capacity_) {
        contents_.erase(order_.front());
        order_.erase(order_.begin());
    }
}

void RemotePreviewCache::clear() {
    contents_.clear();
    order_.clear();
}

}  // namespace velkora
