#include "platform/linux/mutter/MutterEventSink.h"

#include <linux/input-event-codes.h>

#include <cmath>

#include "foundation/loglines/RefusalLogThrottle.h"
#include "platform/linux/mutter/MutterBus.h"
#include "platform/linux/mutter/MutterDisplayState.h"

namespace velkora {

namespace {

ScreenRect rectOf(const PixelRect& r) { return ScreenRect{double(r.x), double(r.y), double(r.width), double(r.height)}; }

uint32_t evdevButton(MouseButton button) { return button == MouseButton::left ? BTN_LEFT : BTN_RIGHT; }

RefusalLogThrottle& refusals() {
    static RefusalLogThrottle throttle(SystemClock::shared(), 1, std::chrono::seconds(10));
    return throttle;
}

}  // namespace

uint32_t keysymOfCharacter(char32_t character) {
    const uint32_t c = uint32_t(character);
    if ((c >= 0x20 && c <= 0x7e) || (c >= 0xa0 && c <= 0xff)) return c;
    if (c == '\n' || c == '\r') return 0xff0d;  // Return
    if (c == '\t') return 0xff09;               // Tab
    if (c == '\b') return 0xff08;               // BackSpace
    return 0x01000000 | c;
}

Result<std::shared_ptr<MutterEventSink>> MutterEventSink::open(std::shared_ptr<MutterPointerScreen> screen) {
    auto bus = platform::linux_bus::openSessionBus();
    if (!bus) return unexpected(bus.error());
    std::shared_ptr<MutterEventSink> sink(new MutterEventSink);
    sink->bus_ = std::move(*bus);
    sink->sending_ = std::make_shared<SerialQueue>("input.mutter");
    sink->screen_ = std::move(screen);
    sd_bus* b = sink->bus_.get();
    auto state = MutterDisplayState::read(b);
    if (!state) return unexpected(state.error());

    auto call = [b](const char* destination, const char* path, const char* interface, const char* member,
                    sd_bus_message** reply, const char* signature, auto... args) -> std::optional<Error> {
        sd_bus_error error = SD_BUS_ERROR_NULL;
        const int r = sd_bus_call_method(b, destination, path, interface, member, &error, reply, signature, args...);
        std::optional<Error> failed;
        if (r < 0) failed = Error{mutter::callError(member, r, error), -r};
        sd_bus_error_free(&error);
        return failed;
    };
    auto pathAnswer = [](sd_bus_message* reply, std::string& into) {
        const char* path = nullptr;
        if (sd_bus_message_read(reply, "o", &path) >= 0 && path) into = path;
        sd_bus_message_unref(reply);
        return !into.empty();
    };

    sd_bus_message* reply = nullptr;
    if (auto e = call(mutter::kRemoteDesktopName, mutter::kRemoteDesktopPath, mutter::kRemoteDesktopName, "CreateSession",
                      &reply, ""))
        return unexpected(*e);
    if (!pathAnswer(reply, sink->remoteDesktopPath_)) return failure("RemoteDesktop.CreateSession answered no path", EBADMSG);
    sd_bus_error error = SD_BUS_ERROR_NULL;
    char* id = nullptr;
    int r = sd_bus_get_property_string(b, mutter::kRemoteDesktopName, sink->remoteDesktopPath_.c_str(),
                                       mutter::kRemoteDesktopSession, "SessionId", &error, &id);
    sd_bus_error_free(&error);
    const std::string sessionID = r >= 0 && id ? id : "";
    free(id);
    if (sessionID.empty()) return failure("the remote-desktop session has no SessionId", EBADMSG);
    reply = nullptr;
    if (auto e = call(mutter::kScreenCastName, mutter::kScreenCastPath, mutter::kScreenCastName, "CreateSession", &reply,
                      "a{sv}", 1, "remote-desktop-session-id", "s", sessionID.c_str()))
        return unexpected(*e);
    if (!pathAnswer(reply, sink->screenCastPath_)) return failure("ScreenCast.CreateSession answered no path", EBADMSG);
    for (const auto& d : state->descriptions()) {
        const MutterMonitor* monitor = state->monitor(d.displayID);
        if (!monitor) continue;
        reply = nullptr;
        if (auto e = call(mutter::kScreenCastName, sink->screenCastPath_.c_str(), mutter::kScreenCastSession,
                          "RecordMonitor", &reply, "sa{sv}", monitor->connector.c_str(), 1, "cursor-mode", "u", 0u))
            return unexpected(*e);
        Stream stream;
        if (!pathAnswer(reply, stream.path)) return failure("RecordMonitor answered no path", EBADMSG);
        stream.bounds = rectOf(d.pixels);
        sink->streams_.push_back(std::move(stream));
    }
    if (sink->streams_.empty()) return failure("the compositor shows no monitor to post input on", ENODEV);
    // Motion on a stream is placed by the stream's own source, which exists once the stream is offered:
    // the sink is ready when every stream was.
    size_t offered = 0;
    std::vector<sd_bus_slot*> watches;
    for (const auto& stream : sink->streams_) {
        sd_bus_slot* slot = nullptr;
        if (sd_bus_match_signal(
                b, &slot, mutter::kScreenCastName, stream.path.c_str(), mutter::kScreenCastStream,
                "PipeWireStreamAdded",
                [](sd_bus_message*, void* count, sd_bus_error*) {
                    ++*static_cast<size_t*>(count);
                    return 0;
                },
                &offered) >= 0)
            watches.push_back(slot);
    }
    reply = nullptr;
    if (auto e = call(mutter::kRemoteDesktopName, sink->remoteDesktopPath_.c_str(), mutter::kRemoteDesktopSession, "Start",
                      &reply, ""))
        return unexpected(*e);
    sd_bus_message_unref(reply);
    const Instant until = ContinuousClock::now() + std::chrono::seconds(3);
    while (offered < watches.size() && ContinuousClock::now() < until) {
        while (sd_bus_process(b, nullptr) > 0) {
        }
        if (offered < watches.size()) sd_bus_wait(b, 50'000);
    }
    for (sd_bus_slot* slot : watches) sd_bus_slot_unref(slot);
    if (offered < sink->streams_.size()) return failure("the compositor never started the input session's streams", ETIMEDOUT);
    return sink;
}

MutterEventSink::~MutterEventSink() {
    if (!bus_ || remoteDesktopPath_.empty() || !sending_) return;
    releaseAll();
    // What still waits goes out now, in order, and then the session ends.
    sending_->sync([this] {
        *open_ = false;
        if (wake_) wake_->cancel();
        for (Pending& call : std::exchange(pending_, {})) call.send();
        sd_bus_call_method_async(bus_.get(), nullptr, mutter::kRemoteDesktopName, remoteDesktopPath_.c_str(),
                                 mutter::kRemoteDesktopSession, "Stop", nullptr, nullptr, "");
        sd_bus_flush(bus_.get());
    });
}

template <class... Args>
void MutterEventSink::notify(std::optional<Instant> notBefore, const char* member, const char* signature, Args... args) {
    sending_->post([this, notBefore, member, signature, args...] {
        pending_.push_back(Pending{[this, member, signature, args...] { send(member, signature, args...); }, notBefore});
        if (pending_.size() == 1) sendDue();
    });
}

void MutterEventSink::sendDue() {
    while (!pending_.empty()) {
        const Instant now = ContinuousClock::now();
        if (pending_.front().notBefore && *pending_.front().notBefore > now) {
            // A wake that fired as the sink closed finds it closed.
            wake_ = sending_->schedule(*pending_.front().notBefore - now, [this, open = open_] {
                if (!*open) return;
                wake_.reset();
                sendDue();
            });
            return;
        }
        Pending call = std::move(pending_.front());
        pending_.pop_front();
        call.send();
    }
}

template <class... Args>
void MutterEventSink::send(const char* member, const char* signature, Args... args) {
    sd_bus* b = bus_.get();
    sd_bus_call_method_async(b, nullptr, mutter::kRemoteDesktopName, remoteDesktopPath_.c_str(),
                             mutter::kRemoteDesktopSession, member, &MutterEventSink::answered, nullptr, signature,
                             args...);
    // The answers that came meanwhile are read and dropped, so that none piles up.
    while (sd_bus_process(b, nullptr) > 0) {
    }
    sd_bus_flush(b);
}

int MutterEventSink::answered(sd_bus_message* reply, void*, sd_bus_error*) {
    if (const sd_bus_error* error = sd_bus_message_get_error(reply))
        refusals().log(std::string("input posting: the compositor refused an event: ") +
                       (error->message ? error->message : error->name ? error->name : "unknown error"));
    return 0;
}

void MutterEventSink::movePointer(ScreenPoint point) {
    if (!std::isfinite(point.x) || !std::isfinite(point.y)) return;
    const Stream* on = nullptr;
    for (const auto& stream : streams_)
        if (stream.bounds.contains(point)) on = &stream;
    if (!on) {
        // Outside every monitor: the nearest edge of the first one.
        on = &streams_.front();
        point.x = std::clamp(point.x, on->bounds.x, on->bounds.x + on->bounds.width - 1);
        point.y = std::clamp(point.y, on->bounds.y, on->bounds.y + on->bounds.height - 1);
    }
    if (!lastPoint_ || std::abs(point.x - lastPoint_->x) > kJump || std::abs(point.y - lastPoint_->y) > kJump)
        jumpedAt_ = ContinuousClock::now();
    lastPoint_ = point;
    notify("NotifyPointerMotionAbsolute", "sdd", on->path.c_str(), point.x - on->bounds.x, point.y - on->bounds.y);
    if (screen_) screen_->placed(point);
}

void MutterEventSink::button(MouseButton which, bool down) {
    const uint32_t code = evdevButton(which);
    if (down) heldButtons_.insert(code);
    else heldButtons_.erase(code);
    std::optional<Instant> notBefore;
    if (down && jumpedAt_) notBefore = *jumpedAt_ + kFocusSettle;
    notify(notBefore, "NotifyPointerButton", "ib", int32_t(code), down ? 1 : 0);
}

void MutterEventSink::key(uint32_t code, bool down) {
    if (down) heldKeys_.insert(code);
    else heldKeys_.erase(code);
    notify("NotifyKeyboardKeycode", "ub", code, down ? 1 : 0);
}

void MutterEventSink::typeCharacter(char32_t character) {
    const uint32_t keysym = keysymOfCharacter(character);
    notify("NotifyKeyboardKeysym", "ub", keysym, 1);
    notify("NotifyKeyboardKeysym", "ub", keysym, 0);
}

void MutterEventSink::scroll(int32_t dx, int32_t dy) {
    // Here positive values scroll up and left; the compositor's axes grow down and right.
    if (dx == 0 && dy == 0) return;
    notify("NotifyPointerAxis", "ddu", -double(dx), -double(dy), 0u);
}

void MutterEventSink::wheel(int32_t notchesX, int32_t notchesY) {
    if (notchesY != 0) notify("NotifyPointerAxisDiscrete", "ui", 0u, -notchesY);
    if (notchesX != 0) notify("NotifyPointerAxisDiscrete", "ui", 1u, -notchesX);
}

void MutterEventSink::pen(PenAction action, ScreenPoint point, const TabletReading&) {
    movePointer(point);
    if (action == PenAction::down) button(MouseButton::left, true);
    else if (action == PenAction::up) button(MouseButton::left, false);
}

void MutterEventSink::penProximity(bool entering, ScreenPoint point) {
    if (entering) movePointer(point);
}

void MutterEventSink::releaseAll() {
    for (uint32_t code : std::set<uint32_t>(heldButtons_)) notify("NotifyPointerButton", "ib", int32_t(code), 0);
    for (uint32_t code : std::set<uint32_t>(heldKeys_)) notify("NotifyKeyboardKeycode", "ub", code, 0);
    heldButtons_.clear();
    heldKeys_.clear();
}

}  // namespace velkora
