#pragma once
// How the receiver's files browser orders a folder's entries: hidden ones and other kinds left out, then
// sorted by name (as a person orders names: case-insensitive, numbers by value), date, size or kind,
// either way round. Plain functions of their arguments with no state of their own, so any thread may
// call them; the files model calls them on the main actor.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "workspace/client/messages/RemoteFilesReply.h"

namespace velkora {

enum class RemoteFileSort : uint8_t { name, date, size, kind };
enum class RemoteFileKindFilter : uint8_t { all, folders, images, movies, audio, documents, archives };

// What a person chose to see of a folder and in which order.
struct RemoteFileOrder {
    RemoteFileSort sort = RemoteFileSort::name;
    bool ascending = true;
    RemoteFileKindFilter kindFilter = RemoteFileKindFilter::all;
    bool showHidden = false;
};

// A kind's name as a person reads it; sorting by kind orders these names.
std::string remoteFileKindName(RemoteFileKind kind);
// The stored text of a sort key ("name", "date", "size", "kind"), and the key a stored text names.
std::string_view remoteFileSortText(RemoteFileSort sort);
std::optional<RemoteFileSort> remoteFileSortFromText(std::string_view text);
// The entries `order` shows, in its order: of folders, applications are left out; of documents, PDFs and
// texts are kept. Equal keys fall back to the name, and entries that are still equal keep the order they
// came in (reversed with the rest when descending).
std::vector<RemoteFileEntry> orderedRemoteEntries(const std::vector<RemoteFileEntry>& entries, const RemoteFileOrder& order);

}  // namespace velkora
