#pragma once
// One "files" message from the sender as the receiver reads it. Decoding is defensive: only an unusable
// "op" refuses a message; any other value of the wrong JSON type counts as absent, every text is cut to
// its bound (counted in user-perceived characters) and every list to its count, so a peer can make the
// receiver hold neither unbounded nor malformed data.
#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace velkora {

// `text` cut to its first `limit` user-perceived characters.
std::string cutToCharacters(const std::string& text, size_t limit);

struct RemoteFileRootItem {
    std::string id;
    std::string name;
    bool operator==(const RemoteFileRootItem&) const = default;
};

enum class RemoteFileKind : uint8_t { folder, app, image, video, audio, pdf, archive, text, document, file };
std::optional<RemoteFileKind> remoteFileKind(std::string_view name);

struct RemoteFileEntry {
    std::string name;
    bool isDirectory = false;
    RemoteFileKind kind = RemoteFileKind::file;
    std::optional<int64_t> size;
    std::optional<double> modified;  // seconds since 1970
    std::optional<std::vector<std::string>> location;  // a search result's folders below its root
    std::optional<std::string> root;                   // a search result's root
    std::optional<double> created;
    bool hidden = false;
    bool readOnly = false;
    bool operator==(const RemoteFileEntry&) const = default;

    // root + "/" + location joined with "/" + "/" + name.
    std::string id() const;
    static std::optional<RemoteFileEntry> decode(const nlohmann::json& item, const std::optional<std::string>& root);
};

struct RemoteFileInfo {
    std::string name, kind, owner, permissions;
    std::optional<int64_t> size, items;
    bool complete = true;
    std::optional<double> created, modified, opened;
    bool writable = false;
    bool locked = false;
    std::optional<std::string> cloud;
    bool operator==(const RemoteFileInfo&) const = default;
    static RemoteFileInfo decode(const nlohmann::json& object);
};

struct RemoteOpenWithApp {
    std::string bundleID;
    std::string name;
    bool isDefault = false;
    bool operator==(const RemoteOpenWithApp&) const = default;
    static std::optional<RemoteOpenWithApp> decode(const nlohmann::json& item);
};

struct RemoteFilesGrant {
    bool always = false;
    bool allFiles = false;
    std::set<std::string> capabilities;
    bool hidden = false;
    bool operator==(const RemoteFilesGrant&) const = default;
    static RemoteFilesGrant parse(const nlohmann::json& object);
};

struct RemoteFilesReply {
    std::string op;
    std::optional<int64_t> req;
    bool ok = true;
    std::optional<std::string> error;
    std::optional<std::string> state;
    std::vector<RemoteFileRootItem> roots;
    std::optional<std::string> root;
    std::vector<std::string> path;
    std::vector<RemoteFileEntry> entries;
    bool truncated = false;
    bool complete = true;
    std::optional<std::string> query;
    std::optional<std::string> text;
    std::optional<std::vector<uint8_t>> image;
    std::optional<std::string> name;
    std::optional<int64_t> x;
    std::optional<int64_t> offset;
    std::optional<int64_t> length;
    std::optional<int64_t> size;
    std::optional<std::vector<uint8_t>> data;
    std::optional<std::string> sha;
    std::optional<int64_t> mod;
    std::optional<std::string> mime;
    std::optional<std::string> uti;
    bool skipped = false;
    std::optional<std::string> suggest;
    std::optional<std::string> need;
    std::optional<std::string> token;
    std::optional<RemoteFilesGrant> grant;
    std::optional<RemoteFileInfo> info;
    std::vector<RemoteOpenWithApp> apps;
    bool operator==(const RemoteFilesReply&) const = default;

    // None when "op" is missing, not text or longer than 16 characters.
    static std::optional<RemoteFilesReply> decode(const nlohmann::json& message);
};

}  // namespace velkora
