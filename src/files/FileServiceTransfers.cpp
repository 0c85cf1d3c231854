// The file service's downloads and uploads: requests checked against the roots and path rules, then
// handed to the transfer store; replies and the "data" and "uploadAck" messages built here.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <nlohmann/json.hpp>

#include "files/FileKinds.h"
#include "files/FileService.h"
#include "foundation/text/Base64.h"

namespace velkora {
namespace {

// Any JSON number as a signed 64-bit integer (a fraction is cut off); none for another type or a value
// out of range.
std::optional<int64_t> transferNumber(const nlohmann::json& request, const char* key) {
    const auto found = request.find(key);
    if (found == request.end()) return std::nullopt;
    if (found->is_number_integer()) {
        // An unsigned value above INT64_MAX, such as 9223372036854775808, would turn negative in
        // the conversion below.
        if (found->is_number_unsigned() && found->get<uint64_t>() > uint64_t(INT64_MAX)) return std::nullopt;
        return found->get<int64_t>();
    }
    if (found->is_number_float()) {
        const double value = found->get<double>();
        // Converting a double outside the 64-bit range is undefined, so the bound lies a little
        // below 2^63, about 9.223e18. Inside it 1536.7 becomes 1536.
        if (!std::isfinite(value) || value >= 9.2e18 || value <= -9.2e18) return std::nullopt;
        return int64_t(value);
    }
    return std::nullopt;
}

// Follows symbolic links, so a link to a folder counts as one. A path that cannot be looked at
// counts as no folder.
bool isFolderAt(const std::string& path) {
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

}  // namespace

// Opens the item and gives it to the transfer store; the reply carries the number x under which
// "read" then fetches the bytes.
void FileService::download(const nlohmann::json& request, std::optional<int64_t> req, const FilesGrant& grant) {
    const auto root = findRoot(request, grant.scope);
    const auto components = filesrequest::path(request);
    // An empty path means the shared root itself, which is no file to download; it ends as
    // "notFound".
    const auto target = root && !components.empty()
                            ? setup_.rules.resolve(root->path, components, grant.showHidden)
                            : std::nullopt;
    if (!target) return send(filesError("download", req, "notFound"));
    auto opened = openInsideRoot(setup_.rules, *target, root->path, grant.showHidden, true);
    if (!opened) return send(filesError("download", req, "notFound"));
    // Taken now because the opened item is moved into the store on the next line.
    const auto modified = opened->status.st_mtim.tv_sec;
    auto download = transfers_.openDownload(std::move(*opened));
    if (auto* error = std::get_if<TransferError>(&download)) return send(filesError("download", req, error->code));
    const auto [x, size] = std::get<FileTransfers::OpenedDownload>(download);
    const bool forViewing = filesrequest::string(request, "purpose") == "view";
    // Only the purpose "view" is recorded under browse; any other purpose, or none, counts as a
    // download.
    downloadNeeds_[x] = forViewing ? FilesCapability::browse : FilesCapability::download;
    nlohmann::ordered_json reply = filesReply("download", req);
    reply["x"] = x;
    reply["size"] = size;
    reply["name"] = components.back();
    reply["mod"] = int64_t(modified);
    if (const auto type = fileTypeOf(components.back())) {
        reply["uti"] = type->uti;
        reply["mime"] = type->mime;
    }
    send(reply);
}

// Answers one read with a run of "data" messages followed by the reply that closes it. A refusal
// repeats x and the offset, so it can be matched to the block that failed.
void FileService::read(const nlohmann::json& request, std::optional<int64_t> req, const FilesGrant&) {
    const auto x = filesrequest::integer(request, "x");
    const auto offset = transferNumber(request, "o");
    const auto length = filesrequest::integer(request, "n");
    if (!x || !offset || !length) return send(filesError("read", req, "badRequest"));
    auto result = transfers_.read(*x, *offset, *length);
    if (auto* error = std::get_if<TransferError>(&result)) {
        auto refusal = filesError("read", req, error->code);
        refusal["x"] = *x;
        refusal["o"] = *offset;
        return send(refusal);
    }
    const auto& read = std::get<FileTransfers::ReadBytes>(result);
    const std::span<const uint8_t> bytes(read.bytes);
    // Each piece carries its offset in the file, not in the block: a read at 1000 sends its first
    // piece with "o" 1000 and the next with 1000 plus the piece size. When no bytes were read,
    // only the closing reply goes out.
    for (size_t at = 0; at < bytes.size(); at += FileTransfers::kDataPieceBytes) {
        const auto piece = bytes.subspan(at, std::min(FileTransfers::kDataPieceBytes, bytes.size() - at));
        nlohmann::ordered_json data{{"type", "files"}, {"op", "data"}, {"x", *x}, {"o", *offset + int64_t(at)}};
        data["d"] = base64Encode(piece);
        send(data);
    }
    nlohmann::ordered_json reply = filesReply("read", req);
    reply["x"] = *x;
    reply["o"] = *offset;
    // The count really read, which may be less than was asked for near the end of the file. The
    // digest covers the whole block, not a single piece.
    reply["n"] = int64_t(bytes.size());
    reply["sha"] = read.digest;
    send(reply);
}

// Checks folder, name and size, then lets the store create the temporary file. No bytes are
// accepted until the reply has given out an x.
void FileService::uploadBegin(const nlohmann::json& request, std::optional<int64_t> req, const FilesGrant& grant) {
    const auto root = findRoot(request, grant.scope);
    const auto components = filesrequest::path(request);
    // Uploads never go into hidden places, whatever the grant shows.
    const auto folder = root ? setup_.rules.resolve(root->path, components, false) : std::nullopt;
    const auto name = filesrequest::string(request, "name");
    const auto size = transferNumber(request, "size");
    if (!folder || !isFolderAt(*folder) || !name || !FileRules::isValidName(*name, false) || !size)
        return send(filesError("uploadBegin", req, "notFound"));
    // Neither the file nor its temporary one beside it may land where a file makes the desktop run something.
    if (setup_.rules.touchesLaunchPlace(*folder + "/" + *name)) return send(filesError("uploadBegin", req, "notFound"));
    // The store creates, renames and removes through this descriptor, so its work stays in the
    // folder checked here even if the path later leads elsewhere.
    auto opened = openInsideRoot(setup_.rules, *folder, root->path, false, false, O_RDONLY | O_DIRECTORY);
    if (!opened) return send(filesError("uploadBegin", req, "notFound"));
    FileTransfers::UploadPlan plan;
    plan.folder = *folder;
    plan.folderFd = std::move(opened->fd);
    plan.name = *name;
    plan.size = *size;
    plan.conflict = fileConflict(filesrequest::string(request, "conflict"));
    plan.expectedDigest = digestText(filesrequest::string(request, "sha"));
    plan.modified = filesrequest::integer(request, "mod");
    auto begun = transfers_.beginUpload(std::move(plan));
    if (auto* error = std::get_if<TransferError>(&begun)) {
        auto refusal = filesError("uploadBegin", req, error->code);
        if (error->code == "exists") refusal["suggest"] = error->suggest;
        return send(refusal);
    }
    const auto& upload = std::get<FileTransfers::BegunUpload>(begun);
    nlohmann::ordered_json reply = filesReply("uploadBegin", req);
    // An x of 0 means that the name was taken and the conflict rule was "skip": no upload was
    // opened, so there is no target to remember.
    if (upload.x == 0) {
        reply["skipped"] = true;
        reply["name"] = upload.name;
        return send(reply);
    }
    // Root and components are kept, not just the finished path, so that uploadEnd can resolve them
    // again under the path rules.
    uploadTargets_[upload.x] = UploadTarget{*root, components};
    reply["x"] = upload.x;
    reply["name"] = upload.name;
    send(reply);
}

// Answered with an "uploadAck" that is matched by x and carries no request number. Any failure
// ends the whole upload, since a missing piece cannot be made up later.
void FileService::uploadData(const nlohmann::json& request) {
    const auto x = filesrequest::integer(request, "x");
    const auto offset = transferNumber(request, "o");
    const auto text = filesrequest::string(request, "d");
    // The Base64 text of the largest piece, with its padding.
    constexpr size_t kMaxPieceText = 131'080;
    std::optional<std::vector<uint8_t>> bytes;
    // The length is tested first so that oversized text is never decoded. Text of 131,080
    // characters holds at most 98,310 bytes; writeChunk applies its own limit to the decoded
    // piece.
    if (text && text->size() <= kMaxPieceText) bytes = base64Decode(*text);
    nlohmann::ordered_json ack{{"type", "files"}, {"op", "uploadAck"}};
    if (!x || !offset || !bytes) {
        if (x) {
            // The store's entry and the remembered target must go together; otherwise the target
            // would outlive its upload.
            transfers_.discardUpload(*x);
            uploadTargets_.erase(*x);
        }
        ack["ok"] = false;
        // Sent back just as it came, even when it is not a number; 0 stands in when there was
        // none.
        ack["x"] = request.contains("x") ? request["x"] : nlohmann::json(0);
        ack["error"] = "badRequest";
        return send(ack);
    }
    auto written = transfers_.writeChunk(*x, *offset, *bytes);
    ack["x"] = *x;
    if (auto* error = std::get_if<TransferError>(&written)) {
        // The store has already dropped the upload, or never knew it, whenever writeChunk returns
        // an error, so only the target is left to remove.
        uploadTargets_.erase(*x);
        ack["ok"] = false;
        ack["error"] = error->code;
        return send(ack);
    }
    ack["ok"] = true;
    // The number of bytes written so far, which is also the offset the next piece must have.
    ack["o"] = std::get<int64_t>(written);
    send(ack);
}

// Checks the destination once more, then has the store verify the file and give it its name.
void FileService::uploadEnd(const nlohmann::json& request, std::optional<int64_t> req) {
    const auto x = filesrequest::integer(request, "x");
    if (!x) return send(filesError("uploadEnd", req, "badRequest"));
    auto refuse = [&](std::string_view code) {
        auto refusal = filesError("uploadEnd", req, code);
        refusal["x"] = *x;
        send(refusal);
    };
    // Taken out whatever the outcome: an upload has a single attempt at its end, and a second
    // "uploadEnd" for the same x finds no target and gets "notFound".
    const auto target = uploadTargets_.extract(*x);
    // The destination must still be where the upload began: its folder not moved or taken away.
    const auto folder = target ? setup_.rules.resolve(target.mapped().root.path, target.mapped().path, false)
                               : std::nullopt;
    const auto began = transfers_.uploadFolder(*x);
    if (!folder || !isFolderAt(*folder) || !began || *began != *folder) {
        // The upload would otherwise stay open in the store, and its temporary file in the folder.
        transfers_.discardUpload(*x);
        return refuse("notFound");
    }
    auto finished = transfers_.finishUpload(*x, digestText(filesrequest::string(request, "sha")));
    if (auto* error = std::get_if<TransferError>(&finished)) {
        auto refusal = filesError("uploadEnd", req, error->code);
        refusal["x"] = *x;
        if (error->code == "exists") refusal["suggest"] = error->suggest;
        return send(refusal);
    }
    log("files: upload finished");
    nlohmann::ordered_json reply = filesReply("uploadEnd", req);
    reply["x"] = *x;
    // May differ from the name asked for, as when "photo.jpg" was taken and the file became "photo
    // 2.jpg".
    reply["name"] = std::get<std::string>(finished);
    send(reply);
}

}  // namespace velkora
