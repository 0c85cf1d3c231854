// The hub's side of copies made on a device: deciding whether one becomes this computer's clipboard,
// fetching what did not travel inside the event, staging received files, writing the clipboard and
// passing the copy on to the other devices.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <nlohmann/json.hpp>
#include <system_error>

#include "clipboard/ClipboardHub.h"
#include "platform/Quarantine.h"

namespace velkora {
namespace {

// write may take only part of the data: if 60 of 100 bytes went out, the next round starts at byte
// 60. An interrupted call is repeated, any other error or a zero result fails, and an empty vector
// succeeds without a write.
bool writeAllClipBytes(int fd, const std::vector<uint8_t>& bytes) {
    size_t at = 0;
    while (at < bytes.size()) {
        const ssize_t wrote = ::write(fd, bytes.data() + at, bytes.size() - at);
        if (wrote < 0 && errno == EINTR) continue;
        if (wrote <= 0) return false;
        at += size_t(wrote);
    }
    return true;
}

// The components {"docs", "a.txt"} give staging/docs/a.txt, so a copied folder keeps its shape on
// disk.
std::filesystem::path clipStagedPath(const std::filesystem::path& staging, const ClipFile& file) {
    std::filesystem::path path = staging;
    for (const auto& component : file.path) path /= component;
    return path;
}

}  // namespace

// ---- Taking a device's copy ----

void ClipboardHub::handleEvent(Peer& peer, ClipEvent event) {
    // A device may announce only its own copies: the event's origin has to be the identity of the
    // session that sent it.
    if (!mayTake(peer) || !peer.peerID || event.header.id.origin != *peer.peerID) return;
    // What the device claims to have seen of others never goes past what this side knows of them.
    for (auto& [origin, value] : event.header.context) {
        if (origin == event.header.id.origin) continue;
        uint64_t known = 0;
        if (origin == sync_.origin) known = sync_.seq;
        else if (auto it = sync_.seen.find(origin); it != sync_.seen.end()) known = it->second;
        // If the device claims 9 for an origin known here up to 5, the value becomes 5; for an
        // unknown origin it becomes 0. The sender's own entry is left as sent.
        value = std::min(value, known);
    }
    const ClipApplyResult result = sync_.apply(event.header);
    persistCounters();
    if (result == ClipApplyResult::current) {
        alternative_.reset();
        alternativeFrom_.reset();
        acceptEvent(event, peer, false, false);
    } else if (result == ClipApplyResult::alternative) {
        // Nothing is fetched yet. The whole event is kept with its session, so that useAlternative
        // can start the fetch later.
        alternative_ = {std::move(event), peer.sessionID};
        alternativeFrom_ = peer.name;
        announce();
    }
}

void ClipboardHub::acceptEvent(const ClipEvent& event, Peer& peer, bool makeCurrentCopy, bool ignoreLimit) {
    // A newer device copy replaces fetches begun the same way but leaves one that runs as the
    // user's own choice. When the user makes such a choice, every running fetch gives way.
    cancelJobs([makeCurrentCopy](const Job& job) { return makeCurrentCopy || !job.makeCurrentCopy; });
    const bool allKinds = effectiveTypes(peer) == ClipTypes::all;
    ClipEvent filtered{event.header, event.at, {}, {}};
    // Fetched pieces are held in memory: together they stay within the size limit.
    int64_t fetchedBytes = 0;
    for (const ClipItem& item : event.items) {
        ClipItem kept;
        for (const ClipRep& rep : item.reps) {
            if (!allKinds && rep.kind != ClipKind::text && rep.kind != ClipKind::url) continue;
            if (!rep.inlineData) {
                // The limit applies to the sum of fetched pieces, and one that does not fit is
                // skipped without ending the search. With a limit of 10,000,000, pieces of
                // 6,000,000, 5,000,000 and 3,000,000 keep the first and the third. Inline data
                // does not count.
                if (!rep.blob || fetchedBytes + rep.size > maxBytes_) continue;
                fetchedBytes += rep.size;
            }
            kept.reps.push_back(rep);
        }
        if (!kept.reps.empty()) filtered.items.push_back(std::move(kept));
    }
    if (syncFiles_ && peer.wants.files && allKinds && !event.files.empty()) {
        int64_t total = 0;
        for (const ClipFile& file : event.files) total += file.size;
        // Files are taken all or none, and a total equal to the limit still passes. The unfiltered
        // event is put aside for fetchWaitingFiles, while text and other representations go on
        // below.
        if (total > maxBytes_ && !ignoreLimit) {
            waitingFilesEvent_ = {event, peer.sessionID};
            waitingFiles_ = WaitingFiles{peer.name, event.summary(), total};
        } else {
            filtered.files = event.files;
        }
    }
    // No job is made when nothing is left. Files that wait for the user are no failure, so the
    // record then carries no failure text.
    if (filtered.items.empty() && filtered.files.empty()) {
        lastTransfer_ = ClipTransferRecord{std::chrono::system_clock::now(), peer.name, true, event.summary(),
                                           waitingFiles_ ? std::nullopt
                                                         : std::optional<std::string>("Too large or not a type this computer syncs")};
        return announce();
    }
    Job job;
    job.id = nextReq_++;
    job.summary = event.summary();
    job.sessionID = peer.sessionID;
    // Hashing the origin turns a name chosen by the device into digits fit for a folder name; the
    // sequence number keeps its copies apart.
    job.staging = stagingRoot_ / (std::to_string(std::hash<std::string>{}(event.header.id.origin)) + "-" +
                                  std::to_string(event.header.id.seq));
    // Representations are queued before files, and only those that did not travel inline. A copy
    // that is wholly inline leaves the queue empty, and pumpJob finishes it at once.
    for (const ClipItem& item : filtered.items)
        for (const ClipRep& rep : item.reps)
            if (!rep.inlineData && rep.blob) job.queue.push_back({*rep.blob, rep.size, rep.hash, std::nullopt});
    for (size_t i = 0; i < filtered.files.size(); ++i)
        if (!filtered.files[i].dir && filtered.files[i].blob)
            job.queue.push_back({*filtered.files[i].blob, filtered.files[i].size, std::nullopt, i});
    for (const auto& entry : job.queue) job.total += entry.size;
    job.makeCurrentCopy = makeCurrentCopy;
    job.event = std::move(filtered);
    if (!job.event.files.empty()) {
        std::error_code ignored;
        std::filesystem::create_directories(job.staging, ignored);
        // Folders have no blob to fetch, so an empty one would never appear if it were not created
        // here.
        for (const ClipFile& file : job.event.files)
            if (file.dir) {
                const auto folder = clipStagedPath(job.staging, file);
                std::filesystem::create_directories(folder, ignored);
                markQuarantined(folder);
            }
    }
    transfers_.push_back({job.id, peer.name, job.summary, job.total, 0});
    // The identifier is taken before the job is moved into the map. From then on the job is
    // reached by identifier, because pumpJob may finish and erase it.
    const int64_t id = job.id;
    jobs_.emplace(id, std::move(job));
    announce();
    pumpJob(id);
}

// ---- Fetching ----

void ClipboardHub::pumpJob(int64_t id) {
    for (;;) {
        auto it = jobs_.find(id);
        if (it == jobs_.end()) return;
        Job& job = it->second;
        auto peer = peers_.find(job.sessionID);
        if (peer == peers_.end()) return finishJob(id, "gone");
        if (job.fetch) {
            if (auto read = job.fetch->nextRequest()) {
                if (peer->second.send) peer->second.send(*read);
                job.lastActivity = services_.main->now();
                return armJobCheck(job, job.lastActivity + kFetchCheckDelay);
            }
        }
        // An open descriptor means that the current entry is a file, so its index is set. This has
        // to run before current is reset, since the final name comes from it.
        if (job.fd >= 0) {
            ::close(job.fd);
            job.fd = -1;
            // A staged file takes its name only once it is whole.
            const auto final = clipStagedPath(job.staging, job.event.files[*job.current->file]);
            std::error_code ignored;
            std::filesystem::rename(final.string() + ".part", final, ignored);
        }
        job.current.reset();
        job.fetch.reset();
        if (job.queue.empty()) return finishJob(id, std::nullopt);
        job.current = job.queue.front();
        job.queue.erase(job.queue.begin());
        const Job::Entry& entry = *job.current;
        // Every blob gets a fresh request number, so a late answer to an earlier one matches no
        // job and is dropped.
        job.fetch = ClipBlobFetch{.req = nextReq_++, .id = job.event.header.id, .blob = entry.blob, .size = entry.size,
                                  .expectedHash = entry.hash};
        if (entry.file) {
            const auto final = clipStagedPath(job.staging, job.event.files[*entry.file]);
            std::error_code ignored;
            // The parent is created here as well, for a file whose folder has no entry of its own
            // in the event.
            std::filesystem::create_directories(final.parent_path(), ignored);
            const std::string part = final.string() + ".part";
            // O_EXCL refuses an existing .part file instead of writing into it, and mode 0600
            // keeps the partial file to this user.
            job.fd = ::open(part.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
            if (job.fd < 0) return finishJob(id, "noSpace");
            markQuarantined(part);
        }
    }
}

void ClipboardHub::handleData(Peer& peer, const nlohmann::json& message) {
    const auto req = clipwire::integer(message, "req");
    if (!req) return;
    // Both the session and the request number have to match, so one device cannot feed another's
    // fetch.
    auto it = std::find_if(jobs_.begin(), jobs_.end(), [&](const auto& entry) {
        return entry.second.sessionID == peer.sessionID && entry.second.fetch && entry.second.fetch->req == *req;
    });
    if (it == jobs_.end()) return;
    Job& job = it->second;
    job.lastActivity = services_.main->now();
    ClipFetchStep step = job.fetch->accept(message);
    if (step.kind == ClipFetchStep::Kind::failed) return finishJob(job.id, step.code);
    // The piece is not complete yet. The activity time is already renewed, so a slow but steady
    // device does not time out.
    if (step.kind == ClipFetchStep::Kind::more) return;
    job.done += int64_t(step.bytes.size());
    if (job.fd >= 0) {
        if (!writeAllClipBytes(job.fd, step.bytes)) return finishJob(job.id, "noSpace");
    } else {
        auto& bytes = job.reps[job.fetch->blob];
        bytes.insert(bytes.end(), step.bytes.begin(), step.bytes.end());
    }
    for (auto& progress : transfers_)
        if (progress.id == job.id) progress.done = job.done;
    announce();
    pumpJob(job.id);
}

void ClipboardHub::armJobCheck(Job& job, Instant at) {
    if (job.check) job.check->cancel();
    // A moment already past gives a wait of zero rather than a negative one.
    const Duration wait = std::max(Duration::zero(), Duration(at - services_.main->now()));
    job.check = services_.main->schedule(wait, [weak = std::weak_ptr<ClipboardHub*>(self_), id = job.id] {
        if (auto hub = weak.lock(); hub && *hub) (*hub)->checkJob(id);
    });
}

void ClipboardHub::checkJob(int64_t id) {
    auto it = jobs_.find(id);
    if (it == jobs_.end()) return;
    Job& job = it->second;
    const Instant now = services_.main->now();
    // The timer is not moved by each message. With a request at 0 s and a partial answer at 10 s,
    // the check at 16 s finds only 6 s of silence and sets itself for 26 s.
    if (now - job.lastActivity >= kFetchIdleLimit) return finishJob(id, "timeout");
    // Something arrived since: look again once that has been quiet for as long.
    armJobCheck(job, job.lastActivity + kFetchCheckDelay);
}

void ClipboardHub::finishJob(int64_t id, const std::optional<std::string>& failure) {
    auto it = jobs_.find(id);
    if (it == jobs_.end()) return;
    // The job leaves the map before anything else happens, so observers and cancelJobs no longer
    // see it, and a second call for the same identifier does nothing. The descriptor is a plain
    // number, so it is closed by hand.
    Job job = std::move(it->second);
    jobs_.erase(it);
    if (job.check) job.check->cancel();
    if (job.fd >= 0) ::close(job.fd);
    std::erase_if(transfers_, [&](const ClipTransferProgress& p) { return p.id == id; });
    auto peer = peers_.find(job.sessionID);
    const std::string device = peer != peers_.end() ? peer->second.name : "A device";
    std::error_code ignored;
    if (failure) {
        std::filesystem::remove_all(job.staging, ignored);
        writeLog("clipboard: transfer " + std::to_string(id) + " failed: " + *failure);
        lastTransfer_ = ClipTransferRecord{std::chrono::system_clock::now(), device, true, job.summary,
                                           clipTransferFailureText(*failure)};
        return announce();
    }
    // Another copy became current while this one was being fetched, so it is dropped without a
    // failure record. A copy the user chose is written regardless.
    if (!job.makeCurrentCopy && (!sync_.current || sync_.current->id != job.event.header.id)) {
        std::filesystem::remove_all(job.staging, ignored);
        return announce();
    }
    writeJobToPasteboard(job);
    lastTransfer_ = ClipTransferRecord{std::chrono::system_clock::now(), device, true, job.summary, std::nullopt};
    if (!job.makeCurrentCopy) passOn(job);
    announce();
}

void ClipboardHub::writeJobToPasteboard(const Job& job) {
    if (!services_.pasteboard) return;
    ClipboardWrite out;
    // This display's clipboard holds one item: the first representation of each kind is written.
    for (const ClipItem& item : job.event.items)
        for (const ClipRep& rep : item.reps) {
            // A representation whose bytes are missing is left out, unless its size is 0: then it
            // is written as empty.
            std::vector<uint8_t> bytes;
            if (rep.inlineData) bytes = *rep.inlineData;
            else if (auto fetched = job.reps.find(rep.blob.value_or(-1)); fetched != job.reps.end()) bytes = fetched->second;
            else if (rep.size > 0) continue;
            out.add(rep.kind, bytes);
        }
    // Only top-level entries are listed, since a folder brings its contents along: {"docs"} is
    // written, {"docs", "a.txt"} is not.
    for (const ClipFile& file : job.event.files)
        if (file.path.size() == 1) out.files.push_back(clipStagedPath(job.staging, file));
    if (!job.makeCurrentCopy) out.marker = job.event.header.id.origin + ":" + std::to_string(job.event.header.id.seq);
    services_.pasteboard->write(out);
    // The write itself raises the change count. For a device's copy the new count is recorded as
    // already dealt with; for a copy the user chose it is not, so it remains a change beyond
    // lastChange_.
    if (!job.makeCurrentCopy) {
        ownChange_ = services_.pasteboard->changeCount();
        lastChange_ = *ownChange_;
    }
}

// The event is rebuilt with blob numbers of this side's own, because the other devices will read
// the bytes from here and not from the device that made the copy.
void ClipboardHub::passOn(Job& job) {
    Served served{job.event, {}, job.sessionID};
    served.event.items.clear();
    int64_t budget = int64_t(kClipInlineLimit);
    int64_t nextBlob = 0;
    for (const ClipItem& item : job.event.items) {
        ClipItem kept;
        for (ClipRep rep : item.reps) {
            std::vector<uint8_t> bytes;
            if (rep.inlineData) bytes = *rep.inlineData;
            else if (auto fetched = job.reps.find(rep.blob.value_or(-1)); fetched != job.reps.end()) bytes = fetched->second;
            else continue;
            rep.inlineData.reset();
            rep.blob.reset();
            // The budget is shared by all representations in order. With 100 bytes left, sizes 60,
            // 50 and 30 give inline, blob 0 and inline, as the 50 no longer fits but the 30 does.
            if (int64_t(bytes.size()) <= budget) {
                budget -= int64_t(bytes.size());
                rep.inlineData = std::move(bytes);
            } else {
                rep.blob = nextBlob;
                served.sources[nextBlob++] = std::make_shared<const Source>(std::move(bytes));
            }
            kept.reps.push_back(std::move(rep));
        }
        if (!kept.reps.empty()) served.event.items.push_back(std::move(kept));
    }
    for (ClipFile& file : served.event.files) {
        if (file.dir) continue;
        const auto staged = clipStagedPath(job.staging, file);
        struct stat status {};
        // lstat describes the entry itself, not the target of a link. If it fails, the announced
        // size is used and no modification time is recorded.
        const bool known = ::lstat(staged.c_str(), &status) == 0;
        // Numbering goes on from the representations: if they used blob 0, the first file is blob
        // 1. The numbers must not overlap, as both share one source map.
        file.blob = nextBlob;
        served.sources[nextBlob++] = std::make_shared<const Source>(FileSource{
            staged, known ? int64_t(status.st_size) : file.size,
            known ? std::optional<int64_t>(int64_t(status.st_mtim.tv_sec) * 1'000'000'000 + status.st_mtim.tv_nsec)
                  : std::nullopt});
    }
    const ClipEvent event = served.event;
    storeServed(std::move(served));
    // This job has already left jobs_, so its folder must be spared by name: the sources just
    // stored point into it.
    cleanStaging(job.staging);
    // Both tests are needed: the first skips the session the copy came from, the second any other
    // session of the same device.
    for (auto& [id, peer] : peers_)
        if (id != job.sessionID && peer.peerID != event.header.id.origin && mayServe(peer)) sendEvent(event, peer);
}

void ClipboardHub::cancelJobs(const std::function<bool(const Job&)>& which) {
    // Identifiers are gathered first because erasing during the walk would invalidate the
    // iterator. Observers are told once at the end, and only if something was cancelled; no
    // failure record is left.
    std::vector<int64_t> cancelled;
    for (auto& [id, job] : jobs_)
        if (which(job)) cancelled.push_back(id);
    for (int64_t id : cancelled) {
        Job& job = jobs_.at(id);
        if (job.check) job.check->cancel();
        if (job.fd >= 0) ::close(job.fd);
        std::error_code ignored;
        std::filesystem::remove_all(job.staging, ignored);
        std::erase_if(transfers_, [id](const ClipTransferProgress& p) { return p.id == id; });
        jobs_.erase(id);
    }
    if (!cancelled.empty()) announce();
}

// ---- The settings page's actions ----

void ClipboardHub::fetchWaitingFiles() {
    if (!waitingFilesEvent_) return;
    auto peer = peers_.find(waitingFilesEvent_->second);
    // If the device is gone or may not send now, the offer stays in place and can be tried again.
    if (peer == peers_.end() || !mayTake(peer->second)) return;
    const ClipEvent event = std::move(waitingFilesEvent_->first);
    waitingFilesEvent_.reset();
    waitingFiles_.reset();
    // If this is still the current copy, it finishes like any other, with its marker, and is
    // passed on. Otherwise it counts as the user's choice, or finishJob would discard it as
    // overtaken.
    const bool superseded = !sync_.current || sync_.current->id != event.header.id;
    acceptEvent(event, peer->second, superseded, true);
}

void ClipboardHub::useAlternative() {
    if (!alternative_) return;
    auto peer = peers_.find(alternative_->second);
    if (peer == peers_.end() || !mayTake(peer->second)) return;
    const ClipEvent event = std::move(alternative_->first);
    alternative_.reset();
    alternativeFrom_.reset();
    sync_.alternative.reset();
    // The copy lost to the current one, so it has to run as the user's choice to reach the
    // clipboard. The size limit still holds, so large files in it may end up waiting for the user.
    acceptEvent(event, peer->second, true, false);
}

}  // namespace velkora
