#pragma once
// The previews the files model has shown, kept so that showing one again needs no new request: at most a
// fixed number, the least recently stored one going first. Only settled contents are kept: a failed or
// still loading preview is asked for again. Main actor only, like the model that owns it; no lock.
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "workspace/pictures/PictureDecoding.h"

namespace velkora {

// What the preview of one item shows: the sender's text, its picture decoded, or why there is none.
struct RemotePreviewContent {
    enum class Kind : uint8_t { image, text, failed, loading, unavailable };
    Kind kind = Kind::loading;
    SharedPicture image;  // the decoded picture of `image`; the same picture compares equal
    std::string text;  // the text, or the error code of `failed`
    bool truncated = false;
    bool operator==(const RemotePreviewContent&) const = default;
};

class RemotePreviewCache {
public:
    explicit RemotePreviewCache(size_t capacity) : capacity_(capacity) {}

    // The content kept under `key`, or null. Finding one does not make it newer.
    const RemotePreviewContent* find(const std::string& key) const;
    // Keeps `content` under `key` as the newest stored, unless it failed or is still loading.
    void store(const std::string& key, const RemotePreviewContent& content);
    void clear();

private:
    size_t capacity_;
    std::map<std::string, RemotePreviewContent> contents_;
    std::vector<std::string> order_;  // least recently stored first
};

}  // namespace velkora
