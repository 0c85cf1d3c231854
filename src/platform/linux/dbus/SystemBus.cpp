/*
 * Opens sd-bus connections and listens for one boolean signal of logind's manager. Both openers
 * pass an explicit address to openBusAt and otherwise use sd-bus's own default; the caller owns
 * the BusPtr it gets. LogindManagerSignal::open registers a match on such a connection, and from
 * then on process dispatches waiting messages to onMessage, which calls the stored callback.
 */
#include "platform/linux/dbus/SystemBus.h"

namespace velkora::platform::linux_bus {

namespace {
Result<BusPtr> openBusAt(const std::string& address) {
    sd_bus* raw = nullptr;
    int r = 0;
    if ((r = sd_bus_new(&raw)) < 0) return failure("sd_bus_new failed", -r);
    BusPtr bus(raw);
    if ((r = sd_bus_set_address(raw, address.c_str())) < 0) return failure("bad bus address", -r);
    // Must come before sd_bus_start, which then sends the Hello call that a message bus expects
    // first from a client.
    sd_bus_set_bus_client(raw, 1);
    if ((r = sd_bus_start(raw)) < 0) return failure("could not connect to the bus", -r);
    return bus;
}
}  // namespace

Result<BusPtr> openSystemBus(const std::optional<std::string>& address) {
    if (address) return openBusAt(*address);
    sd_bus* raw = nullptr;
    if (int r = sd_bus_open_system(&raw); r < 0) return failure("could not connect to the system bus", -r);
    return BusPtr(raw);
}

Result<BusPtr> openSessionBus(const std::optional<std::string>& address) {
    if (address) return openBusAt(*address);
    sd_bus* raw = nullptr;
    if (int r = sd_bus_open_user(&raw); r < 0) return failure("could not connect to the session bus", -r);
    return BusPtr(raw);
}

Result<std::unique_ptr<LogindManagerSignal>> LogindManagerSignal::open(const char* member,
                                                                       std::function<void(bool)> onSignal,
                                                                       const std::optional<std::string>& busAddress) {
    auto bus = openSystemBus(busAddress);
    if (!bus) return failure(bus.error().message, bus.error().code);
    std::unique_ptr<LogindManagerSignal> watch(new LogindManagerSignal(std::move(bus).value(), std::move(onSignal)));
    // The match keeps watch.get() as userdata, so the object lives on the heap, where its address
    // survives moves of the unique_ptr.
    int r = sd_bus_match_signal(watch->bus_.get(), &watch->slot_, kLogindName, kLogindPath, kLogindManager, member,
                                &LogindManagerSignal::onMessage, watch.get());
    if (r < 0) return failure(std::string("could not watch for ") + member, -r);
    sd_bus_flush(watch->bus_.get());
    return watch;
}

LogindManagerSignal::~LogindManagerSignal() { sd_bus_slot_unref(slot_); }

void LogindManagerSignal::process() {
    // Each call handles at most one message, and messages sd-bus has already buffered do not make
    // fd readable again, so drain them all here.
    while (sd_bus_process(bus_.get(), nullptr) > 0) {
    }
}

int LogindManagerSignal::onMessage(sd_bus_message* message, void* userdata, sd_bus_error*) {
    int value = 0;
    if (sd_bus_message_read(message, "b", &value) < 0) return 0;
    static_cast<LogindManagerSignal*>(userdata)->onSignal_(value != 0);
    return 0;
}

}  // namespace velkora::platform::linux_bus
