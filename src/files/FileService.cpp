/*
 * Answers file requests that arrive as JSON. handleRequest moves each one onto a serial queue,
 * where it passes the on/off switch, the owner's consent and the capability check before the
 * operation runs and replies through send. Open transfers, the capabilities recorded for downloads
 * and the search generation are worked on there, so the handlers need no locks of their own for
 * them. Searches and long jobs run on other queues and post their results back before replying.
 * Queued work holds the service weakly, and stopping, revoking or a refused grant cancels the open
 * transfers.
 */
#include "files/FileService.h"

#include <fcntl.h>

#include <array>
#include <future>
#include <nlohmann/json.hpp>

#include "files/DesktopApps.h"
#include "files/HomeTrash.h"
#include "platform/Quarantine.h"
#include "foundation/Log.h"
#include "foundation/Paths.h"
#include "foundation/UserDefaults.h"

namespace velkora {
namespace {

// One row of the table missingCapability searches by operation name.
struct OperationNeed {
    std::string_view op;
    FilesCapability need;
};

// The capability each operation needs (besides "list" and "search", checked on their own).
constexpr std::array<OperationNeed, 19> kOtherOperations{{
    {"preview", FilesCapability::browse},   {"thumbs", FilesCapability::browse},
    {"info", FilesCapability::browse},      {"openWithApps", FilesCapability::browse},
    {"open", FilesCapability::browse},      {"download", FilesCapability::download},
    {"uploadBegin", FilesCapability::upload}, {"uploadData", FilesCapability::upload},
    {"uploadEnd", FilesCapability::upload}, {"mkdir", FilesCapability::upload},
    {"rename", FilesCapability::modify},    {"zip", FilesCapability::modify},
    {"unzip", FilesCapability::modify},     {"putBack", FilesCapability::modify},
    {"copy", FilesCapability::modify},      {"move", FilesCapability::modify},
    {"duplicate", FilesCapability::modify}, {"trash", FilesCapability::remove},
    {"read", FilesCapability::browse},
}};

// Returns the first capability the request needs and the grant lacks, or nothing when it may go
// on. The need can depend on the request as well as on the operation.
std::optional<FilesCapability> missingCapability(const std::string& op, const nlohmann::json& request,
                                                 const FilesCapabilities& held) {
    auto lacks = [&](FilesCapability capability) { return !held.contains(capability); };
    for (const auto& other : kOtherOperations) {
        if (other.op != op) continue;
        FilesCapability need = other.need;
        // A download made only for viewing needs no more than browsing does.
        if (op == "download" && filesrequest::string(request, "purpose") == "view") need = FilesCapability::browse;
        if (op == "read") return std::nullopt;  // under the capability its download was opened with
        if (lacks(need)) return need;
        // Replacing destroys the file already there, so it takes the right to remove on top: a
        // "copy" with conflict "replace" under a grant with modify but not remove is refused with
        // remove as the need.
        const bool replaces = filesrequest::string(request, "conflict") == "replace";
        const bool mayReplace = op == "uploadBegin" || op == "copy" || op == "move" || op == "duplicate";
        if (replaces && mayReplace && lacks(FilesCapability::remove)) return FilesCapability::remove;
        return std::nullopt;
    }
    // An operation without a row reports nothing missing and is left for route to answer as
    // unsupported. A new operation therefore needs its row before it is routed, or it would run
    // without a capability check.
    return std::nullopt;
}

}  // namespace

// The service has to be owned by a shared_ptr, because its queued jobs rely on weak_from_this.
std::shared_ptr<FileService> FileService::create(Setup setup) {
    // Operations get the service's log unless they bring their own; this must come before setup is
    // moved.
    if (!setup.operations.log) setup.operations.log = setup.log;
    return std::shared_ptr<FileService>(new FileService(std::move(setup)));
}

FileService::FileService(Setup setup) : setup_(std::move(setup)) {}

// The closures for the switch and the shared roots keep a reference to `defaults`, which must
// outlive the setup and any service made from it.
FileService::Setup FileService::standardSetup(UserDefaults& defaults) {
    Setup setup;
    auto queue = std::make_shared<SerialQueue>("drox.files");
    setup.queue = queue;
    // Walks, long jobs, previews and thumbnails each have queues apart from the request queue, so
    // a slow one does not hold up requests.
    setup.walkQueue = std::make_shared<SerialQueue>("drox.files.search");
    setup.workQueue = std::make_shared<SerialQueue>("drox.files.work");
    setup.previewQueues = {std::make_shared<SerialQueue>("drox.files.preview"), std::make_shared<SerialQueue>("drox.files.preview2")};
    setup.thumbQueue = std::make_shared<SerialQueue>("drox.files.thumbs");
    // Waiting on a serial queue from one of its own tasks would never end, so a caller already on
    // it runs the task directly. The raw pointer relies on setup.queue to keep the queue alive.
    setup.runOnQueueAndWait = [queue = queue.get()](const Task& task) {
        if (queue->isCurrent()) task();
        else queue->sync(task);
    };
    setup.rules = FileRules::forCurrentUser();
    // Read again at each call, so switching it takes effect with the next request; unset counts as
    // off.
    setup.isEnabled = [&defaults] { return defaults.boolean("remoteFilesEnabled", false); };
    setup.sharedRoots = [&defaults, rules = setup.rules] { return loadRemoteFileRoots(defaults, rules); };
    setup.places = [home = setup.rules.home] { return HostPlaces::read(home); };
    setup.log = [](std::string_view line) { velkora::log(line); };
    // Shared by transfers and operations, so both put files in the same trash.
    const auto trash = [](int folder, const std::string& name, const std::string& path) {
        return moveToTrash(folder, name, path, paths::dataHome().string());
    };
    setup.transfers.trash = trash;
    setup.operations.moveToTrash = trash;
    setup.operations.putBack = restoreFromTrash;
    setup.operations.markFromDevice = [](int fd, const std::string&) { markQuarantined(fd); };
    // One instance serves both closures below, which keep it alive together.
    auto apps = std::make_shared<DesktopApps>(setup.rules);
    setup.operations.openOnHost = [apps](const std::string& path, const std::optional<std::string>& app) {
        return apps->open(path, app);
    };
    setup.operations.appsFor = [apps](const std::string& path) { return apps->appsFor(path); };
    setup.thumbnailers = std::make_shared<const DesktopThumbnailers>(DesktopThumbnailers::standardSetup());
    return setup;
}

// The job is dropped if the service is gone by the time it runs. Otherwise the locked pointer
// keeps the service alive until the job returns.
void FileService::onQueue(std::function<void(FileService&)> job) {
    setup_.queue->post([weak = weak_from_this(), job = std::move(job)] {
        if (auto self = weak.lock()) job(*self);
    });
}

void FileService::handleRequest(nlohmann::json request, bool mayOpen) {
    onQueue([request = std::move(request), mayOpen](FileService& s) { s.handle(request, mayOpen); });
}

void FileService::applyConsentDecision(std::optional<FilesGrant> grant) {
    onQueue([grant = std::move(grant)](FileService& s) {
        // Checked when the job runs, not when it is posted, because stop may come in between.
        if (!s.stopped_) s.consent_.applyDecision(grant);
    });
}

void FileService::answerAccessRequest(std::optional<FilesCapabilities> capabilities) {
    onQueue([capabilities = std::move(capabilities)](FileService& s) {
        if (!s.stopped_) s.consent_.answerAccess(capabilities);
    });
}

void FileService::revokeAccess() {
    onQueue([](FileService& s) {
        if (s.stopped_) return;
        s.consent_.revoke();
        // Transfers opened under the old grant end in the same job, before any later request is
        // handled.
        s.cancelTransfers();
    });
}

void FileService::stop() {
    // Set before the cleanup is queued, so jobs already waiting ahead of it return early and send
    // nothing.
    stopped_ = true;
    auto finish = [this] {
        consent_.stop();
        cancelTransfers();
        // A walk still running sees that its generation is no longer current and gives up.
        ++searchGeneration_;
        ++previewGeneration_;
        ++thumbGeneration_;
    };
    // With runOnQueueAndWait the cleanup is done when stop returns. Without it the cleanup is only
    // posted, and runs if the service still exists by then.
    if (setup_.runOnQueueAndWait) setup_.runOnQueueAndWait(finish);
    else onQueue([finish](FileService&) { finish(); });
}

// The order of the checks matters: the switch comes before consent, and consent before
// capabilities. A request that fails either of the first two also cancels open transfers, so
// nothing opened earlier goes on once access has ended.
void FileService::handle(const nlohmann::json& request, bool mayOpen) {
    if (stopped_) return;
    const std::string op = filesrequest::op(request);
    const auto req = filesrequest::req(request);
    if (!isEnabled()) {
        cancelTransfers();
        return send(filesError(op, req, "off"));
    }
    const auto state = consent_.state();
    // Asking for the state must work without a grant, or a device could not learn that it has
    // none; the consent object answers it instead of a refusal.
    if (op == "state" && (state == FilesConsent::State::none || state == FilesConsent::State::revoked))
        return consent_.stateRequest(req);
    std::optional<FilesGrant> grant;
    // Fills in `grant` when it refuses nothing, which the dereference below depends on.
    if (auto refused = consent_.refusal(grant)) {
        cancelTransfers();
        return send(filesError(op, req, *refused));
    }
    route(op, req, request, *grant, mayOpen);
}

// Operations are tested from the least demanding up. The state, an access request and giving up a
// transfer need no capability; everything after them is checked first.
void FileService::route(const std::string& op, std::optional<int64_t> req, const nlohmann::json& request,
                        const FilesGrant& grant, bool mayOpen) {
    if (op == "state") return consent_.sendState(req);
    if (op == "requestAccess") return consent_.requestAccess(request, req, grant);
    if (op == "close" || op == "uploadCancel") {
        const auto x = filesrequest::integer(request, "x");
        // These two send no reply, with or without a usable transfer id.
        if (!x) return;
        if (op == "close") {
            transfers_.closeDownload(*x);
            // The record goes with the transfer, so that a later use of the same id does not meet
            // an old entry.
            downloadNeeds_.erase(*x);
        } else {
            transfers_.discardUpload(*x);
            uploadTargets_.erase(*x);
        }
        return;
    }
    if (op == "list" || op == "search") {
        if (!grant.capabilities.contains(FilesCapability::browse)) {
            auto refusal = filesError(op, req, "notAllowed");
            refusal["need"] = wireName(FilesCapability::browse);
            return send(refusal);
        }
        return op == "list" ? list(request, req, grant) : search(request, req, grant);
    }
    // For "read" this finds nothing missing on purpose; its check follows below.
    if (auto need = missingCapability(op, request, grant.capabilities)) {
        auto refusal = filesError(op, req, "notAllowed");
        refusal["need"] = wireName(*need);
        return send(refusal);
    }
    if (op == "read") {
        // A download is read under the capability it was opened with, as long as the grant still holds it.
        const auto x = filesrequest::integer(request, "x");
        const auto need = x ? downloadNeeds_.find(*x) : downloadNeeds_.end();
        // Example: a file opened under the download capability is being read when the grant
        // shrinks to browse. The next read is refused with download as the need, while one opened
        // for viewing goes on. An id without a record is left to read.
        if (need != downloadNeeds_.end() && !grant.capabilities.contains(need->second)) {
            auto refusal = filesError(op, req, "notAllowed");
            refusal["x"] = *x;
            refusal["need"] = wireName(need->second);
            // The iterator is used for the refusal above and must not be touched after the erase.
            transfers_.closeDownload(*x);
            downloadNeeds_.erase(need);
            return send(refusal);
        }
        return read(request, req, grant);
    }
    if (op == "info") return info(request, req, grant);
    if (op == "preview") return preview(request, req, grant);
    if (op == "thumbs") return thumbs(request, req, grant);
    if (op == "download") return download(request, req, grant);
    if (op == "uploadBegin") return uploadBegin(request, req, grant);
    if (op == "uploadData") return uploadData(request);
    if (op == "uploadEnd") return uploadEnd(request, req);
    if (routeOperation(op, req, request, grant, mayOpen)) return;
    send(filesError(op, req, "unsupported"));
}

// The result says whether the operation is known here, not whether it succeeded; each handler is
// given req for its own reply.
bool FileService::routeOperation(const std::string& op, std::optional<int64_t> req, const nlohmann::json& request,
                                 const FilesGrant& grant, bool mayOpen) {
    if (op == "rename") operations_.rename(request, req, grant.scope);
    else if (op == "trash") operations_.trash(request, req, grant.scope);
    else if (op == "putBack") operations_.putBack(request, req, grant.scope);
    else if (op == "mkdir") operations_.mkdir(request, req, grant.scope);
    else if (op == "move" || op == "copy" || op == "duplicate") operations_.transfer(op, request, req, grant.scope);
    else if (op == "zip") operations_.zip(request, req, grant);
    else if (op == "unzip") operations_.unzip(request, req, grant.scope);
    else if (op == "open") operations_.open(request, req, mayOpen, grant);
    else if (op == "openWithApps") operations_.openWithApps(request, req, grant);
    else return false;
    return true;
}

// The job runs outside the service's queue, so it must work on what it captured and not on the
// service's state. Its reply goes back through onQueue, as sending belongs there. Without a work
// queue it shares the walk queue, and then waits behind a running search.
void FileService::runOnWorkQueue(std::function<nlohmann::ordered_json()> job) {
    const auto& queue = setup_.workQueue ? setup_.workQueue : setup_.walkQueue;
    queue->post([weak = weak_from_this(), job = std::move(job)] {
        // Skips the work when nobody is left to receive the result. No strong reference is held
        // while the job runs.
        if (weak.expired()) return;
        auto reply = job();
        if (auto self = weak.lock()) self->onQueue([reply = std::move(reply)](FileService& s) { s.send(reply); });
    });
}

// The two maps are keyed by transfer id, so they are emptied together with the transfers.
void FileService::cancelTransfers() {
    transfers_.cancelAll();
    downloadNeeds_.clear();
    uploadTargets_.clear();
}

// The id is only compared with the roots of the current scope, which are built anew for each
// request; it is not used as a path. A root that is no longer shared is thus not found.
std::optional<RemoteFileRoot> FileService::findRoot(const nlohmann::json& request, FilesScope scope) {
    const auto id = filesrequest::string(request, "root");
    if (!id) return std::nullopt;
    for (auto& root : roots(scope))
        if (root.id == *id) return root;
    return std::nullopt;
}

void FileService::list(const nlohmann::json& request, std::optional<int64_t> req, const FilesGrant& grant) {
    const auto root = findRoot(request, grant.scope);
    if (!root) return send(filesError("list", req, "notFound"));
    const auto components = filesrequest::path(request);
    // The result is either an error code, sent on as it is, or the listing.
    auto result = listFolder(setup_.rules, root->path, components, grant.showHidden, order_);
    if (auto* error = std::get_if<std::string_view>(&result)) return send(filesError("list", req, *error));
    auto& listing = std::get<FolderListing>(result);
    nlohmann::ordered_json reply = filesReply("list", req);
    reply["root"] = root->id;
    reply["path"] = components;
    reply["entries"] = std::move(listing.entries);
    // Present only when the listing was cut short; a missing field means it is whole.
    if (listing.truncated) reply["truncated"] = true;
    send(reply);
}

void FileService::search(const nlohmann::json& request, std::optional<int64_t> req, const FilesGrant& grant) {
    const auto root = findRoot(request, grant.scope);
    const auto folder = root ? setup_.rules.resolve(root->path, filesrequest::path(request), grant.showHidden)
                             : std::nullopt;
    // An unknown root and a folder the rules do not resolve get the same answer, so the reply does
    // not tell them apart.
    if (!folder) return send(filesError("search", req, "notFound"));
    const auto query = searchQuery(filesrequest::string(request, "q").value_or(""));
    if (!query) return send(filesError("search", req, "badQuery"));
    // Makes any earlier search stale: if number 5 is still walking, this one becomes 6, and 5
    // stops at its next check without a reply. Raised only after root and query are accepted, so a
    // bad request leaves a running search alone.
    const int64_t generation = ++searchGeneration_;
    // finishSearch compares this with the path of the opened root, so links are resolved here; the
    // path is kept as given when that fails.
    const std::string base = FileRules::realPath(root->path).value_or(root->path);
    SearchWalk walk{*folder, base, *query, grant.showHidden, nullptr};
    std::weak_ptr<FileService> weak = weak_from_this();
    // Called from the walk's queue, so it holds the service only for the moment of the test; a
    // service that no longer exists counts as stale too.
    walk.isStale = [weak, generation] {
        auto self = weak.lock();
        return !self || self->stopped_ || self->searchGeneration_ != generation;
    };
    setup_.walkQueue->post([weak, walk = std::move(walk), generation, rootID = root->id, req] {
        auto self = weak.lock();
        if (!self) return;
        // Copied so that the walk can use the rules after the service is released.
        const FileRules rules = self->setup_.rules;
        self.reset();  // the walk does not keep the service alive
        SearchMatches matches = walkSearch(rules, walk);
        if (matches.stale) return;
        if (auto alive = weak.lock())
            alive->onQueue([=](FileService& s) {
                s.finishSearch(generation, matches, rootID, walk.base, walk.query, req, walk.showHidden);
            });
    });
}

void FileService::finishSearch(int64_t generation, const SearchMatches& matches, const std::string& rootID,
                               const std::string& base, const std::string& query, std::optional<int64_t> req,
                               bool showHidden) {
    // Asked again because a newer search or a stop may have come between the end of the walk and
    // this job.
    if (stopped_ || searchGeneration_ != generation) return;
    nlohmann::ordered_json entries = nlohmann::ordered_json::array();
    const FileRules rules = setup_.rules.withHomeResolved();
    const auto root = openRootFolder(base);
    // The walk returned only paths, and the disk may have changed since. Each match's folder is
    // opened anew below the root and its entry read from that handle; a match whose folder no
    // longer opens is left out without failing the reply.
    for (const auto& path : matches.paths) {
        const size_t slash = path.find_last_of('/');
        // A match directly under "/" has its slash at 0, where the plain cut would give an empty
        // folder: "/a.txt" gives "/" and "a.txt", "/home/x/a.txt" gives "/home/x" and "a.txt".
        const std::string folder = slash == 0 ? std::string("/") : path.substr(0, slash);
        const auto relative = root && root->second == base ? pathBelow(base, folder) : std::nullopt;
        const OwnedFd at = relative ? openBeneath(root->first.get(), *relative, O_PATH | O_DIRECTORY | O_NOFOLLOW) : OwnedFd();
        if (!at) continue;
        if (auto entry = fileEntry(rules, at.get(), folder, path.substr(slash + 1), showHidden, base))
            entries.push_back(std::move(*entry));
    }
    nlohmann::ordered_json reply = filesReply("search", req);
    reply["root"] = rootID;
    reply["q"] = query;
    reply["entries"] = std::move(entries);
    // Lets the receiver tell a finished walk from one that ended early; entries left out above do
    // not change it.
    reply["complete"] = matches.complete;
    send(reply);
}

// After a stop, or with no receiver set, messages are dropped here, so callers need not check
// first.
void FileService::send(const nlohmann::ordered_json& message) {
    if (!stopped_ && sendMessage) sendMessage(message);
}

void FileService::askOwner(std::optional<FilesCapabilities> capabilities) {
    if (!askConsent) return;
    // No capabilities at all and an empty set stay different: the first is passed on as nothing,
    // the second as an empty set of names.
    if (!capabilities) return askConsent(std::nullopt);
    auto names = capabilityNames(*capabilities);
    askConsent(std::set<std::string>(names.begin(), names.end()));
}

void FileService::log(std::string_view line) {
    if (setup_.log) setup_.log(line);
}

std::optional<FilesDevicePolicy> FileService::storedPolicy() {
    // Nothing is returned only when no policy source is installed. A source that is installed but
    // answers with nothing leads to the default policy below, so callers can tell the two apart.
    if (!RemoteFileBrowser::livePolicy) return std::nullopt;
    auto policy = RemoteFileBrowser::livePolicy();
    // A device with an identity but nothing stored has the default policy.
    return policy ? *policy : FilesDevicePolicy::defaultPolicy();
}

// The scope decides the source: everything accessible is derived from the rules and the host's
// places, any other scope uses the roots the owner shared. A source that is not set gives empty
// places or no roots, not an error.
std::vector<RemoteFileRoot> FileService::roots(FilesScope scope) {
    if (scope == FilesScope::allAccessible) return allAccessibleRoots(setup_.rules, setup_.places ? setup_.places() : HostPlaces{});
    return setup_.sharedRoots ? setup_.sharedRoots() : std::vector<RemoteFileRoot>{};
}

}  // namespace velkora
