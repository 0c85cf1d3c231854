/*
 * Syncs the clipboard with the sender through "clip" messages. The join tells the sender this
 * device's settings, and the state that comes back opens or closes each direction. Going out,
 * checkLocalChange reads a new local copy, offerLocal sends it as an event and keeps its larger
 * pieces, and handleRead serves those on request. Coming in, handleEvent turns an event into a
 * job, pumpJob fetches its pieces one request at a time and finishJob writes the result to the
 * platform clipboard. The sequence and Lamport counters are stored whenever they may have moved,
 * so that a later model continues from them.
 */
#include "receiver/clipboard/ClipboardModel.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <nlohmann/json.hpp>

#include "foundation/Log.h"
#include "foundation/UserDefaults.h"

namespace velkora {
namespace {

constexpr const char* kClientEnabledKey = clipkeys::kEnabled;
constexpr const char* kClientDirectionKey = "clipboard.direction";
constexpr const char* kClientTypesKey = clipkeys::kTypes;
constexpr const char* kClientFilesKey = clipkeys::kFiles;
constexpr const char* kClientAutoSendKey = "clipboard.autoSend";
constexpr const char* kClientMaxBytesKey = clipkeys::kMaxBytes;
constexpr const char* kClientSeqKey = clipkeys::kSeq;
constexpr const char* kClientLamportKey = clipkeys::kLamport;

bool clientFlag(const UserDefaults& defaults, const char* key, bool fallback) {
    auto value = defaults.value(key);
    // A stored value of another type is treated like a missing one and gives the fallback.
    return value && value->is_boolean() ? value->get<bool>() : fallback;
}

uint64_t clientCounter(const UserDefaults& defaults, const char* key) {
    const int64_t value = defaults.integer(key, 0);
    // Negative values become 0; cast directly, -1 would turn into the largest unsigned counter.
    return value < 1 ? 0 : uint64_t(value);
}

bool clientFileNameAllowed(const std::string& name) {
    // The explicit length 3 keeps the NUL in the set of refused characters, since a plain literal
    // would end before it. The limit of 255 counts bytes, not characters.
    return !name.empty() && name != "." && name != ".." && name.size() <= 255 &&
           name.find_first_of(std::string_view("/\\\0", 3)) == std::string::npos;
}

std::vector<nlohmann::ordered_json> clientFileAnswer(const ClipboardPlatform::File& file, int64_t req, int64_t off, int64_t n) {
    auto error = [&](const char* code) { return ClipBlobFetch::readReply(req, off, nullptr, std::string(code)); };
    // O_NOFOLLOW refuses a symbolic link as the last path component, and O_NONBLOCK keeps the open
    // from hanging on a FIFO before the file type is known.
    const int fd = ::open(file.path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return error("gone");
    struct stat status {};
    // Checked on the open descriptor and not on the path, so the file that is tested is the same
    // one that is read below.
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(fd);
        return error("gone");
    }
    // The size was announced with the offer; a file that has since grown or shrunk is answered as
    // changed instead of being sent in mismatched pieces.
    if (int64_t(status.st_size) != file.size) {
        ::close(fd);
        return error("changed");
    }
    const std::vector<uint8_t> window = clipReadFileWindow(fd, file.size, off, n);
    ::close(fd);
    return ClipBlobFetch::readReply(req, off, &window, std::nullopt);
}

}  // namespace

// Loads the stored settings and counters without sending or publishing anything; the first join
// waits for resetForSender. Scheduled callbacks hold self_ weakly and check the pointer inside it,
// which the destructor sets to null.
ClipboardModel::ClipboardModel(UserDefaults& defaults, Scheduler& main, std::optional<std::string> origin)
    : defaults_(defaults),
      main_(main),
      sync_(origin.value_or("device"), clientCounter(defaults, kClientSeqKey), clientCounter(defaults, kClientLamportKey)),
      self_(std::make_shared<ClipboardModel*>(this)) {
    const SharedSettings shared = storedSharedSettings();
    enabled_ = shared.enabled;
    types_ = shared.types;
    syncFiles_ = shared.syncFiles;
    maxBytes_ = shared.maxBytes;
    direction_ = enumFromRaw<ClipDirection>(defaults.string(kClientDirectionKey, "both")).value_or(ClipDirection::both);
    autoSend_ = clientFlag(defaults, kClientAutoSendKey, true);
}

ClipboardModel::SharedSettings ClipboardModel::storedSharedSettings() const {
    SharedSettings shared;
    shared.enabled = clientFlag(defaults_, kClientEnabledKey, false);
    // Any stored text other than "text" reads as all types.
    shared.types = defaults_.string(kClientTypesKey, "all") == "text" ? ClipTypes::text : ClipTypes::all;
    shared.syncFiles = clientFlag(defaults_, kClientFilesKey, true);
    const int64_t stored = defaults_.integer(kClientMaxBytesKey, 10'000'000);
    // A stored limit outside the accepted range is replaced by the default, not clamped to the
    // nearest bound.
    shared.maxBytes = clipkeys::acceptedMaxBytes(stored) ? stored : 10'000'000;
    return shared;
}

void ClipboardModel::followStoredSettings() {
    const SharedSettings stored = storedSharedSettings();
    // Without a difference nothing is sent, so this can be called repeatedly without producing
    // joins. Direction and auto-send are not among the settings followed here.
    if (stored == SharedSettings{enabled_, types_, syncFiles_, maxBytes_}) return;
    enabled_ = stored.enabled;
    types_ = stored.types;
    syncFiles_ = stored.syncFiles;
    maxBytes_ = stored.maxBytes;
    settingsChanged();
}

ClipboardModel::~ClipboardModel() {
    *self_ = nullptr;
    // With the model pointer already cleared, a callback that still manages to run finds no model
    // and returns.
    if (answerWait_) answerWait_->cancel();
    if (job_ && job_->check) job_->check->cancel();
}

// ---- Settings ----

void ClipboardModel::setEnabled(bool enabled) {
    enabled_ = enabled;
    defaults_.setBool(kClientEnabledKey, enabled);
    settingsChanged();
}

void ClipboardModel::setDirection(ClipDirection direction) {
    direction_ = direction;
    defaults_.setString(kClientDirectionKey, std::string(rawValue(direction)));
    settingsChanged();
}

void ClipboardModel::setTypes(ClipTypes types) {
    types_ = types;
    defaults_.setString(kClientTypesKey, std::string(rawValue(types)));
    settingsChanged();
}

void ClipboardModel::setSyncFiles(bool syncFiles) {
    syncFiles_ = syncFiles;
    defaults_.setBool(kClientFilesKey, syncFiles);
    settingsChanged();
}

void ClipboardModel::setMaxBytes(int64_t maxBytes) {
    maxBytes_ = maxBytes;
    defaults_.setInteger(kClientMaxBytesKey, maxBytes);
    settingsChanged();
}

// Auto-send is not part of the join message, so unlike the other setters this one does not contact
// the sender.
void ClipboardModel::setAutoSend(bool autoSend) {
    autoSend_ = autoSend;
    defaults_.setBool(kClientAutoSendKey, autoSend);
}

// Switching off first drops the running fetch, the sender's waiting files and the pending local
// change, and then sends the leave. While enabled, every settings change sends a fresh join with
// the complete settings.
void ClipboardModel::settingsChanged() {
    if (!enabled_) {
        cancelJob();
        senderFiles_.reset();
        localChangePending_ = false;
    }
    sendJoinOrLeave();
    publish();
}

void ClipboardModel::publish() const {
    if (changed) changed();
}

void ClipboardModel::sendJoinOrLeave() {
    if (!available_) return;
    if (enabled_) {
        nlohmann::ordered_json join;
        join["type"] = "clip";
        join["op"] = "join";
        join["on"] = true;
        join["dir"] = rawValue(direction_);
        join["types"] = rawValue(types_);
        join["files"] = syncFiles_;
        join["max"] = maxBytes_;
        // A copy that waits to be sent is not one the sender has seen.
        ClipSeenMap seen = sync_.seen;
        // If the waiting copy has sequence 8, the join reports at most 7 for its origin. Reporting
        // 8 would tell the sender that it already has a copy it never received.
        if (unsent_)
            if (auto own = seen.find(unsent_->header.id.origin); own != seen.end())
                own->second = std::min(own->second, unsent_->header.id.seq - 1);
        join["seen"] = clipwire::seenObject(seen);
        // Holds whether the join really went out, so that a later switch-off sends a leave only if
        // there was a join.
        joined_ = send(join);
        // A sender drops what comes before it admitted the session: until it answers, ask again.
        if (answerWait_) answerWait_->cancel();
        // The retry calls this same method, which schedules the next one, until an answer arrives
        // or sync is switched off. Once answered_ is set, a join for changed settings is sent only
        // once, because the timer then finds nothing to do.
        answerWait_ = main_.schedule(kJoinRetry, [weak = std::weak_ptr<ClipboardModel*>(self_)] {
            auto model = weak.lock();
            if (model && *model && !(**model).answered_ && (**model).enabled_) (**model).sendJoinOrLeave();
        });
        return;
    }
    if (joined_) send({{"type", "clip"}, {"op", "leave"}});
    joined_ = false;
    senderState_ = SenderState::idle;
}

// ---- The sender's state ----

void ClipboardModel::resetForSender(bool available) {
    const bool wasAvailable = available_;
    available_ = available;
    joined_ = false;
    // Clearing this makes the join retries start again for the new session.
    answered_ = false;
    if (answerWait_) answerWait_->cancel();
    if (!available) {
        senderState_ = SenderState::unavailable;
        toDevice_ = toSender_ = false;
        cancelJob();
        // What the next session may still read: the pieces of the copy that waits for it.
        std::erase_if(served_, [&](const auto& entry) { return !unsent_ || entry.first != unsent_->header.id; });
        // Keeps the order list in step with served_, because offerLocal uses its length to decide
        // which copy to discard.
        std::erase_if(servedOrder_, [&](const ClipEventID& id) { return !served_.contains(id); });
        alternative_.reset();
        senderFiles_.reset();
        localChangePending_ = false;
        // Set only on the change from available to unavailable; repeated calls while the sender is
        // away do not extend the gap.
        if (wasAvailable) senderGoneAt_ = main_.now();
        return publish();
    }
    // A copy made while the session was rebuilt or its connection came back (the sender away a short
    // while) is offered once this session is ready; after a longer absence only copies made from now on.
    const bool rebuilt = senderGoneAt_ && main_.now() - *senderGoneAt_ <= kRebuildGap && lastChange_;
    senderGoneAt_.reset();
    // Taking the present change count as the baseline makes what is already on the clipboard count
    // as seen. In the rebuilt case the old baseline stays, so a copy made during the gap still
    // shows up as a change.
    if (!rebuilt) {
        if (platform_) lastChange_ = platform_->changeCount();
        else lastChange_.reset();
        if (unsent_) served_.erase(unsent_->header.id);
        servedOrder_.clear();
        unsent_.reset();
    }
    sendJoinOrLeave();
}

void ClipboardModel::connectionReady() {
    // Asks at once when the connection is ready instead of waiting for the retry timer, unless the
    // sender has already answered.
    if (available_ && enabled_ && !answered_) sendJoinOrLeave();
}

void ClipboardModel::handleMessage(const nlohmann::json& message) {
    auto op = clipwire::string(message, "op");
    if (!op) return;
    if (*op == "state") return handleState(message);
    if (*op == "read") return handleRead(message);
    if (*op == "event") {
        if (auto event = ClipEvent::parse(message)) handleEvent(*event);
        return;
    }
    if ((*op == "data" || *op == "readEnd") && job_ && job_->fetch) {
        // Replies to an earlier fetch, for instance one of a cancelled job, carry another request
        // number and are ignored.
        if (clipwire::integer(message, "req") != job_->fetch->req) return;
        // Any reply to the current request counts as activity, even one that leaves the window
        // incomplete, and so holds off the idle timeout.
        job_->lastActivity = main_.now();
        ClipFetchStep step = job_->fetch->accept(message);
        if (step.kind == ClipFetchStep::Kind::failed) return finishJob(step.code);
        if (step.kind == ClipFetchStep::Kind::more) return;
        // A finished window is appended to its blob's bytes, and pumpJob then asks for the next
        // window or moves on to the next blob.
        auto& bytes = job_->reps[job_->fetch->blob];
        bytes.insert(bytes.end(), step.bytes.begin(), step.bytes.end());
        if (progress_) progress_->done += int64_t(step.bytes.size());
        pumpJob();
        publish();
    }
}

void ClipboardModel::handleState(const nlohmann::json& message) {
    answered_ = true;
    if (answerWait_) answerWait_->cancel();
    auto state = clipwire::string(message, "state");
    // A missing or unknown state is treated as off.
    senderState_ = state ? enumFromRaw<SenderState>(*state).value_or(SenderState::off) : SenderState::off;
    if (senderState_ == SenderState::unavailable) senderState_ = SenderState::off;  // never the sender's to say
    const bool ready = senderState_ == SenderState::ready;
    // Both directions and the file permission need the ready state; in any other state they are
    // false whatever the message says.
    toDevice_ = ready && clipwire::boolean(message, "toDevice").value_or(false);
    toSender_ = ready && clipwire::boolean(message, "toMac").value_or(false);
    senderTypes_ = clipwire::string(message, "types") == "text" ? ClipTypes::text : ClipTypes::all;
    senderAllowsFiles_ = ready && clipwire::boolean(message, "files").value_or(false);
    // A limit of -5 becomes 0, 300,000,000 becomes 200,000,000, and a missing one counts as
    // 10,000,000.
    senderMax_ = std::clamp<int64_t>(clipwire::integer(message, "max").value_or(10'000'000), 0, 200'000'000);
    always_ = clipwire::string(message, "duration") == "always";
    senderRead_ = clipwire::string(message, "macRead").value_or("allowed");
    if (auto seen = message.find("seen"); message.is_object() && seen != message.end() && seen->is_object()) {
        ClipSeenMap merged;
        // Entries that are not integers are skipped. Negative ones become 0 before the cast, which
        // would otherwise make them huge.
        for (const auto& [origin, value] : seen->items())
            if (value.is_number_integer())
                merged[origin] = value.is_number_unsigned() ? value.get<uint64_t>()
                                                            : uint64_t(std::max<int64_t>(value.get<int64_t>(), 0));
        sync_.mergeSeen(merged);
        persistCounters();
    }
    if (ready) {
        // The waiting copy goes out before the clipboard is checked for a newer one, which keeps
        // the copies in order. If the send fails, it stays waiting for the next ready state.
        if (unsent_ && canSendToSender() && send(unsent_->message())) unsent_.reset();
        checkLocalChange();
    } else {
        // Without a ready sender the remaining pieces cannot be counted on, so the running fetch
        // is dropped without a transfer note.
        cancelJob();
    }
    publish();
}

bool ClipboardModel::canSendToSender() const {
    // Needs this device's switch and direction as well as the sender's ready state and its own
    // permission; canReceiveFromSender mirrors this for the other direction.
    return available_ && enabled_ && senderState_ == SenderState::ready && toSender_ && direction_ != ClipDirection::toDevice;
}

bool ClipboardModel::canReceiveFromSender() const {
    return available_ && enabled_ && senderState_ == SenderState::ready && toDevice_ && direction_ != ClipDirection::toHost;
}

ClipTypes ClipboardModel::effectiveTypes() const {
    // The narrower side wins: text on either side limits both to text.
    return types_ == ClipTypes::all && senderTypes_ == ClipTypes::all ? ClipTypes::all : ClipTypes::text;
}

// With 5,000,000 from the sender and 10,000,000 here, the limit is 5,000,000. It applies to one
// representation, not to the whole event.
int64_t ClipboardModel::offerLimit() const { return std::min(senderMax_, maxBytes_); }

void ClipboardModel::persistCounters() {
    defaults_.setInteger(kClientSeqKey, int64_t(sync_.seq));
    defaults_.setInteger(kClientLamportKey, int64_t(sync_.lamport));
}

// ---- Sending local copies ----

void ClipboardModel::checkLocalChange() {
    if (!canSendToSender() || !platform_) return;
    const int64_t count = platform_->changeCount();
    // The count is compared for inequality only, so several copies between two checks lead to one
    // offer, of the newest contents.
    if (lastChange_ == count) return;
    // This count came from finishJob writing the sender's copy; offering it would send that copy
    // back where it came from.
    if (ownChange_ == count) {
        lastChange_ = count;
        return;
    }
    // lastChange_ stays behind on purpose: the change is found again by the next check, and goes
    // out if auto-send is on by then.
    if (!autoSend_) {
        localChangePending_ = true;
        return;
    }
    // Recorded before the read, so contents that cannot be read or offered are not tried again on
    // every check.
    lastChange_ = count;
    localChangePending_ = false;
    if (auto contents = platform_->readItems(effectiveTypes() == ClipTypes::text, offerLimit()))
        offerLocal(contents->first, contents->second);
}

void ClipboardModel::offerLocal(const ClipboardPlatform::Items& items, const std::vector<ClipboardPlatform::File>& files) {
    if (!canSendToSender()) return;
    std::map<int64_t, Source> sources;
    int64_t nextBlob = 0;
    // One inline budget is shared by the whole event. If it were 100, a representation of 60 bytes
    // would go inline, the next one of 60 would become a blob, and a following one of 40 would
    // still fit inline.
    int64_t budget = int64_t(kClipInlineLimit);
    ClipEvent event;
    // At most 16 items with 6 representations each are looked at. A representation that is skipped
    // still uses up one of the six places.
    for (size_t i = 0; i < items.size() && i < 16; ++i) {
        ClipItem item;
        for (size_t r = 0; r < items[i].size() && r < 6; ++r) {
            const auto& [kind, bytes] = items[i][r];
            if (effectiveTypes() == ClipTypes::text && kind != ClipKind::text && kind != ClipKind::url) continue;
            if (int64_t(bytes.size()) > offerLimit()) continue;
            ClipRep rep{kind, int64_t(bytes.size()), clipDigestText(bytes), std::nullopt, std::nullopt};
            if (rep.size <= budget) {
                budget -= rep.size;
                rep.inlineData = bytes;
            } else {
                rep.blob = nextBlob;
                sources[nextBlob++] = bytes;
            }
            item.reps.push_back(std::move(rep));
        }
        if (!item.reps.empty()) event.items.push_back(std::move(item));
    }
    if (syncFiles_ && senderAllowsFiles_ && effectiveTypes() == ClipTypes::all)
        for (size_t i = 0; i < files.size() && i < 64; ++i) {
            if (!clientFileNameAllowed(files[i].name)) continue;
            // A file is always offered as a blob; its contents stay on disk and are read only when
            // the sender asks. Blob numbers continue from those of the items, so one map serves
            // both.
            event.files.push_back({{files[i].name}, files[i].size, false, nextBlob});
            sources[nextBlob++] = files[i];
        }
    if (event.items.empty() && event.files.empty()) {
        lastTransfer_ = TransferNote{false, "Copy", "Too large or not a type that syncs"};
        return;
    }
    auto header = sync_.recordLocal(ClipEvent::contentHash(event.items, event.files));
    // No header means that sync_ did not record this as a new copy, so nothing is sent and the
    // counters stay as stored.
    if (!header) return;
    persistCounters();
    alternative_.reset();
    event.header = *header;
    event.at = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    // Stored before the event is sent, so that a read request finds the pieces from the start.
    served_[header->id] = std::move(sources);
    servedOrder_.push_back(header->id);
    // Only the two newest copies stay readable; a third one drops the first, and reads for that
    // are answered with "gone".
    while (servedOrder_.size() > 2) {
        served_.erase(servedOrder_.front());
        servedOrder_.erase(servedOrder_.begin());
    }
    lastTransfer_ = TransferNote{false, event.summary(), std::nullopt};
    // A copy taken as the connection went waits for the next session (only the newest one waits).
    if (send(event.message())) unsent_.reset();
    else unsent_ = std::move(event);
}

void ClipboardModel::handleRead(const nlohmann::json& message) {
    const auto read = ClipReadRequest::parse(message);
    if (!read) return;
    const int64_t req = read->req, off = read->off, n = read->n;
    // "gone" is the answer prepared for every case that finds no source: sending not allowed, an
    // unknown copy or an unknown blob. A request that parses therefore always gets a reply, and
    // the sender is not left waiting.
    std::vector<nlohmann::ordered_json> frames = ClipBlobFetch::readReply(req, off, nullptr, std::string("gone"));
    if (canSendToSender()) {
        auto event = served_.find(read->id);
        auto source = event == served_.end() ? decltype(event->second.end()){} : event->second.find(read->blob);
        // The copy is tested first, because the second iterator belongs to a map only if the copy
        // was found.
        if (event != served_.end() && source != event->second.end()) {
            if (const auto* bytes = std::get_if<std::vector<uint8_t>>(&source->second)) {
                if (off > int64_t(bytes->size())) {
                    frames = ClipBlobFetch::readReply(req, off, nullptr, std::string("badRange"));
                } else {
                    // With 10 bytes, offset 8 and length 5, the window holds bytes 8 and 9. An
                    // offset of exactly 10 is still in range and gives an empty window.
                    const std::vector<uint8_t> window(bytes->begin() + off,
                                                      bytes->begin() + std::min<int64_t>(off + n, int64_t(bytes->size())));
                    frames = ClipBlobFetch::readReply(req, off, &window, std::nullopt);
                }
            } else {
                frames = clientFileAnswer(std::get<ClipboardPlatform::File>(source->second), req, off, n);
            }
        }
    }
    for (const auto& frame : frames) send(frame);
}

// ---- Receiving the sender's copies ----

void ClipboardModel::handleEvent(const ClipEvent& event) {
    if (!canReceiveFromSender()) return;
    const ClipApplyResult result = sync_.apply(event.header);
    // Only a copy that becomes current or stands as an alternative goes further; other results end
    // here with nothing stored or shown.
    if (result != ClipApplyResult::current && result != ClipApplyResult::alternative) return;
    persistCounters();
    if (result == ClipApplyResult::alternative) {
        // An alternative is only kept for display: nothing is fetched and the platform clipboard
        // stays as it is.
        alternative_ = event;
        return publish();
    }
    alternative_.reset();
    Job job;
    // Starts with the header and time but no contents, so that the job holds just the
    // representations that pass the filters below.
    job.event = ClipEvent{event.header, event.at, {}, {}};
    for (const ClipItem& item : event.items) {
        ClipItem kept;
        for (const ClipRep& rep : item.reps) {
            if (effectiveTypes() == ClipTypes::text && rep.kind != ClipKind::text && rep.kind != ClipKind::url) continue;
            // The size limit concerns data that must be fetched; inline data has already arrived
            // and is kept whatever its size.
            if (!rep.inlineData && rep.size > offerLimit()) continue;
            kept.reps.push_back(rep);
            if (!rep.inlineData && rep.blob) job.queue.push_back({*rep.blob, rep.size, rep.hash});
        }
        if (!kept.reps.empty()) job.event.items.push_back(std::move(kept));
    }
    const bool filesWaiting = syncFiles_ && senderAllowsFiles_ && effectiveTypes() == ClipTypes::all && !event.files.empty();
    // Files are not fetched by this job. The event is remembered as waiting, and a newer current
    // copy without usable files clears it.
    senderFiles_ = filesWaiting ? std::optional(event) : std::nullopt;
    if (job.event.items.empty()) {
        lastTransfer_ = TransferNote{true, event.summary(),
                                     filesWaiting ? std::nullopt
                                                  : std::optional<std::string>("Too large or not a type this device syncs")};
        return publish();
    }
    cancelJob();
    // The number lets a timeout callback recognise the job it was scheduled for.
    job.number = ++jobNumber_;
    int64_t total = 0;
    for (const auto& entry : job.queue) total += entry.size;
    // Progress is shown only if something must be fetched; with inline data alone, pumpJob
    // finishes the job straight away.
    if (total > 0) progress_ = Progress{0, total};
    job_ = std::move(job);
    pumpJob();
    publish();
}

// Sends at most one request and returns; handleMessage calls it again when the window is complete.
// The loop goes round only to pass from a finished blob to the next one or over empty entries.
void ClipboardModel::pumpJob() {
    while (job_) {
        if (job_->fetch) {
            if (auto read = job_->fetch->nextRequest()) {
                job_->lastActivity = main_.now();
                if (!send(*read)) return finishJob("gone");
                if (job_->check) job_->check->cancel();
                job_->check = main_.schedule(kFetchCheckDelay, [weak = std::weak_ptr<ClipboardModel*>(self_), number = job_->number] {
                    auto model = weak.lock();
                    if (!model || !*model) return;
                    ClipboardModel& self = **model;
                    // Both tests matter: the number stops an old timer from ending a newer job,
                    // and the idle time spares a job that has received data since the timer was
                    // set.
                    if (self.job_ && self.job_->number == number && self.main_.now() - self.job_->lastActivity >= kFetchIdleLimit) {
                        self.finishJob("timeout");
                        self.publish();
                    }
                });
                return;
            }
            // No further request means that the blob has been read to its end, so the next queue
            // entry can start.
            job_->fetch.reset();
        }
        if (job_->queue.empty()) return finishJob(std::nullopt);
        const Job::Entry entry = job_->queue.front();
        job_->queue.erase(job_->queue.begin());
        // An empty blob needs no request; finishJob supplies its zero bytes.
        if (entry.size > 0)
            job_->fetch = ClipBlobFetch{.req = nextReq_++, .id = job_->event.header.id, .blob = entry.blob, .size = entry.size,
                                        .expectedHash = entry.hash};
    }
}

void ClipboardModel::finishJob(const std::optional<std::string>& failure) {
    if (!job_) return;
    // The job is taken out of the member first, so the model already counts as idle while the
    // result is written.
    Job job = std::move(*job_);
    job_.reset();
    progress_.reset();
    if (job.check) job.check->cancel();
    if (failure) {
        lastTransfer_ = TransferNote{true, job.event.summary(), clipTransferFailureText(*failure, ClipFailureReader::client)};
        return;
    }
    // If another copy became current during the fetch, this result is dropped so that it cannot
    // overwrite the newer one.
    if (!sync_.current || sync_.current->id != job.event.header.id) return;
    ClipboardPlatform::Items items;
    for (const ClipItem& item : job.event.items) {
        std::vector<std::pair<ClipKind, std::vector<uint8_t>>> reps;
        for (const ClipRep& rep : item.reps) {
            // Inline data comes first, then fetched bytes, then an empty value for a
            // representation of size 0. One with none of these is left out, and an item with
            // nothing left is not written.
            if (rep.inlineData) reps.emplace_back(rep.kind, *rep.inlineData);
            else if (auto fetched = job.reps.find(rep.blob.value_or(-1)); fetched != job.reps.end())
                reps.emplace_back(rep.kind, fetched->second);
            else if (rep.size == 0) reps.emplace_back(rep.kind, std::vector<uint8_t>());
        }
        if (!reps.empty()) items.push_back(std::move(reps));
    }
    if (platform_ && !items.empty()) {
        // Both counts take the value of this write, so checkLocalChange does not see it as a new
        // local copy.
        ownChange_ = platform_->writeItems(items);
        lastChange_ = ownChange_;
    }
    lastTransfer_ = TransferNote{true, job.event.summary(), std::nullopt};
}

// Ends the job silently: unlike finishJob it writes no transfer note and leaves the platform
// clipboard untouched. Publishing is left to the caller.
void ClipboardModel::cancelJob() {
    if (job_ && job_->check) job_->check->cancel();
    job_.reset();
    progress_.reset();
}

}  // namespace velkora
