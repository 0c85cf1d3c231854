/*
 * Moves files to and from the sender by turning queued items into requests and the replies into
 * file reads and writes. Adding a transfer creates a public item and a private job under one id,
 * and pump() starts waiting items while slots are free. From then on handle() drives it: each
 * reply is matched to its job and passed to the handler for its kind, which sends the next
 * requests. A transfer ends in settle(), directly or through fail(); that releases the handle and
 * file, lets pump() fill the slot and then tells the owner. A one-second ticker fails running
 * transfers that have gone quiet.
 */
#include "receiver/files/RemoteTransferQueue.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <nlohmann/json.hpp>

#include "foundation/text/Base64.h"
#include "foundation/ShortDigest.h"
#include "foundation/text/UUIDText.h"

namespace velkora {
namespace {

namespace fs = std::filesystem;

// Makes a name usable as one path component: "a/b:c" becomes "a_b_c". An empty name, "." and ".."
// become "file", since they would name the folder itself or its parent.
std::string safeStagingName(const std::string& name) {
    std::string safe = name;
    for (char& c : safe)
        if (c == '/' || c == ':' || c == '\0') c = '_';
    if (safe.empty() || safe == "." || safe == "..") return "file";
    return safe;
}

}  // namespace

// The working state behind an item, under the same id in jobs_. settle() leaves the job there, so
// a handler's reference to it stays valid after a failure.
struct RemoteTransferQueue::Job {
    std::string id;
    // The handle from the sender's answer; empty before that answer and again after settle().
    std::optional<int64_t> x;
    std::optional<int64_t> req;
    // The request `req` was sent as ("download", "uploadBegin" or "uploadEnd") while its answer is due;
    // empty once it came. Only an answer of that kind to that request is taken.
    std::string awaiting;
    int fd = -1;  // a download's staging file, or an upload's source
    // Offset of the first byte not yet asked for.
    int64_t nextRead = 0;
    struct Range {
        int64_t o = 0;
        int64_t n = 0;
        Sha256Stream hasher;
    };
    // Ranges asked for but not yet verified, oldest first. Data must fill the front one.
    std::vector<Range> rangesOut;
    // Bytes written of the front range only; back to 0 when that range is verified.
    int64_t rangesOutWritten = 0;
    // The difference between `sent` and this is what an upload has in flight.
    int64_t acked = 0;
    int64_t sent = 0;
    // Runs over a whole upload; downloads use the hasher of each range instead.
    Sha256Stream hasher;
    // Set by start() and progress(), and compared with kIdleSeconds in tick().
    double lastActivity = 0;
    double started = 0;
    std::string conflict = "ask";
    std::string partPath;  // a download's file while it is written

    // Resetting the descriptor makes a second call harmless: the number may by then belong to
    // another open file.
    void closeFile() {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }
    ~Job() { closeFile(); }
};

RemoteTransferQueue::RemoteTransferQueue(Scheduler& main, std::string staging)
    : main_(main), staging_(std::move(staging)), self_(std::make_shared<RemoteTransferQueue*>(this)) {}

RemoteTransferQueue::~RemoteTransferQueue() {
    if (ticker_) ticker_->cancel();
}

double RemoteTransferQueue::clock() const { return now ? now() : main_.uptimeSeconds(); }

void RemoteTransferQueue::removeStagingFolder() {
    std::error_code ignored;
    fs::remove_all(staging_, ignored);
}

// The id keeps two downloads of the same name apart.
std::string RemoteTransferQueue::stagingFolderOf(const RemoteTransferItem& item) const { return staging_ + "/" + item.id; }

// The pointer is good only until items_ grows or loses an entry, so look the item up again after
// anything that may run a hook.
RemoteTransferItem* RemoteTransferQueue::itemOf(const std::string& id) {
    for (auto& item : items_)
        if (item.id == id) return &item;
    return nullptr;
}

RemoteTransferQueue::Job* RemoteTransferQueue::jobByReq(int64_t req) {
    for (auto& [id, job] : jobs_)
        if (job->req == req) return job.get();
    return nullptr;
}

// settle() clears the handle, so late pieces of an ended transfer find no job here.
RemoteTransferQueue::Job* RemoteTransferQueue::jobByHandle(int64_t x) {
    for (auto& [id, job] : jobs_)
        if (job->x == x) return job.get();
    return nullptr;
}

std::string RemoteTransferQueue::addDownload(const std::string& root, const std::vector<std::string>& path,
                                             bool forViewing, const std::string& batch) {
    RemoteTransferItem item;
    item.id = randomUUIDText();
    item.kind = forViewing ? RemoteTransferItem::Kind::view : RemoteTransferItem::Kind::save;
    item.name = path.empty() ? std::string() : path.back();
    item.batch = batch.empty() ? randomUUIDText() : batch;
    item.root = root;
    item.path = path;
    auto job = std::make_unique<Job>();
    job->id = item.id;
    // The job must be in place before pump(), which starts only items that have one.
    jobs_[item.id] = std::move(job);
    items_.push_back(item);
    pump();
    return item.id;
}

// If a slot is free and the source cannot be opened, the item fails inside pump(), so onSettled
// runs before the caller has the id.
std::string RemoteTransferQueue::addUpload(const std::string& localPath, const std::string& root,
                                           const std::vector<std::string>& folder, const std::string& conflict,
                                           const std::string& batch) {
    RemoteTransferItem item;
    item.id = randomUUIDText();
    item.kind = RemoteTransferItem::Kind::upload;
    item.name = fs::path(localPath).filename().string();
    struct stat status {};
    // The size is fixed here and announced to the sender. A failed stat gives 0 and leaves it to
    // the open in start() to report the file.
    item.size = ::stat(localPath.c_str(), &status) == 0 ? int64_t(status.st_size) : 0;
    item.localPath = localPath;
    item.batch = batch.empty() ? randomUUIDText() : batch;
    item.root = root;
    item.path = folder;
    auto job = std::make_unique<Job>();
    job->id = item.id;
    job->conflict = conflict;
    jobs_[item.id] = std::move(job);
    items_.push_back(item);
    pump();
    return item.id;
}

// Starts waiting items in the order they were added. Running ones are counted afresh from their
// states, so there is no separate counter to keep in step.
void RemoteTransferQueue::pump() {
    int running = 0;
    for (const auto& item : items_) running += item.state == RemoteTransferItem::State::running ? 1 : 0;
    for (size_t i = 0; i < items_.size() && running < kRunning; ++i) {
        if (items_[i].state != RemoteTransferItem::State::waiting) continue;
        ++running;
        if (auto job = jobs_.find(items_[i].id); job != jobs_.end()) start(items_[i], *job->second);
    }
    ensureTicker();
}

void RemoteTransferQueue::start(RemoteTransferItem& item, Job& job) {
    item.state = RemoteTransferItem::State::running;
    job.started = job.lastActivity = clock();
    job.req = nextRequestID();
    // Number and kind are recorded before send(), so handle() can match the answer however soon it
    // comes.
    job.awaiting = item.kind == RemoteTransferItem::Kind::upload ? "uploadBegin" : "download";
    if (item.kind == RemoteTransferItem::Kind::upload) {
        // Opened before anything is sent, so an unreadable file never reaches the sender. O_NOCTTY
        // keeps a terminal device from becoming the controlling terminal.
        job.fd = item.localPath.empty() ? -1 : ::open(item.localPath.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
        if (job.fd < 0) return fail(item.id, "unreadable");
        nlohmann::ordered_json payload{{"root", item.root}, {"path", item.path}, {"name", item.name},
                                       {"size", item.size}, {"conflict", job.conflict}};
        if (send) send("uploadBegin", std::move(payload), *job.req);
        return;
    }
    const char* purpose = item.kind == RemoteTransferItem::Kind::view ? "view" : "save";
    if (send) send("download", {{"root", item.root}, {"path", item.path}, {"purpose", purpose}}, *job.req);
}

bool RemoteTransferQueue::handle(const RemoteFilesReply& reply) {
    const std::string& op = reply.op;
    // Answers are found by request number and happen once per request; pieces are found by handle
    // and may come many times.
    const bool answer = op == "download" || op == "uploadBegin" || op == "uploadEnd";
    const bool piece = op == "data" || op == "read" || op == "uploadAck";
    if (!answer && !piece) return false;
    Job* job = nullptr;
    if (answer) job = reply.req ? jobByReq(*reply.req) : nullptr;
    else job = reply.x ? jobByHandle(*reply.x) : nullptr;
    // Pieces still on their way when a transfer ends name a handle that is gone: nothing to say of them.
    if (!job && piece) return false;
    RemoteTransferItem* item = job ? itemOf(job->id) : nullptr;
    // discardViewDownloads() removes items but not their jobs, so a late answer to such a download
    // is still taken as known, without a log line.
    if (job && !item) return op == "download" || op == "uploadBegin";
    // An answer is matched by its request and the kind of request it was, a piece by its handle and the
    // transfer's kind: a reply naming another transfer's request, or of the wrong kind, changes nothing.
    const bool upload = item && item->kind == RemoteTransferItem::Kind::upload;
    // For pieces, the comparison pairs "uploadAck" with uploads and "data" or "read" with
    // downloads: "data" for an upload compares false with true and is refused.
    if (!item || (answer ? job->awaiting != op : (op == "uploadAck") != upload)) {
        if (log) {
            unmatched_.log("unmatched", clock(), log, [&op] {
                return "files: a \"" + op + "\" reply matches no transfer; ignored";
            });
        }
        return false;
    }
    // Cleared before the handler runs, because onUploadBegin() can reach pumpUpload(), which sets
    // it to "uploadEnd" for an empty file. It also makes a repeated answer fail the check above.
    if (answer) job->awaiting.clear();
    if (op == "download") onDownload(*job, reply);
    else if (op == "data") onData(*job, reply);
    else if (op == "read") onRead(*job, reply);
    else if (op == "uploadBegin") onUploadBegin(*job, reply);
    else if (op == "uploadAck") onUploadAck(*job, reply);
    else onUploadEnd(*job, reply);
    return true;
}

void RemoteTransferQueue::onDownload(Job& job, const RemoteFilesReply& reply) {
    RemoteTransferItem* item = itemOf(job.id);
    // The answer may come after the transfer has timed out; an ended transfer is not started
    // again.
    if (!item || item->state != RemoteTransferItem::State::running) return;
    if (!reply.ok || !reply.x || !reply.size || *reply.size < 0) return fail(job.id, reply.error.value_or("failed"));
    // Stored before the folder and file are made, so that if those fail settle() can still close
    // the sender's handle.
    job.x = reply.x;
    item->size = *reply.size;
    item->transferred = 0;
    job.nextRead = 0;
    const std::string folder = stagingFolderOf(*item);
    std::error_code error;
    fs::create_directories(folder, error);
    if (error) return fail(job.id, "storage");
    ::chmod(staging_.c_str(), 0700);
    ::chmod(folder.c_str(), 0700);
    job.partPath = folder + "/" + safeStagingName(item->name) + ".part";
    // O_NOFOLLOW refuses a symbolic link in the file's place, and the mode gives access to the
    // owner alone.
    job.fd = ::open(job.partPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (job.fd < 0) return fail(job.id, "storage");
    item->localPath = job.partPath;
    // An empty file has no range whose answer could finish it, so it is finished at once.
    if (item->size > 0) return requestReads(job);
    finishDownload(job);
}

// Tops up the ranges in flight. For 1,200,000 bytes it first asks for 524,288 at 0 and 524,288 at
// 524,288; once the first is verified it asks for the last 151,424 at 1,048,576.
void RemoteTransferQueue::requestReads(Job& job) {
    RemoteTransferItem* item = itemOf(job.id);
    if (!item || !job.x) return;
    while (int(job.rangesOut.size()) < kRangesOut && job.nextRead < item->size) {
        const int64_t length = std::min(item->size - job.nextRead, kRangeBytes);
        // Recorded before sending, so the data finds its range. The request number is not kept, as
        // these replies are matched by handle.
        job.rangesOut.push_back({job.nextRead, length, Sha256Stream()});
        if (send) send("read", {{"x", *job.x}, {"o", job.nextRead}, {"n", length}}, nextRequestID());
        job.nextRead += length;
    }
}

void RemoteTransferQueue::onData(Job& job, const RemoteFilesReply& reply) {
    if (job.rangesOut.empty() || !reply.offset || !reply.data) return fail(job.id, "badData");
    auto& range = job.rangesOut.front();
    const int64_t length = int64_t(reply.data->size());
    // Data must continue exactly where the last piece ended and stay inside the front range. With
    // 22,000 bytes written of the range at 524,288, only offset 546,288 is accepted. This strict
    // order is what lets the file be written without seeking.
    if (*reply.offset != range.o + job.rangesOutWritten || job.rangesOutWritten + length > range.n)
        return fail(job.id, "badData");
    // write() may take only part of the data, so the rest is offered again. A result of 0 counts
    // as a failure, or the loop could spin forever.
    for (size_t done = 0; done < reply.data->size();) {
        const ssize_t put = ::write(job.fd, reply.data->data() + done, reply.data->size() - done);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) return fail(job.id, "storage");
        done += size_t(put);
    }
    range.hasher.update(*reply.data);
    job.rangesOutWritten += length;
    progress(job, length);
}

// Closes the front range: the reply must name its offset and come after all its bytes, and the
// digest must match before the next range moves to the front.
void RemoteTransferQueue::onRead(Job& job, const RemoteFilesReply& reply) {
    if (!reply.ok) return fail(job.id, reply.error.value_or("failed"));
    if (job.rangesOut.empty() || !reply.offset || *reply.offset != job.rangesOut.front().o ||
        job.rangesOutWritten != job.rangesOut.front().n)
        return fail(job.id, "badData");
    if (!reply.sha || *reply.sha != job.rangesOut.front().hasher.shortDigest()) return fail(job.id, "digest");
    job.rangesOut.erase(job.rangesOut.begin());
    job.rangesOutWritten = 0;
    RemoteTransferItem* item = itemOf(job.id);
    // When everything has been asked for but a range is still out, requestReads() sends nothing
    // and the download simply waits.
    if (item && (item->transferred < item->size || !job.rangesOut.empty())) return requestReads(job);
    finishDownload(job);
}

// Flushes the data to disk before the rename, so that the final name does not appear ahead of its
// contents.
void RemoteTransferQueue::finishDownload(Job& job) {
    RemoteTransferItem* item = itemOf(job.id);
    if (!item) return;
    ::fsync(job.fd);
    job.closeFile();
    // Only a whole, verified file takes the name; a taken name is never replaced.
    const std::string final = stagingFolderOf(*item) + "/" + safeStagingName(item->name);
    if (::renameat2(AT_FDCWD, job.partPath.c_str(), AT_FDCWD, final.c_str(), RENAME_NOREPLACE) != 0)
        return fail(job.id, "storage");
    // Set before settle(), which hands a copy of the item to onSettled.
    item->localPath = final;
    settle(job.id, RemoteTransferItem::State::done);
}

void RemoteTransferQueue::onUploadBegin(Job& job, const RemoteFilesReply& reply) {
    RemoteTransferItem* item = itemOf(job.id);
    if (!item || item->state != RemoteTransferItem::State::running) return;
    // Tested before `ok`, so a skip is settled as such whatever else the reply says.
    if (reply.skipped) {
        item->resultName = reply.name;
        return settle(job.id, RemoteTransferItem::State::skipped);
    }
    if (reply.ok && reply.x) {
        job.x = reply.x;
        item->resultName = reply.name;
        return pumpUpload(job);
    }
    // A taken name frees the slot without settling, so onSettled is not called. The item is
    // neither running nor at rest: tick() passes over it, while failAll() still ends it.
    if (reply.error == "exists") {
        job.closeFile();
        item->state = RemoteTransferItem::State::conflict;
        item->reason = reply.suggest.value_or("");
        return pump();
    }
    fail(job.id, reply.error.value_or("failed"));
}

// Called after the begin answer and after each acknowledgement. The window is tested before each
// chunk, so sixteen full chunks can be out: after 15 the difference is 330,000 and one more goes;
// at 352,000 it stops until an acknowledgement comes.
void RemoteTransferQueue::pumpUpload(Job& job) {
    RemoteTransferItem* item = itemOf(job.id);
    if (!item || !job.x || job.fd < 0) return;
    std::vector<uint8_t> chunk(kChunkBytes);
    while (job.sent < item->size && job.sent - job.acked <= kMaxUnacknowledged) {
        const size_t want = size_t(std::min<int64_t>(int64_t(kChunkBytes), item->size - job.sent));
        ssize_t got = ::read(job.fd, chunk.data(), want);
        while (got < 0 && errno == EINTR) got = ::read(job.fd, chunk.data(), want);
        // A result of 0 means the file is now shorter than the size announced, so the upload
        // cannot be completed.
        if (got <= 0) return fail(job.id, "unreadable");
        const std::span<const uint8_t> bytes(chunk.data(), size_t(got));
        job.hasher.update(bytes);
        if (send) send("uploadData", {{"x", *job.x}, {"o", job.sent}, {"d", base64Encode(bytes)}}, nextRequestID());
        job.sent += got;
    }
    // The end is sent only after the last byte is acknowledged. An empty file has no chunk to
    // acknowledge and gets here on the first call.
    if (item->size == 0 || (job.sent >= item->size && job.acked >= item->size)) {
        job.req = nextRequestID();
        job.awaiting = "uploadEnd";
        if (send) send("uploadEnd", {{"x", *job.x}, {"sha", job.hasher.hexSoFar()}}, *job.req);
    }
}

void RemoteTransferQueue::onUploadAck(Job& job, const RemoteFilesReply& reply) {
    if (!reply.ok || !reply.offset) return fail(job.id, reply.error.value_or("failed"));
    // Offsets are running totals: after 44,000, an acknowledgement of 110,000 adds 66,000. A
    // repeated one adds nothing but still counts as activity.
    const int64_t delta = *reply.offset - job.acked;
    job.acked = *reply.offset;
    progress(job, delta > 0 ? delta : 0);
    pumpUpload(job);
}

void RemoteTransferQueue::onUploadEnd(Job& job, const RemoteFilesReply& reply) {
    RemoteTransferItem* item = itemOf(job.id);
    if (!item) return;
    if (!reply.ok) return fail(job.id, reply.error.value_or("failed"));
    if (reply.name) item->resultName = reply.name;
    // Copied before settle(), because its hooks may change items_ and leave the pointer dangling.
    const std::string root = item->root;
    const auto path = item->path;
    settle(job.id, RemoteTransferItem::State::done);
    if (onRemoteChange) onRemoteChange(root, path);
}

void RemoteTransferQueue::settle(const std::string& id, RemoteTransferItem::State state, const std::string& reason) {
    RemoteTransferItem* item = itemOf(id);
    if (!item) return;
    const bool download = item->kind != RemoteTransferItem::Kind::upload;
    if (auto found = jobs_.find(id); found != jobs_.end()) {
        Job& job = *found->second;
        if (job.x && send) {
            // A download's handle is closed however it ended. An upload is cancelled only if it
            // did not finish, since "uploadEnd" has already concluded a finished one.
            if (download) send("close", {{"x", *job.x}}, nextRequestID());
            else if (state != RemoteTransferItem::State::done) send("uploadCancel", {{"x", *job.x}}, nextRequestID());
        }
        job.closeFile();
        job.x.reset();
        job.rangesOut.clear();
        job.rangesOutWritten = 0;
    }
    // Set before pump(), which would otherwise count this item as still running.
    item->state = state;
    item->reason = reason;
    // A finished download keeps its file and a failed one keeps whatever was written; the other
    // endings remove the folder.
    if (download && state != RemoteTransferItem::State::failed && state != RemoteTransferItem::State::done) {
        std::error_code ignored;
        fs::remove_all(stagingFolderOf(*item), ignored);
        item->localPath.clear();
    }
    // A copy, because pump() and the hook may change items_ under the pointer.
    const RemoteTransferItem settled = *item;
    pump();
    if (onSettled) onSettled(settled);
}

void RemoteTransferQueue::fail(const std::string& id, const std::string& reason) {
    RemoteTransferItem* item = itemOf(id);
    // An ended item keeps its first outcome: a second failure neither changes the reason nor calls
    // onSettled again.
    if (!item || item->atRest()) return;
    if (log) log("files: transfer " + std::string(item->kind == RemoteTransferItem::Kind::upload ? "up" : "down") +
                 " failed: " + reason);
    settle(id, RemoteTransferItem::State::failed, reason);
}

void RemoteTransferQueue::progress(Job& job, int64_t bytes) {
    RemoteTransferItem* item = itemOf(job.id);
    if (!item) return;
    const double t = clock();
    job.lastActivity = t;
    item->transferred += bytes;
    // The average since the start, not the current speed. The floor of 0.25 s tames the first
    // pieces: 22,000 bytes after 0.01 s show as 88,000 per second, not 2,200,000.
    item->bytesPerSecond = double(item->transferred) / std::max(0.25, t - job.started);
}

// Ids are collected first because failing one can change items_. Each failure also frees a slot,
// so a waiting item may be started briefly before its own turn to fail.
void RemoteTransferQueue::failAll(const std::string& reason) {
    std::vector<std::string> moving;
    for (const auto& item : items_)
        if (!item.atRest()) moving.push_back(item.id);
    for (const auto& id : moving) fail(id, reason);
}

void RemoteTransferQueue::discardViewDownloads() {
    std::vector<std::string> views;
    for (const auto& item : items_)
        if (item.kind == RemoteTransferItem::Kind::view) views.push_back(item.id);
    for (const auto& id : views) {
        RemoteTransferItem* item = itemOf(id);
        if (item && !item->atRest()) settle(id, RemoteTransferItem::State::cancelled);
        // Looked up again after settle(). The removal here is for finished and failed downloads,
        // whose folders settle() leaves in place.
        if ((item = itemOf(id))) {
            std::error_code ignored;
            fs::remove_all(stagingFolderOf(*item), ignored);
        }
    }
    std::erase_if(items_, [](const RemoteTransferItem& item) { return item.kind == RemoteTransferItem::Kind::view; });
}

// Each timer serves one tick and none is set while nothing runs; pump() calls this again when work
// starts.
void RemoteTransferQueue::ensureTicker() {
    if (ticker_) return;
    const bool running = std::any_of(items_.begin(), items_.end(), [](const RemoteTransferItem& item) {
        return item.state == RemoteTransferItem::State::running;
    });
    if (!running) return;
    ticker_ = main_.schedule(std::chrono::seconds(1), [weak = std::weak_ptr<RemoteTransferQueue*>(self_)] {
        if (const auto alive = weak.lock()) (*alive)->tick();
    });
}

void RemoteTransferQueue::tick() {
    // Must come first, since ensureTicker() does nothing while a timer is held.
    ticker_.reset();
    const double t = clock();
    std::vector<std::string> stalled;
    for (const auto& item : items_) {
        if (item.state != RemoteTransferItem::State::running) continue;
        const auto job = jobs_.find(item.id);
        // Checked once a second, so a stalled transfer fails at the first tick after more than 20
        // s of silence. Waiting items and conflicts do not time out.
        if (job != jobs_.end() && t - job->second->lastActivity > kIdleSeconds) stalled.push_back(item.id);
    }
    for (const auto& id : stalled) fail(id, "timeout");
    ensureTicker();
}

}  // namespace velkora
