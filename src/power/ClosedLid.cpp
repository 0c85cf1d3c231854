/*
 * Works out who switched the computer's sleep off by comparing the system setting with a stored
 * ownership record, and changes both. enable and restoreSleep begin with refresh(), which derives
 * the state from that pair, then call a writer, read the setting again and only then save or drop
 * the record, since a writer's success alone doesn't prove that the setting changed. The pkexec
 * writer blocks until its helper exits. The gate lets a quit wait for such a change, and the
 * assertion owns one descriptor.
 */
#include "power/ClosedLid.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "foundation/text/TextTrim.h"

namespace velkora {

std::string_view rawValue(ClosedLidState state) {
    switch (state) {
        case ClosedLidState::off: return "off";
        case ClosedLidState::onByDROX: return "onByDROX";
        case ClosedLidState::onExternally: return "onExternally";
        case ClosedLidState::authorizing: return "authorizing";
        case ClosedLidState::unknown: return "unknown";
    }
    return "unknown";
}

ClosedLidNotice ClosedLidNotice::writeFailed(const std::string& message) {
    return {Kind::writeFailed, "The system didn't change the sleep setting: " + message};
}

ClosedLidNotice ClosedLidNotice::confirmRestoreWithUtilities(const std::vector<std::string>& names) {
    std::string joined;
    for (const auto& name : names) joined += (joined.empty() ? "" : ", ") + name;
    return {Kind::confirmRestoreWithUtilities,
            joined + " is running. This setting is shared by every app, so turning sleep back on may also undo sleep prevention that " +
                (names.size() == 1 ? "it" : "they") + " set."};
}

ClosedLidNotice ClosedLidNotice::of(Kind kind) {
    switch (kind) {
        case Kind::authorizationCancelled: return {kind, "Nothing changed: the administrator request was cancelled."};
        case Kind::readFailed:
            return {kind,
                    "Couldn't confirm this computer's sleep setting, so Velkora isn't treating it as its own. If sleep stays off, run "
                    "\u201csudo systemctl unmask sleep.target suspend.target hibernate.target hybrid-sleep.target\u201d in a terminal."};
        case Kind::notApplied: return {kind, "The system accepted the request but the sleep setting didn't change."};
        case Kind::restoredOutsideVelkora: return {kind, "Sleep is back on. It was changed outside Velkora."};
        case Kind::alreadyOnExternally: return {kind, "Sleep was already off, set outside Velkora. Velkora left it as it was."};
        case Kind::confirmExternalRestore:
            return {kind,
                    "Velkora didn't turn sleep off, so turning it back on may undo another app's or an administrator's setting. Turn "
                    "sleep back on anyway?"};
        case Kind::writeFailed: return writeFailed("");
        case Kind::confirmRestoreWithUtilities: return confirmRestoreWithUtilities({});
    }
    return {kind, ""};
}

// A model without a part reads nothing and keeps no record.
std::optional<bool> ClosedLidAvailabilityModel::readSetting() const {
    // No reader gives the same answer as a failed reading, so the state becomes unknown rather
    // than off.
    return parts_.reader ? parts_.reader->readSleepDisabled() : std::nullopt;
}

std::optional<ClosedLidOwnershipRecord> ClosedLidAvailabilityModel::loadRecord() const {
    return parts_.store ? parts_.store->load() : std::nullopt;
}

void ClosedLidAvailabilityModel::saveRecord(const std::optional<ClosedLidOwnershipRecord>& record) {
    if (parts_.store) parts_.store->save(record);
}

// Sleep disabled with a record gives onByDROX, disabled without one onExternally, and enabled
// gives off. It also drops a record that no longer holds and a question that no longer applies.
void ClosedLidAvailabilityModel::refresh() {
    // A write in progress owns the state. write() sets unknown before it calls here; otherwise
    // this line would leave the model in authorizing.
    if (state_ == ClosedLidState::authorizing) return;
    const std::optional<bool> disabled = readSetting();
    // An unreadable setting proves nothing about ownership, so the record and the notice stay for
    // a later reading.
    if (!disabled) {
        state_ = ClosedLidState::unknown;
        return;
    }
    const std::optional<ClosedLidOwnershipRecord> record = loadRecord();
    if (!record) {
        state_ = *disabled ? ClosedLidState::onExternally : ClosedLidState::off;
    } else if (*disabled) {
        const auto boot = parts_.bootSession ? parts_.bootSession() : std::nullopt;
        // Ownership is given up only when both identifiers are known and differ: a record from
        // boot A read in boot B becomes onExternally, while a missing identifier on either side
        // leaves it onByDROX.
        if (!record->maskKept && record->bootSessionUUID && boot && *record->bootSessionUUID != *boot) {
            // Turned off in an earlier boot: no longer this run's doing (a mask kept at quit stays its own).
            saveRecord(std::nullopt);
            state_ = ClosedLidState::onExternally;
        } else {
            state_ = ClosedLidState::onByDROX;
        }
    } else {
        // A record with sleep enabled means the change was undone elsewhere; keeping it would
        // claim the next switch-off, whoever makes it.
        saveRecord(std::nullopt);
        state_ = ClosedLidState::off;
        notice_ = ClosedLidNotice::of(ClosedLidNotice::Kind::restoredOutsideVelkora);
    }
    using Kind = ClosedLidNotice::Kind;
    // A confirmation question fits only the state it was asked in; left standing, it would offer
    // an action that restoreSleep or restoreExternal then declines.
    if (notice_ && notice_->kind == Kind::confirmRestoreWithUtilities && state_ != ClosedLidState::onByDROX) notice_.reset();
    if (notice_ && notice_->kind == Kind::confirmExternalRestore && state_ != ClosedLidState::onExternally) notice_.reset();
}

bool ClosedLidAvailabilityModel::write(bool disabled) {
    state_ = ClosedLidState::authorizing;
    const SleepDisabledWriting::Result result =
        parts_.writer ? parts_.writer->setSleepDisabled(disabled)
                      : SleepDisabledWriting::Result{SleepDisabledWriting::Result::Outcome::failed, "Couldn't ask the system for permission."};
    // Stays unknown on success instead of taking the requested value, so the caller has to read
    // the setting and decide.
    state_ = ClosedLidState::unknown;
    if (result.outcome == SleepDisabledWriting::Result::Outcome::succeeded) return true;
    // Set before refresh(), which may replace it when it finds a recorded switch-off gone.
    notice_ = result.outcome == SleepDisabledWriting::Result::Outcome::cancelled
                  ? ClosedLidNotice::of(ClosedLidNotice::Kind::authorizationCancelled)
                  : ClosedLidNotice::writeFailed(result.message);
    refresh();
    return false;
}

void ClosedLidAvailabilityModel::enable() {
    refresh();
    if (state_ == ClosedLidState::onExternally) notice_ = ClosedLidNotice::of(ClosedLidNotice::Kind::alreadyOnExternally);
    if (state_ == ClosedLidState::unknown) notice_ = ClosedLidNotice::of(ClosedLidNotice::Kind::readFailed);
    // Only a reading of off goes on to the writer; a failed write has already left its notice and
    // state.
    if (state_ != ClosedLidState::off || !write(true)) return;
    const std::optional<bool> disabled = readSetting();
    if (!disabled) {
        // Not known to be this program's doing: no record.
        notice_ = ClosedLidNotice::of(ClosedLidNotice::Kind::readFailed);
    } else if (*disabled) {
        // Saved only after the reading confirms the change, with this boot's identifier for
        // refresh() to compare later.
        saveRecord(ClosedLidOwnershipRecord{parts_.now ? parts_.now() : 0, false,
                                                    parts_.bootSession ? parts_.bootSession() : std::nullopt});
        notice_.reset();
        state_ = ClosedLidState::onByDROX;
    } else {
        notice_ = ClosedLidNotice::of(ClosedLidNotice::Kind::notApplied);
        state_ = ClosedLidState::off;
    }
}

void ClosedLidAvailabilityModel::restoreSleep(bool force) {
    refresh();
    if (state_ == ClosedLidState::unknown) notice_ = ClosedLidNotice::of(ClosedLidNotice::Kind::readFailed);
    if (state_ != ClosedLidState::onByDROX || !loadRecord()) return;
    const std::vector<std::string> names = parts_.runningUtilities ? parts_.runningUtilities() : std::vector<std::string>{};
    if (!names.empty() && !force) {
        notice_ = ClosedLidNotice::confirmRestoreWithUtilities(names);
        return;
    }
    if (!write(false)) return;
    // A successful write() doesn't touch the record, so the one checked above is still there to
    // read.
    if (loadRecord()->maskKept) {
        // A mask kept at an earlier quit that the start could not undo: sleep stays off until it goes too.
        if (maskWriter().setSleepDisabled(false).outcome != SleepDisabledWriting::Result::Outcome::succeeded) {
            // The record stays with maskKept set, so a later call tries the mask again.
            notice_ = ClosedLidNotice::of(ClosedLidNotice::Kind::notApplied);
            refresh();
            return;
        }
    }
    const std::optional<bool> disabled = readSetting();
    if (!disabled) {
        notice_ = ClosedLidNotice::of(ClosedLidNotice::Kind::readFailed);
    } else if (!*disabled) {
        saveRecord(std::nullopt);
        notice_.reset();
        state_ = ClosedLidState::off;
    } else {
        // The request was accepted but sleep is still off; the record stays, so the user can try
        // again.
        notice_ = ClosedLidNotice::of(ClosedLidNotice::Kind::notApplied);
        state_ = ClosedLidState::onByDROX;
    }
}

void ClosedLidAvailabilityModel::restoreExternal() {
    refresh();
    if (state_ != ClosedLidState::onExternally) return;
    // With neither writer present, maskWriter() would dereference null; write() handles that case
    // and leaves a failure notice.
    if (!hasWriters()) {
        write(false);
        return;
    }
    // The same steps as write(), but through maskWriter(), which falls back to the ordinary writer
    // when no mask is given.
    state_ = ClosedLidState::authorizing;
    const SleepDisabledWriting::Result result = maskWriter().setSleepDisabled(false);
    state_ = ClosedLidState::unknown;
    if (result.outcome != SleepDisabledWriting::Result::Outcome::succeeded) {
        notice_ = result.outcome == SleepDisabledWriting::Result::Outcome::cancelled
                      ? ClosedLidNotice::of(ClosedLidNotice::Kind::authorizationCancelled)
                      : ClosedLidNotice::writeFailed(result.message);
        refresh();
        return;
    }
    // Cleared first, so that a notice found after refresh() comes from refresh() itself and takes
    // precedence over the general one below.
    notice_.reset();
    refresh();
    if (!notice_ && state_ != ClosedLidState::off)
        notice_ = ClosedLidNotice::of(state_ == ClosedLidState::unknown ? ClosedLidNotice::Kind::readFailed : ClosedLidNotice::Kind::notApplied);
}

void ClosedLidAvailabilityModel::resumeAtStart() {
    std::optional<ClosedLidOwnershipRecord> record = loadRecord();
    // Without a record there is nothing to resume, and without a writer no way to hold sleep off,
    // so this only reads.
    if (!record || !parts_.writer) return refresh();
    using Outcome = SleepDisabledWriting::Result::Outcome;
    if (record->maskKept) {
        // The owner kept sleep off for the time the program was away; now that it runs, its hold does that.
        const SleepDisabledWriting::Result undone = maskWriter().setSleepDisabled(false);
        // When undoing fails, maskKept stays true and is carried into the record saved below, so
        // restoreSleep still knows to remove the mask.
        if (undone.outcome == Outcome::succeeded) record->maskKept = false;
        else notice_ = undone.outcome == Outcome::cancelled ? ClosedLidNotice::of(ClosedLidNotice::Kind::authorizationCancelled)
                                                            : ClosedLidNotice::writeFailed(undone.message);
    }
    const SleepDisabledWriting::Result held = parts_.writer->setSleepDisabled(true);
    if (held.outcome == Outcome::succeeded) {
        // Rewritten with the current boot before refresh(): with the old identifier and no mask
        // kept, a record from boot A would count as onExternally in boot B.
        saveRecord(ClosedLidOwnershipRecord{parts_.now ? parts_.now() : 0, false,
                                            parts_.bootSession ? parts_.bootSession() : std::nullopt, record->maskKept});
    } else {
        // A notice about the mask came first and is kept.
        if (!notice_) notice_ = ClosedLidNotice::writeFailed(held.message);
        // Without the hold, only a mask still in place keeps sleep off on this program's account;
        // otherwise the record goes, so that refresh() claims nothing.
        saveRecord(record->maskKept ? record : std::nullopt);
    }
    refresh();
}

bool ClosedLidAvailabilityModel::keepOffAfterQuit() {
    std::optional<ClosedLidOwnershipRecord> record = loadRecord();
    if (!record || !hasWriters()) return false;
    // The mask of an earlier quit is still recorded, so no second request is made.
    if (record->maskKept) return true;
    if (maskWriter().setSleepDisabled(true).outcome != SleepDisabledWriting::Result::Outcome::succeeded) return false;
    // Recorded only after the mask succeeded. The flag makes refresh() accept the record after a
    // restart, when the boot identifier differs.
    record->maskKept = true;
    saveRecord(record);
    return true;
}

SleepDisabledWriting::Result PkexecSleepWriter::setSleepDisabled(bool disabled) {
    const std::string helper = helpers_ + (disabled ? "/velkora-sleep-off" : "/velkora-sleep-on");
    int errors[2];
    // Close-on-exec keeps the pipe out of other programs started meanwhile; the duplicate made
    // below as the child's stderr doesn't carry that flag.
    if (::pipe2(errors, O_CLOEXEC) != 0) return {Result::Outcome::failed, "Couldn't ask the system for permission."};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, errors[1], STDERR_FILENO);
    std::vector<char*> argv{const_cast<char*>(pkexec_.c_str()), const_cast<char*>(helper.c_str()), nullptr};
    pid_t child = -1;
    const int spawned = posix_spawn(&child, pkexec_.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(errors[1]);
    if (spawned != 0) {
        ::close(errors[0]);
        return {Result::Outcome::failed, "Couldn't ask the system for permission."};
    }
    // The helper's complaint, read while the prompt is up.
    std::string text;
    char buffer[512];
    // Ends at 0, once the last write end is closed, which is why the parent closed its own copy.
    // Reading before waitpid keeps the child from blocking on a full pipe.
    for (ssize_t n; (n = ::read(errors[0], buffer, sizeof buffer)) != 0;) {
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) break;
        // Past the limit only storing stops, not reading: 4,095 bytes plus a full buffer of 512
        // give at most 4,607.
        if (text.size() < 4096) text.append(buffer, size_t(n));
    }
    ::close(errors[0]);
    int status = 0;
    // A signal can interrupt the wait; without another try the child's exit status would be
    // missed.
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return {Result::Outcome::succeeded, ""};
    if (WIFEXITED(status) && WEXITSTATUS(status) == 126) return {Result::Outcome::cancelled, ""};
    // Other endings, death by a signal included, are failures, told in the helper's own words when
    // it wrote some.
    std::string reason = trimmed(text);
    if (reason.empty()) return {Result::Outcome::failed, "The system refused the change."};
    return {Result::Outcome::failed, std::move(reason)};
}

void ClosedLidActionGate::end() {
    pending_ = false;
    // The slot is emptied before the call and pending_ is already false, so the resumed quit finds
    // the gate open, and a new one deferred from inside it isn't erased.
    if (auto resume = std::exchange(deferredQuit_, nullptr)) resume();
}

// Closes the descriptor held before, so at most one block is held; a negative value leaves none.
void KeepHostAvailableAssertion::adopt(int inhibitorFd) {
    release();
    fd_ = inhibitorFd;
}

void KeepHostAvailableAssertion::release() {
    if (fd_ < 0) return;
    ::close(fd_);
    // Marks it as released, so that the destructor doesn't close a number the system may have
    // given to another file since.
    fd_ = -1;
}

}  // namespace velkora
