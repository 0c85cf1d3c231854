// Serves org.freedesktop.NetworkManager's "Metered" property with a fixed value on a given bus, for the
// metered-state tests. Usage: fake_network_manager <bus address> <metered value>. Prints "ready".
#include <systemd/sd-bus.h>

#include <cstdio>
#include <cerrno>
#include <cstdlib>
#include <unistd.h>

namespace {

uint32_t metered = 0;

int getMetered(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*, sd_bus_error*) {
    return sd_bus_message_append(reply, "u", metered);
}

const sd_bus_vtable vtable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_PROPERTY("Metered", "u", getMetered, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_VTABLE_END,
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) return 2;
    metered = uint32_t(std::strtoul(argv[2], nullptr, 10));
    sd_bus* bus = nullptr;
    if (sd_bus_new(&bus) < 0 || sd_bus_set_address(bus, argv[1]) < 0 || sd_bus_set_bus_client(bus, 1) < 0 ||
        sd_bus_start(bus) < 0)
        return 1;
    if (sd_bus_add_object_vtable(bus, nullptr, "/org/freedesktop/NetworkManager", "org.freedesktop.NetworkManager",
                                 vtable, nullptr) < 0)
        return 1;
    // The previous instance's name may not be released yet: the bus learns of its exit on its own time.
    int r = 0;
    for (int attempt = 0; (r = sd_bus_request_name(bus, "org.freedesktop.NetworkManager", 0)) == -EEXIST && attempt < 100;
         ++attempt)
        usleep(20'000);
    if (r < 0) return 1;
    std::printf("ready\n");
    std::fflush(stdout);
    for (;;) {
        int r = sd_bus_process(bus, nullptr);
        if (r < 0) return 1;
        if (r == 0 && sd_bus_wait(bus, UINT64_MAX) < 0) return 1;
    }
}
