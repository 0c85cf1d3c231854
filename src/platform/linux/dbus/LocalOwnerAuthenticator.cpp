/*
 * Asks polkit whether the user may perform an action and reports granted, cancelled or failed.
 * authenticate and cancel may come from other threads, so they only swap the current check under a
 * lock and post to the queue, where all bus work happens. There a Check sends the request, and
 * pump alternates between processing the bus and waiting until the reply, an error or a cancel
 * leads to finish. The reply handler only records its answer; pump acts on it once sd-bus has
 * returned.
 */
#include "platform/linux/dbus/LocalOwnerAuthenticator.h"

#include <systemd/sd-bus.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <optional>

#include "foundation/AsioQueue.h"
#include "foundation/Log.h"

namespace velkora {
namespace {

constexpr const char* kPolkitService = "org.freedesktop.PolicyKit1";
constexpr const char* kPolkitPath = "/org/freedesktop/PolicyKit1/Authority";
constexpr const char* kPolkitInterface = "org.freedesktop.PolicyKit1.Authority";
constexpr uint32_t kAllowUserInteraction = 1;
// The agent's dialog waits for the user; the pairing prompt's own time limit cancels long before this.
constexpr uint64_t kCheckTimeoutMicroseconds = 10ull * 60 * 1000 * 1000;
// What is logged for a check polkit answered "not authorized" without a dismissal or a missing agent.
constexpr int kNotAuthorizedCode = -1;

// The ID names one pending check when it is withdrawn, so it must differ between checks: the
// process ID separates programs, the counter separates checks within one. The counter is atomic
// because checks are created on the callers' threads.
std::string freshCancellationID() {
    static std::atomic<uint64_t> counter{0};
    char text[64];
    std::snprintf(text, sizeof text, "velkora-owner-auth-%d-%llu", int(getpid()),
                  static_cast<unsigned long long>(++counter));
    return text;
}

// Tells a missing polkit service from other errors. It affects only the log line, as both end in
// failed; an error without a name gives false.
bool isUnavailableError(const char* name) {
    for (const char* unavailable : {"org.freedesktop.DBus.Error.ServiceUnknown", "org.freedesktop.DBus.Error.NameHasNoOwner",
                                    "org.freedesktop.DBus.Error.NoServer", "org.freedesktop.DBus.Error.UnknownObject",
                                    "org.freedesktop.DBus.Error.UnknownMethod", "org.freedesktop.DBus.Error.Disconnected"})
        if (name && std::strcmp(name, unavailable) == 0) return true;
    return false;
}

}  // namespace

// One authentication: its own bus connection, the pending call and the I/O that drives them. Lives on
// the authenticator's queue; `done` runs once.
struct LocalOwnerAuthenticator::Check : std::enable_shared_from_this<Check> {
    Check(Strand strand, std::string actionID, Completion done)
        : strand(strand), fd(strand), timer(strand), actionID(std::move(actionID)), done(std::move(done)) {}
    ~Check() { release(); }

    Strand strand;
    asio::posix::stream_descriptor fd;
    asio::steady_timer timer;
    sd_bus* bus = nullptr;
    sd_bus_slot* slot = nullptr;
    std::string actionID;
    std::string cancellationID = freshCancellationID();
    Completion done;
    std::optional<OwnerAuthenticationResult> answer;  // set by the reply, acted on after processing
    // A deliberate cycle from the check to itself, as sd-bus holds only a raw pointer to it.
    // finish breaks it.
    std::shared_ptr<Check> keepAlive;  // held while the call is pending

    void start();
    void pump();
    void finish(OwnerAuthenticationResult result);
    void cancelOnQueue();
    void release();
    static int onReply(sd_bus_message* reply, void* userdata, sd_bus_error*);
    void answered(sd_bus_message* reply);
    // The first result stands; later ones are ignored.
    void settle(OwnerAuthenticationResult result) {
        if (!answer) answer = result;
    }
};

// Each step runs only if the one before succeeded, with r carrying the first error to a shared
// exit. Failures here need no keepAlive, because the job posted by authenticate holds the check
// meanwhile.
void LocalOwnerAuthenticator::Check::start() {
    int r = sd_bus_open_system(&bus);
    const char* unique = nullptr;
    // The string belongs to the bus and is valid only while the connection is.
    if (r >= 0) r = sd_bus_get_unique_name(bus, &unique);
    if (r < 0) {
        log("ownerAuth: unavailable code=" + std::to_string(-r));
        finish(OwnerAuthenticationResult::failed);
        return;
    }
    sd_bus_message* call = nullptr;
    r = sd_bus_message_new_method_call(bus, &call, kPolkitService, kPolkitPath, kPolkitInterface, "CheckAuthorization");
    // The subject is this connection: polkit resolves it to our process and user without a pid race.
    if (r >= 0) r = sd_bus_message_append(call, "(sa{sv})", "system-bus-name", 1, "name", "s", unique);
    // The arguments are the action, an empty details dictionary (the 0), the flags and the ID that
    // cancelOnQueue uses to withdraw this check.
    if (r >= 0) r = sd_bus_message_append(call, "sa{ss}us", actionID.c_str(), 0, kAllowUserInteraction, cancellationID.c_str());
    if (r >= 0) r = sd_bus_call_async(bus, &slot, call, &Check::onReply, this, kCheckTimeoutMicroseconds);
    // The pending call has its own reference. Unref also accepts null, for the case where the
    // message was not created.
    sd_bus_message_unref(call);
    if (r < 0) {
        log("ownerAuth: failed code=" + std::to_string(-r));
        finish(OwnerAuthenticationResult::failed);
        return;
    }
    int descriptor = sd_bus_get_fd(bus);
    // asio closes the descriptor it is given and sd-bus closes its own, so each gets one.
    int watched = descriptor >= 0 ? ::fcntl(descriptor, F_DUPFD_CLOEXEC, 0) : -1;
    asio::error_code error;
    if (watched >= 0) fd.assign(watched, error);
    if (watched < 0 || error) {
        // If assign failed, fd does not own the duplicate and release would not close it.
        if (watched >= 0 && !fd.is_open()) ::close(watched);
        log("ownerAuth: failed code=" + std::to_string(watched < 0 ? errno : error.value()));
        finish(OwnerAuthenticationResult::failed);
        return;
    }
    keepAlive = shared_from_this();
    pump();
}

// Does nothing once release has cleared bus, which makes a late timer or descriptor handler
// harmless.
void LocalOwnerAuthenticator::Check::pump() {
    if (!bus) return;
    int r;
    // Stops at the answer, since nothing after it matters to this check.
    while ((r = sd_bus_process(bus, nullptr)) > 0 && !answer) {
    }
    // Looked at before r, so a reply that came just ahead of a disconnect still counts.
    if (answer) {
        finish(*answer);
        return;
    }
    if (r < 0) {
        log("ownerAuth: unavailable code=" + std::to_string(-r));
        finish(OwnerAuthenticationResult::failed);
        return;
    }
    // Held by both handlers, so the check outlives any wait still queued.
    auto self = shared_from_this();
    int events = sd_bus_get_events(bus);
    asio::error_code ignored;
    // A timer wake-up leaves the old descriptor wait pending; it is cancelled so that only one is
    // active.
    fd.cancel(ignored);
    auto wait = (events & POLLOUT) ? asio::posix::stream_descriptor::wait_write
                                   : asio::posix::stream_descriptor::wait_read;
    fd.async_wait(wait, asio::bind_executor(strand, [self](const asio::error_code& ec) {
        if (ec == asio::error::operation_aborted || !self->bus) return;
        if (ec) {
            log("ownerAuth: failed code=" + std::to_string(ec.value()));
            self->finish(OwnerAuthenticationResult::failed);
            return;
        }
        self->pump();
    }));
    // The descriptor stays silent when a call times out, so the timer must wake sd-bus. It then
    // delivers the timeout as an error reply, which ends in answered like any other.
    uint64_t deadline = UINT64_MAX;
    if (sd_bus_get_timeout(bus, &deadline) >= 0 && deadline != UINT64_MAX) {
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        uint64_t nowMicros = uint64_t(now.tv_sec) * 1'000'000 + uint64_t(now.tv_nsec) / 1000;
        auto wait = std::chrono::microseconds(deadline > nowMicros ? deadline - nowMicros : 0);
        timer.expires_after(wait);
        timer.async_wait(asio::bind_executor(strand, [self](const asio::error_code& ec) {
            if (ec != asio::error::operation_aborted) self->pump();
        }));
    }
}

int LocalOwnerAuthenticator::Check::onReply(sd_bus_message* reply, void* userdata, sd_bus_error*) {
    static_cast<Check*>(userdata)->answered(reply);
    // A positive value tells sd-bus the message has been handled.
    return 1;
}

// Turns the reply into one settled result. An error reply is cancelled only for polkit's own
// Cancelled error; otherwise it is failed. A normal reply is a structure of two flags and a string
// dictionary that may say the user closed the dialog.
void LocalOwnerAuthenticator::Check::answered(sd_bus_message* reply) {
    if (sd_bus_message_is_method_error(reply, nullptr)) {
        const sd_bus_error* error = sd_bus_message_get_error(reply);
        const char* name = error ? error->name : nullptr;
        int code = sd_bus_message_get_errno(reply);
        if (name && std::strcmp(name, "org.freedesktop.PolicyKit1.Error.Cancelled") == 0) {
            settle(OwnerAuthenticationResult::cancelled);
        } else if (isUnavailableError(name)) {
            log("ownerAuth: unavailable code=" + std::to_string(code));
            settle(OwnerAuthenticationResult::failed);
        } else {
            log("ownerAuth: failed code=" + std::to_string(code));
            settle(OwnerAuthenticationResult::failed);
        }
        return;
    }
    // Ints, not bools, because sd-bus writes a full int for each "b".
    int authorized = 0, challenge = 0;
    bool dismissed = false;
    int r = sd_bus_message_enter_container(reply, 'r', "bba{ss}");
    if (r >= 0) r = sd_bus_message_read(reply, "bb", &authorized, &challenge);
    if (r >= 0) r = sd_bus_message_enter_container(reply, 'a', "{ss}");
    while (r >= 0) {
        const char* key = nullptr;
        const char* value = nullptr;
        r = sd_bus_message_read(reply, "{ss}", &key, &value);
        // Zero is the end of the dictionary and negative a read error; the checks below tell them
        // apart.
        if (r <= 0) break;
        if (std::strcmp(key, "polkit.dismissed") == 0 && std::strcmp(value, "true") == 0) dismissed = true;
    }
    if (r < 0) {
        log("ownerAuth: failed code=" + std::to_string(-r));
        settle(OwnerAuthenticationResult::failed);
    } else if (authorized) {
        settle(OwnerAuthenticationResult::granted);
    } else if (dismissed) {
        settle(OwnerAuthenticationResult::cancelled);
    } else if (challenge) {
        // Interaction was allowed and still only a challenge came back: no authentication agent answers.
        log("ownerAuth: unavailable code=0");
        settle(OwnerAuthenticationResult::failed);
    } else {
        log("ownerAuth: failed code=" + std::to_string(kNotAuthorizedCode));
        settle(OwnerAuthenticationResult::failed);
    }
}

void LocalOwnerAuthenticator::Check::cancelOnQueue() {
    // A finished check has neither, so a late cancel is ignored. A check not yet started cannot
    // get here, as its start was posted to the serial queue first.
    if (!bus || !done) return;
    // Ask polkit to withdraw the agent's dialog, then answer at once without waiting for it.
    sd_bus_call_method_async(bus, nullptr, kPolkitService, kPolkitPath, kPolkitInterface, "CancelCheckAuthorization",
                             nullptr, nullptr, "s", cancellationID.c_str());
    // Sends the request out before finish closes the connection.
    sd_bus_flush(bus);
    finish(OwnerAuthenticationResult::cancelled);
}

// The single way out for each outcome. Taking done out first makes a second call harmless, and
// releasing the bus before the completion means that the completion finds nothing of this check
// still open.
void LocalOwnerAuthenticator::Check::finish(OwnerAuthenticationResult result) {
    auto completion = std::move(done);
    done = nullptr;
    auto self = std::move(keepAlive);  // keeps this alive to the end of the function
    release();
    if (completion) completion(result);
}

// Safe to repeat: finish calls it and the destructor calls it again. Dropping the slot removes the
// pending reply handler with its raw pointer before the bus goes.
void LocalOwnerAuthenticator::Check::release() {
    asio::error_code ignored;
    timer.cancel();
    fd.cancel(ignored);
    fd.close(ignored);
    slot = sd_bus_slot_unref(slot);
    if (bus) bus = sd_bus_flush_close_unref(bus);
}

std::shared_ptr<LocalOwnerAuthenticator> LocalOwnerAuthenticator::make(std::string actionID) {
    return std::shared_ptr<LocalOwnerAuthenticator>(new LocalOwnerAuthenticator(std::move(actionID)));
}

LocalOwnerAuthenticator::LocalOwnerAuthenticator(std::string actionID) : actionID_(std::move(actionID)), queue_("ownerAuth") {}

// A running check is answered as cancelled, and the empty sync waits for that job, so no
// completion is left to run after the authenticator is gone.
LocalOwnerAuthenticator::~LocalOwnerAuthenticator() {
    cancel();
    queue_.sync([] {});
}

void LocalOwnerAuthenticator::authenticate(std::string reason, Completion done) {
    // polkit shows the action's own message; only privileged callers may pass their own text.
    (void)reason;
    auto check = std::make_shared<Check>(strandOf(queue_), actionID_, std::move(done));
    {
        std::lock_guard lock(lock_);
        context_ = check;
    }
    queue_.post([check] { check->start(); });
}

// Takes the check out under the lock but posts outside it. The bus is touched only on the queue,
// because sd-bus connections are not made for use from several threads.
void LocalOwnerAuthenticator::cancel() {
    std::shared_ptr<Check> check;
    {
        std::lock_guard lock(lock_);
        check = std::move(context_);
        context_.reset();
    }
    if (check) queue_.post([check] { check->cancelOnQueue(); });
}

}  // namespace velkora
