#include <systemd/sd-bus.h>

#include "platform/SessionEndMonitor.h"
#include "platform/linux/SystemBus.h"

namespace velkora::platform {

namespace {

using namespace linux_bus;

class LogindSessionEndMonitor final : public SessionEndMonitor {
public:
    LogindSessionEndMonitor(BusPtr bus, std::function<void(SessionEndEvent)> onEnd) : bus_(std::move(bus)), onEnd_(std::move(onEnd)) {}
    ~LogindSessionEndMonitor() override { sd_bus_slot_unref(slot_); }

    Status start() {
        // The bus daemon delivers through this match only what logind's own connection sends.
        int r = sd_bus_match_signal(bus_.get(), &slot_, kLogindName, kLogindPath, kLogindManager, "PrepareForShutdown",
                                    &LogindSessionEndMonitor::onSignal, this);
        if (r < 0) return failure("could not watch for shutdown", -r);
        sd_bus_flush(bus_.get());
        return {};
    }

    int fd() const override { return sd_bus_get_fd(bus_.get()); }
    void process() override {
        while (sd_bus_process(bus_.get(), nullptr) > 0) {
        }
    }

private:
    static int onSignal(sd_bus_message* message, void* userdata, sd_bus_error*) {
        auto* self = static_cast<LogindSessionEndMonitor*>(userdata);
        int starting = 0;
        if (sd_bus_message_read(message, "b", &starting) < 0 || !starting) return 0;
        self->onEnd_(SessionEndEvent{SessionEndEvent::Kind::shutDownOrRestart, kLogindName});
        return 0;
    }

    BusPtr bus_;
    std::function<void(SessionEndEvent)> onEnd_;
    sd_bus_slot* slot_ = nullptr;
};

}  // namespace

Result<std::unique_ptr<SessionEndMonitor>> openSessionEndMonitor(std::function<void(SessionEndEvent)> onEnd,
                                                                 std::optional<std::string> busAddress) {
    auto bus = openSystemBus(busAddress);
    if (!bus) return failure(bus.error().message, bus.error().code);
    auto monitor = std::make_unique<LogindSessionEndMonitor>(std::move(bus).value(), std::move(onEnd));
    if (auto started = monitor->start(); !started) return failure(started.error().message, started.error().code);
    return std::unique_ptr<SessionEndMonitor>(std::move(monitor));
}

}  // namespace velkora::platform
