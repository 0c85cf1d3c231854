/*
 * Tracks whether a panel for status items is present by asking the watcher service for one
 * property. Signals about the watcher or its hosts carry no answer themselves; they only trigger
 * ask, whose reply goes through onReply to answered, where a change is reported. The owner must
 * call process when the descriptor is readable, as there is no thread or loop here.
 */
#include "platform/linux/dbus/StatusNotifierHostWatch.h"

namespace velkora::platform::linux_bus {

namespace {
constexpr const char* kWatcherName = "org.kde.StatusNotifierWatcher";
constexpr const char* kWatcherPath = "/StatusNotifierWatcher";
}  // namespace

Result<std::unique_ptr<StatusNotifierHostWatch>> StatusNotifierHostWatch::open(std::function<void(bool)> onChanged,
                                                                               bool shownAtStart,
                                                                               const std::optional<std::string>& busAddress) {
    auto opened = openSessionBus(busAddress);
    if (!opened) return failure(opened.error().message, opened.error().code);
    std::unique_ptr<StatusNotifierHostWatch> watch(new StatusNotifierHostWatch(std::move(opened).value(), std::move(onChanged), shownAtStart));
    sd_bus* bus = watch->bus_.get();
    int r = 0;
    // arg0 limits the signal to this one name; it comes both when the watcher appears and when it
    // goes.
    const std::string owner = std::string("type='signal',sender='org.freedesktop.DBus',interface='org.freedesktop.DBus',"
                                          "member='NameOwnerChanged',arg0='") + kWatcherName + "'";
    if ((r = sd_bus_add_match(bus, &watch->ownerSlot_, owner.c_str(), &StatusNotifierHostWatch::onSignal, watch.get())) < 0)
        return failure("could not watch the status-notifier watcher", -r);
    // Hosts registering or leaving; the signal's sender is the watcher's unique name, whichever it is now.
    const std::string hosts = std::string("type='signal',interface='") + kWatcherName + "'";
    if ((r = sd_bus_add_match(bus, &watch->hostSlot_, hosts.c_str(), &StatusNotifierHostWatch::onSignal, watch.get())) < 0)
        return failure("could not watch status-notifier hosts", -r);
    // Asked only after both matches are in place, so a change between the question and its answer
    // is still heard.
    watch->ask();
    return watch;
}

// Dropping the slots removes the handlers that point to this object; the bus itself goes
// afterwards as a member.
StatusNotifierHostWatch::~StatusNotifierHostWatch() {
    sd_bus_slot_unref(question_);
    sd_bus_slot_unref(hostSlot_);
    sd_bus_slot_unref(ownerSlot_);
}

void StatusNotifierHostWatch::process() {
    // Handles one message per call, so it repeats until none is left; the callbacks run in here.
    while (sd_bus_process(bus_.get(), nullptr) > 0) {
    }
    sd_bus_flush(bus_.get());
}

void StatusNotifierHostWatch::ask() {
    // One question at a time; a change heard meanwhile asks once more when the answer comes.
    if (question_) {
        askAgain_ = true;
        return;
    }
    const int r = sd_bus_call_method_async(bus_.get(), &question_, kWatcherName, kWatcherPath, "org.freedesktop.DBus.Properties",
                                           "Get", &StatusNotifierHostWatch::onReply, this, "ss", kWatcherName,
                                           "IsStatusNotifierHostRegistered");
    // A question that cannot be sent counts as no panel.
    if (r < 0) {
        question_ = nullptr;
        return answered(false);
    }
    sd_bus_flush(bus_.get());
}

void StatusNotifierHostWatch::answered(bool shown) {
    // shown_ is already updated when the callback runs, and an unchanged answer is dropped: true
    // after true reports nothing.
    if (std::exchange(shown_, shown) != shown && onChanged_) onChanged_(shown);
}

int StatusNotifierHostWatch::onSignal(sd_bus_message*, void* userdata, sd_bus_error*) {
    static_cast<StatusNotifierHostWatch*>(userdata)->ask();
    return 0;
}

int StatusNotifierHostWatch::onReply(sd_bus_message* reply, void* userdata, sd_bus_error*) {
    auto* watch = static_cast<StatusNotifierHostWatch*>(userdata);
    // Cleared first, because ask takes a set question_ as one still pending and would only note
    // the repeat.
    watch->question_ = sd_bus_slot_unref(watch->question_);
    // No watcher (an error reply) is no panel.
    int registered = 0;
    const bool read = !sd_bus_message_is_method_error(reply, nullptr) && sd_bus_message_read(reply, "v", "b", &registered) >= 0;
    watch->answered(read && registered != 0);
    // Several changes during one question lead to a single further one. The answer just read is
    // reported first, even if it is already outdated.
    if (std::exchange(watch->askAgain_, false)) watch->ask();
    return 0;
}

}  // namespace velkora::platform::linux_bus
