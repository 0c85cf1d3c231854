#include "platform/linux/SystemBus.h"

namespace velkora::platform::linux_bus {

Result<BusPtr> openSystemBus(const std::optional<std::string>& address) {
    sd_bus* raw = nullptr;
    int r = 0;
    if (address) {
        if ((r = sd_bus_new(&raw)) < 0) return failure("sd_bus_new failed", -r);
        BusPtr bus(raw);
        if ((r = sd_bus_set_address(raw, address->c_str())) < 0) return failure("bad bus address", -r);
        sd_bus_set_bus_client(raw, 1);
        if ((r = sd_bus_start(raw)) < 0) return failure("could not connect to the bus", -r);
        return bus;
    }
    if ((r = sd_bus_open_system(&raw)) < 0) return failure("could not connect to the system bus", -r);
    return BusPtr(raw);
}

}  // namespace velkora::platform::linux_bus
