// The file service's previews and thumbnails: requests checked on the service's queue, pictures made on
// queues of their own, replies handed back to the service's queue and sent only while still the latest.
#include <algorithm>
#include <filesystem>
#include <nlohmann/json.hpp>

#include "files/FilePreviews.h"
#include "files/FileService.h"
#include "foundation/text/Base64.h"

namespace velkora {
namespace {

// Compared with the size of the file just opened, so a larger one is never read as text; it goes
// on to the image attempt instead.
constexpr int64_t kTextPreviewMaxFileSize = 8'388'608;
constexpr size_t kMaxThumbNames = 48;

// The value is clamped while still 64 bits wide, so narrowing it to int loses nothing. With
// preview's limits of 64 to 1600, a "max" of 5000 gives 1600, 10 gives 64 and a missing one gives
// 640.
int edgeOf(const nlohmann::json& request, int64_t fallback, int64_t least, int64_t most) {
    return int(std::clamp(filesrequest::integer(request, "max").value_or(fallback), least, most));
}

void putImage(nlohmann::ordered_json& reply, const PreviewImage& image) {
    reply["jpeg"] = base64Encode(image.jpeg);
    reply["w"] = image.width;
    reply["h"] = image.height;
}

// Everything one preview needs, held by value, so that drawing on another queue touches no member
// of the service, which may be gone by then.
struct PreviewWork {
    FileRules rules;
    std::shared_ptr<const DesktopThumbnailers> thumbnailers;
    RemoteFileRoot root;
    std::vector<std::string> path;
    std::optional<int64_t> req;
    std::string target;
    bool showHidden = false;
    int size = 0;
};

// Tries text first, then a picture, then refuses with "noPreview". All three answers repeat the
// root and path, so the receiver can tell which item they are for.
nlohmann::ordered_json renderPreviewReply(const PreviewWork& work) {
    const std::string name = std::filesystem::path(work.target).filename().string();
    if (isTextPreviewName(name)) {
        auto opened = openInsideRoot(work.rules, work.target, work.root.path, work.showHidden, true);
        const bool small = opened && opened->status.st_size <= kTextPreviewMaxFileSize;
        if (auto text = small ? readTextPreview(opened->fd.get()) : std::nullopt) {
            auto reply = filesReply("preview", work.req);
            reply["root"] = work.root.id;
            reply["path"] = work.path;
            reply["text"] = std::move(text->text);
            if (text->truncated) reply["truncated"] = true;
            return reply;
        }
    }
    // Also reached by a file with a text name that was too large or gave no text. The item is
    // opened anew for the picture.
    auto opened = openInsideRoot(work.rules, work.target, work.root.path, work.showHidden, false);
    if (auto image = opened ? renderPreviewImage(opened->fd.get(), name, work.size, work.thumbnailers.get())
                            : std::nullopt) {
        auto reply = filesReply("preview", work.req);
        reply["root"] = work.root.id;
        reply["path"] = work.path;
        putImage(reply, *image);
        return reply;
    }
    auto refusal = filesError("preview", work.req, "noPreview");
    refusal["root"] = work.root.id;
    refusal["path"] = work.path;
    return refusal;
}

}  // namespace

void FileService::preview(const nlohmann::json& request, std::optional<int64_t> req, const FilesGrant& grant) {
    const auto root = findRoot(request, grant.scope);
    const auto components = filesrequest::path(request);
    const auto target = root ? setup_.rules.resolve(root->path, components, grant.showHidden) : std::nullopt;
    if (!target) return send(filesError("preview", req, "notFound"));
    // Raised only once the target is resolved: a request refused with "notFound" leaves an earlier
    // preview pending and still to be answered.
    const int64_t generation = ++previewGeneration_;
    PreviewWork work{setup_.rules, setup_.thumbnailers, *root, components, req, *target, grant.showHidden,
                     edgeOf(request, 640, 64, 1600)};
    // The lane with fewer previews posted: a free one when there is one.
    auto& lanes = *previewsQueued_;
    // On a tie the first lane is taken: counts of 1 and 1 give lane 0, counts of 1 and 0 give lane
    // 1.
    const size_t lane = lanes[1] < lanes[0] ? 1 : 0;
    const auto& queue = setup_.previewQueues[lane] ? setup_.previewQueues[lane] : setup_.walkQueue;
    // Counted when posted, not when started, so previews still waiting in a lane weigh in the next
    // choice too.
    ++lanes[lane];
    queue->post([weak = weak_from_this(), queued = previewsQueued_, generation, lane, work = std::move(work)] {
        // Lowers the lane's count on every way out of the job, the early return included. Without
        // it a superseded preview would make its lane look busy for good.
        struct Ended {
            std::atomic<int>& count;
            ~Ended() { --count; }
        } ended{(*queued)[lane]};
        // Runs on the lane's queue, which is why the flag and the generation it reads are atomic.
        // The strong reference lasts only for the check.
        auto isCurrent = [&weak, generation] {
            auto self = weak.lock();
            return self && !self->stopped_ && self->previewGeneration_ == generation;
        };
        // A preview overtaken while it waited is dropped here, before the cost of drawing it.
        if (!isCurrent()) return;
        auto reply = renderPreviewReply(work);
        if (auto current = weak.lock())
            current->onQueue([generation, reply = std::move(reply)](FileService& s) {
                // Checked again because a newer request may have arrived while this one was drawn.
                // Generations change on this same queue, so none can slip in between the check and
                // the send.
                if (s.previewGeneration_ == generation) s.send(reply);
            });
    });
}

// Posts one job per name, so each picture is sent as soon as it is ready. There is no closing
// reply for the whole request.
void FileService::thumbs(const nlohmann::json& request, std::optional<int64_t> req, const FilesGrant& grant) {
    const auto root = findRoot(request, grant.scope);
    const auto components = filesrequest::path(request);
    const auto folder = root ? setup_.rules.resolve(root->path, components, grant.showHidden) : std::nullopt;
    if (!folder) return send(filesError("thumbs", req, "notFound"));
    auto names = filesrequest::strings(request, "names");
    // Cut before the invalid names are removed, so those count towards the limit as well. Names
    // dropped by either step get no "thumb" message.
    if (names.size() > kMaxThumbNames) names.resize(kMaxThumbNames);
    std::erase_if(names, [&](const std::string& name) { return !FileRules::isValidName(name, grant.showHidden); });
    const int size = edgeOf(request, 160, 32, 256);
    // Even a request left without names supersedes the thumbnails still pending.
    const int64_t generation = ++thumbGeneration_;
    const auto& queue = setup_.thumbQueue ? setup_.thumbQueue : setup_.walkQueue;
    for (auto& name : names) {
        auto path = components;
        path.push_back(name);
        queue->post([weak = weak_from_this(), generation, rules = setup_.rules, thumbnailers = setup_.thumbnailers,
                     root = *root, components, name, path = std::move(path), showHidden = grant.showHidden, size] {
            {
                // The block releases the strong reference before the drawing starts, so a slow
                // picture does not keep the service alive.
                auto self = weak.lock();
                if (!self || self->stopped_ || self->thumbGeneration_ != generation) return;
            }
            // Carries no request number; root, folder path and name together say which thumbnail
            // it is.
            auto reply = filesReply("thumb", std::nullopt);
            reply["root"] = root.id;
            reply["path"] = components;
            reply["name"] = name;
            // Resolved when the job runs, since the item may have changed or gone while the job
            // waited.
            const auto target = rules.resolve(root.path, path, showHidden);
            auto opened = target ? openInsideRoot(rules, *target, root.path, showHidden, false) : std::nullopt;
            // An item that cannot be opened or drawn is still answered, with "ok" set to false, so
            // the receiver need not wait for it.
            if (auto image = opened ? renderPreviewImage(opened->fd.get(), name, size, thumbnailers.get())
                                    : std::nullopt)
                putImage(reply, *image);
            else
                reply["ok"] = false;
            if (auto self = weak.lock())
                self->onQueue([generation, reply = std::move(reply)](FileService& s) {
                    if (s.thumbGeneration_ == generation) s.send(reply);
                });
        });
    }
}

}  // namespace velkora
