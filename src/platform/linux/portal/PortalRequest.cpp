/*
 * Makes a portal call over sd-bus and waits for the signal that carries its answer.
 * callPortalRequest works out the request's path, subscribes to it, sends the call, then runs the
 * bus until onResponse has filled the PendingAnswer on its stack, the time runs out or a
 * PortalCancellation fires. The readers walk the answer's dictionary with forEachPortalEntry and
 * hand sd-bus's negative codes upwards, where they become an error Result. The bus is driven on
 * the calling thread, so onResponse runs inside the wait loop and needs no lock.
 */
#include "platform/linux/portal/PortalRequest.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <memory>

namespace velkora::platform::linux_bus {

namespace {

constexpr const char* kRequestInterface = "org.freedesktop.portal.Request";

struct BusMessageCloser {
    void operator()(sd_bus_message* m) const { sd_bus_message_unref(m); }
};
using MessagePtr = std::unique_ptr<sd_bus_message, BusMessageCloser>;

struct SlotCloser {
    void operator()(sd_bus_slot* s) const { sd_bus_slot_unref(s); }
};
using SlotPtr = std::unique_ptr<sd_bus_slot, SlotCloser>;

// Shared by callPortalRequest and onResponse: empty until a Response comes, then either the answer
// or the error met in reading it.
struct PendingAnswer {
    std::optional<Result<PortalAnswer>> answer;
};

// Waits up to `usec` for the bus, or for the cancellation when there is one.
int waitForBus(sd_bus* bus, const PortalCancellation* cancellation, uint64_t usec) {
    // Without a usable eventfd there is nothing to add to the poll, so sd-bus does the waiting
    // itself.
    if (!cancellation || cancellation->fd() < 0) return sd_bus_wait(bus, usec);
    const int fd = sd_bus_get_fd(bus);
    if (fd < 0) return fd;
    const int events = sd_bus_get_events(bus);
    if (events < 0) return events;
    uint64_t until = UINT64_MAX;
    // sd-bus gives its next deadline as an absolute CLOCK_MONOTONIC time in microseconds, with
    // UINT64_MAX for none. A deadline already past makes the wait 0.
    if (sd_bus_get_timeout(bus, &until) >= 0 && until != UINT64_MAX) {
        timespec now{};
        ::clock_gettime(CLOCK_MONOTONIC, &now);
        const uint64_t current = uint64_t(now.tv_sec) * 1'000'000 + uint64_t(now.tv_nsec) / 1000;
        usec = std::min(usec, until > current ? until - current : 0);
    }
    pollfd fds[2] = {{fd, static_cast<short>(events), 0}, {cancellation->fd(), POLLIN, 0}};
    // Rounds up to whole milliseconds: 1 microsecond waits 1 ms and not 0, which would make the
    // caller's loop spin. The cap keeps long waits within poll's int.
    const int ms = static_cast<int>(std::min<uint64_t>((usec + 999) / 1000, INT_MAX));
    // An interrupted poll counts as a wake-up, since the caller checks its conditions again after
    // each wait.
    if (::poll(fds, 2, ms) < 0 && errno != EINTR) return -errno;
    return 0;
}

int readPair(sd_bus_message* m, std::optional<std::pair<int32_t, int32_t>>& into) {
    int32_t a = 0, b = 0;
    int r = sd_bus_message_read(m, "v", "(ii)", &a, &b);
    if (r >= 0) into = std::pair{a, b};
    return r;
}

// One stream: its node number and a dictionary of which position, size, source type and id are read.
int readStream(sd_bus_message* m, PortalStream& stream) {
    int r = sd_bus_message_read(m, "u", &stream.nodeID);
    if (r < 0) return r;
    return forEachPortalEntry(m, [&](const char* key, const char* type) {
        // The type is tested along with the key, so a known key with an unexpected type falls
        // through to the skip and does not fail the whole answer.
        const bool pair = std::strcmp(type, "(ii)") == 0;
        if (pair && std::strcmp(key, "position") == 0) return readPair(m, stream.position);
        if (pair && std::strcmp(key, "size") == 0) return readPair(m, stream.size);
        if (std::strcmp(type, "u") == 0 && std::strcmp(key, "source_type") == 0)
            return sd_bus_message_read(m, "v", "u", &stream.sourceType);
        if (std::strcmp(type, "s") == 0 && std::strcmp(key, "id") == 0) {
            const char* id = nullptr;
            int read = sd_bus_message_read(m, "v", "s", &id);
            if (read >= 0 && id) stream.id = std::string(id);
            return read;
        }
        return sd_bus_message_skip(m, "v");
    });
}

int readStreams(sd_bus_message* m, std::vector<PortalStream>& streams) {
    int r = sd_bus_message_enter_container(m, SD_BUS_TYPE_VARIANT, "a(ua{sv})");
    if (r < 0) return r;
    if ((r = sd_bus_message_enter_container(m, SD_BUS_TYPE_ARRAY, "(ua{sv})")) < 0) return r;
    // Entering gives a positive number for a struct, 0 at the array's end and a negative code on
    // error, hence the check after the loop.
    while ((r = sd_bus_message_enter_container(m, SD_BUS_TYPE_STRUCT, "ua{sv}")) > 0) {
        PortalStream stream;
        if ((r = readStream(m, stream)) < 0) return r;
        if ((r = sd_bus_message_exit_container(m)) < 0) return r;
        streams.push_back(stream);
    }
    if (r < 0) return r;
    if ((r = sd_bus_message_exit_container(m)) < 0) return r;
    return sd_bus_message_exit_container(m);
}

int onResponse(sd_bus_message* message, void* userdata, sd_bus_error*) {
    auto& pending = *static_cast<PendingAnswer*>(userdata);
    // The first answer stands; a later signal cannot replace it.
    if (pending.answer) return 0;
    PortalAnswer answer;
    int r = sd_bus_message_read(message, "u", &answer.response);
    if (r >= 0) r = readPortalResults(message, answer.results);
    // A failed read is stored as an answer too, so the wait ends now and not at the time-out.
    if (r < 0) pending.answer = Result<PortalAnswer>(failure("the desktop portal's answer could not be read", -r));
    else pending.answer = std::move(answer);
    return 0;
}

}  // namespace

PortalOptions& PortalOptions::add(std::string key, std::string value) {
    entries_.emplace_back(std::move(key), std::move(value));
    return *this;
}
PortalOptions& PortalOptions::add(std::string key, uint32_t value) {
    entries_.emplace_back(std::move(key), value);
    return *this;
}
// A string literal passed as the value would pick this overload, because a pointer converts to
// bool ahead of std::string. Text has to come as a std::string.
PortalOptions& PortalOptions::add(std::string key, bool value) {
    entries_.emplace_back(std::move(key), value);
    return *this;
}

int PortalOptions::append(sd_bus_message* m) const {
    int r = sd_bus_message_open_container(m, SD_BUS_TYPE_ARRAY, "{sv}");
    for (const auto& [key, value] : entries_) {
        // Catches a failed open as well as a failed append of the entry before; the last entry's
        // result is checked after the loop.
        if (r < 0) return r;
        if (const auto* text = std::get_if<std::string>(&value))
            r = sd_bus_message_append(m, "{sv}", key.c_str(), "s", text->c_str());
        else if (const auto* number = std::get_if<uint32_t>(&value))
            r = sd_bus_message_append(m, "{sv}", key.c_str(), "u", *number);
        else r = sd_bus_message_append(m, "{sv}", key.c_str(), "b", std::get<bool>(value) ? 1 : 0);
    }
    if (r < 0) return r;
    return sd_bus_message_close_container(m);
}

PortalCancellation::PortalCancellation() : fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

PortalCancellation::~PortalCancellation() {
    if (fd_ >= 0) ::close(fd_);
}

void PortalCancellation::cancel() {
    // The flag is set before the write, so a waiter woken by the descriptor finds it set. The
    // exchange lets only the first call write.
    if (cancelled_.exchange(true) || fd_ < 0) return;
    const uint64_t one = 1;
    [[maybe_unused]] ssize_t written = ::write(fd_, &one, sizeof one);
}

std::string portalRequestPath(const std::string& uniqueName, const std::string& token) {
    // For ":1.42" and token "t7" the path ends in "/request/1_42/t7", since an element of a D-Bus
    // object path can hold neither a colon nor a dot.
    std::string sender = uniqueName.starts_with(':') ? uniqueName.substr(1) : uniqueName;
    for (char& c : sender)
        if (c == '.') c = '_';
    return std::string(kPortalPath) + "/request/" + sender + "/" + token;
}

int forEachPortalEntry(sd_bus_message* m, const std::function<int(const char* key, const char* type)>& entry) {
    int r = sd_bus_message_enter_container(m, SD_BUS_TYPE_ARRAY, "{sv}");
    if (r < 0) return r;
    while ((r = sd_bus_message_enter_container(m, SD_BUS_TYPE_DICT_ENTRY, "sv")) > 0) {
        const char* key = nullptr;
        const char* contents = nullptr;
        if ((r = sd_bus_message_read(m, "s", &key)) < 0) return r;
        if ((r = sd_bus_message_peek_type(m, nullptr, &contents)) < 0) return r;
        // The callback must consume the whole variant: sd-bus refuses to leave a container with
        // content unread, and the exit below would fail. The key and type point into the message,
        // so a callback that keeps them has to copy them.
        if ((r = entry(key, contents ? contents : "")) < 0) return r;
        if ((r = sd_bus_message_exit_container(m)) < 0) return r;
    }
    if (r < 0) return r;
    return sd_bus_message_exit_container(m);
}

int readPortalResults(sd_bus_message* m, PortalResults& results) {
    return forEachPortalEntry(m, [&](const char* key, const char* type) {
        const std::string_view kind = type;
        if (kind == "s" || kind == "o") {
            const char* text = nullptr;
            int r = sd_bus_message_read(m, "v", type, &text);
            if (r >= 0) results.strings[key] = text;
            return r;
        }
        if (kind == "u") {
            uint32_t number = 0;
            int r = sd_bus_message_read(m, "v", "u", &number);
            if (r >= 0) results.numbers[key] = number;
            return r;
        }
        if (kind == "a(ua{sv})" && std::strcmp(key, "streams") == 0) {
            std::vector<PortalStream> streams;
            int r = readStreams(m, streams);
            // Assigned only after the whole list was read, so a list that breaks off midway leaves
            // no streams behind.
            if (r >= 0) results.streams = std::move(streams);
            return r;
        }
        return sd_bus_message_skip(m, "v");
    });
}

Result<PortalAnswer> callPortalRequest(sd_bus* bus, const PortalCall& call, const std::string& token,
                                       std::chrono::milliseconds timeout,
                                       const PortalCancellation* cancellation) {
    if (cancellation && cancellation->cancelled())
        return failure(std::string("the call of ") + call.method + " was cut short before it went to the desktop portal",
                       ECANCELED);
    const char* unique = nullptr;
    int r = sd_bus_get_unique_name(bus, &unique);
    if (r < 0) return failure("the session bus gave no name to this connection", -r);
    const std::string method = call.method;
    // Declared before the slots and so destroyed after them: no signal can reach this object once
    // it is gone.
    PendingAnswer pending;
    auto listen = [&](const std::string& path, SlotPtr& slot) {
        sd_bus_slot* raw = nullptr;
        int added = sd_bus_match_signal(bus, &raw, kPortalName, path.c_str(), kRequestInterface, "Response",
                                        &onResponse, &pending);
        slot.reset(raw);
        return added;
    };
    std::string path = portalRequestPath(unique, token);
    SlotPtr expectedSlot, returnedSlot;
    // Subscribing before the call goes out means that an answer sent straight after it is not
    // missed.
    if ((r = listen(path, expectedSlot)) < 0) return failure("could not listen for the desktop portal's answer", -r);

    sd_bus_message* rawCall = nullptr;
    if ((r = sd_bus_message_new_method_call(bus, &rawCall, kPortalName, kPortalPath, call.interface, call.method)) < 0)
        return failure("could not build a call of the desktop portal", -r);
    MessagePtr message(rawCall);
    // D-Bus arguments go by position: the session, then the parent window, then the options, with
    // the first two left out for methods that do not take them.
    if (call.session) r = sd_bus_message_append(rawCall, "o", call.session->c_str());
    if (r >= 0 && call.parentWindow) r = sd_bus_message_append(rawCall, "s", call.parentWindow->c_str());
    PortalOptions options = call.options;
    // Added to a copy, as the call belongs to the caller. It must be the token that the expected
    // path was built from.
    options.add("handle_token", token);
    if (r >= 0) r = options.append(rawCall);
    if (r < 0) return failure("could not build a call of the desktop portal", -r);

    // Taken before the call, so the call's own time comes off the wait: with a time-out of 1000
    // ms, a reply after 300 ms leaves 700 ms.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    sd_bus_error error = SD_BUS_ERROR_NULL;
    sd_bus_message* rawReply = nullptr;
    // A Response that arrives during this blocking call is queued by sd-bus and reaches onResponse
    // in the loop below.
    r = sd_bus_call(bus, rawCall, static_cast<uint64_t>(timeout.count()) * 1000, &error, &rawReply);
    MessagePtr reply(rawReply);
    if (r < 0) {
        std::string text = "the desktop portal refused " + method + ": " +
                           (error.message ? error.message : (error.name ? error.name : std::strerror(-r)));
        sd_bus_error_free(&error);
        return failure(text, -r);
    }
    const char* handle = nullptr;
    if (sd_bus_message_read(rawReply, "o", &handle) < 0 || !handle)
        return failure("the desktop portal's reply to " + method + " names no request");
    if (path != handle) {
        // A portal that picks its own request path: its answer cannot have come yet, since the request
        // is only named by this reply.
        path = handle;
        if ((r = listen(path, returnedSlot)) < 0) return failure("could not listen for the desktop portal's answer", -r);
    }

    while (!pending.answer) {
        r = sd_bus_process(bus, nullptr);
        if (r < 0) return failure("the session bus connection failed while waiting for the desktop portal", -r);
        // More messages may already be queued where a poll would not see them, so the queue is
        // drained before waiting. This also lets an answer that is already queued win over a
        // cancellation or a time-out.
        if (r > 0) continue;
        if (cancellation && cancellation->cancelled()) break;
        const auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        waitForBus(bus, cancellation, static_cast<uint64_t>(left.count()));
    }
    if (!pending.answer) {
        // The result is ignored: the caller is told of the cancellation or time-out whether or not
        // the request could still be closed.
        sd_bus_call_method(bus, kPortalName, path.c_str(), kRequestInterface, "Close", nullptr, nullptr, "");
        if (cancellation && cancellation->cancelled())
            return failure("the wait for the desktop portal's answer to " + method + " was cut short", ECANCELED);
        char seconds[32];
        // Prints without trailing zeros: 1500 ms reads as 1.5 and 120000 ms as 120.
        std::snprintf(seconds, sizeof seconds, "%g", static_cast<double>(timeout.count()) / 1000);
        return failure("the desktop portal did not answer " + method + " within " + seconds + " s", ETIMEDOUT);
    }
    return std::move(*pending.answer);
}

}  // namespace velkora::platform::linux_bus
