// The display configuration's state (a GetCurrentState reply) built from the input: monitors with modes
// of any size, properties of the expected and of other types, logical monitors anywhere on a 32-bit
// desktop with any transform and scale, and now and then a part of another signature. The reply parses
// or fails without a crash, and what it shows is believable: every shown monitor has a size a screen
// can have, a display ID, and the main one starts at (0, 0).
#include <systemd/sd-bus.h>

#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

#include "platform/linux/mutter/MutterDisplayState.h"

#include "../BusFuzzing.h"

namespace {

const char* const kConnectors[] = {"Meta-0", "Meta-1", "DP-1", ""};
const char* const kModeKeys[] = {"is-current", "is-preferred", "other"};
const char* const kMonitorKeys[] = {"display-name", "is-builtin", "other"};

struct Input : velkora::fuzzing::ByteInput {
    int32_t int32() {
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i) v = v << 8 | next();
        return int32_t(v);
    }
    // A side: mostly a believable one, sometimes any 32-bit value.
    int32_t side() {
        const uint8_t pick = next();
        return pick & 0x80 ? int32() : int32_t(pick) * 64;
    }
    double real() {
        switch (next() % 5) {
            case 0: return 60.0;
            case 1: return 0.0;
            case 2: return -1.0;
            case 3: return std::numeric_limits<double>::infinity();
            default: return std::numeric_limits<double>::quiet_NaN();
        }
    }
};

// A dictionary with keys from `keys`, each value a bool, a string, an integer or a container.
int appendProperties(sd_bus_message* m, Input& in, const char* const* keys) {
    int r = sd_bus_message_open_container(m, SD_BUS_TYPE_ARRAY, "{sv}");
    const int entries = in.next() % 4;
    for (int i = 0; r >= 0 && i < entries; ++i) {
        r = sd_bus_message_open_container(m, SD_BUS_TYPE_DICT_ENTRY, "sv");
        if (r >= 0) r = sd_bus_message_append(m, "s", keys[in.next() % 3]);
        if (r >= 0) {
            switch (in.next() % 4) {
                case 0: r = sd_bus_message_append(m, "v", "b", in.next() & 1); break;
                case 1: r = sd_bus_message_append(m, "v", "s", "name"); break;
                case 2: r = sd_bus_message_append(m, "v", "i", in.int32()); break;
                default: r = sd_bus_message_append(m, "v", "(ii)", 1, 2); break;
            }
        }
        if (r >= 0) r = sd_bus_message_close_container(m);
    }
    if (r < 0) return r;
    return sd_bus_message_close_container(m);
}

int appendMonitorNames(sd_bus_message* m, Input& in) {
    return sd_bus_message_append(m, "(ssss)", kConnectors[in.next() % 4], "MetaVendor", "MetaProduct", "0x1");
}

int appendMonitor(sd_bus_message* m, Input& in) {
    int r = sd_bus_message_open_container(m, SD_BUS_TYPE_STRUCT, "(ssss)a(siiddada{sv})a{sv}");
    if (r >= 0) r = appendMonitorNames(m, in);
    if (r >= 0) r = sd_bus_message_open_container(m, SD_BUS_TYPE_ARRAY, "(siiddada{sv})");
    const int modes = in.next() % 4;
    for (int i = 0; r >= 0 && i < modes; ++i) {
        r = sd_bus_message_open_container(m, SD_BUS_TYPE_STRUCT, "siiddada{sv}");
        const int32_t width = in.side(), height = in.side();
        if (r >= 0) r = sd_bus_message_append(m, "siidd", "mode", width, height, in.real(), in.real());
        if (r >= 0) r = sd_bus_message_append(m, "ad", 2, 1.0, 2.0);
        if (r >= 0) r = appendProperties(m, in, kModeKeys);
        if (r >= 0) r = sd_bus_message_close_container(m);
    }
    if (r >= 0) r = sd_bus_message_close_container(m);
    if (r >= 0) r = appendProperties(m, in, kMonitorKeys);
    if (r >= 0) r = sd_bus_message_close_container(m);
    return r;
}

int appendLogicalMonitor(sd_bus_message* m, Input& in) {
    int r = sd_bus_message_open_container(m, SD_BUS_TYPE_STRUCT, "iiduba(ssss)a{sv}");
    const int32_t x = in.side(), y = in.side();
    const double scale = in.real();
    const uint32_t transform = in.next();
    if (r >= 0) r = sd_bus_message_append(m, "iidub", x, y, scale, transform, in.next() & 1);
    if (r >= 0) r = sd_bus_message_open_container(m, SD_BUS_TYPE_ARRAY, "(ssss)");
    const int namedMonitors = in.next() % 3;
    for (int i = 0; r >= 0 && i < namedMonitors; ++i) r = appendMonitorNames(m, in);
    if (r >= 0) r = sd_bus_message_close_container(m);
    if (r >= 0) r = appendProperties(m, in, kMonitorKeys);
    if (r >= 0) r = sd_bus_message_close_container(m);
    return r;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    sd_bus_message* m = nullptr;
    if (sd_bus_message_new_signal(velkora::fuzzing::offlineBus(), &m, "/a", "a.b", "State") < 0) std::abort();
    Input in{{data, size}};
    // Which part, if any, comes in another signature: 1 the monitors, 2 the logical monitors.
    const uint8_t wrong = in.next() % 8;
    int r = sd_bus_message_append(m, "u", uint32_t(in.next()));
    if (wrong == 1) {
        if (r >= 0) r = sd_bus_message_append(m, "as", 1, "Meta-0");
    } else {
        if (r >= 0) r = sd_bus_message_open_container(m, SD_BUS_TYPE_ARRAY, "((ssss)a(siiddada{sv})a{sv})");
        const int monitors = in.next() % 4;
        for (int i = 0; r >= 0 && i < monitors; ++i) r = appendMonitor(m, in);
        if (r >= 0) r = sd_bus_message_close_container(m);
    }
    if (wrong == 2) {
        if (r >= 0) r = sd_bus_message_append(m, "a(ii)", 1, 0, 0);
    } else if (wrong != 3) {  // 3: the reply ends early
        if (r >= 0) r = sd_bus_message_open_container(m, SD_BUS_TYPE_ARRAY, "(iiduba(ssss)a{sv})");
        const int logical = in.next() % 4;
        for (int i = 0; r >= 0 && i < logical; ++i) r = appendLogicalMonitor(m, in);
        if (r >= 0) r = sd_bus_message_close_container(m);
        if (r >= 0) r = sd_bus_message_append(m, "a{sv}", 0);
    }
    if (r >= 0) r = sd_bus_message_seal(m, 1, 0);
    if (r >= 0) r = sd_bus_message_rewind(m, 1);
    if (r < 0) std::abort();
    auto state = velkora::MutterDisplayState::parse(m);
    if (state) {
        const auto shown = state->descriptions();
        for (const auto& d : shown) {
            if (d.displayID == 0 || d.pixels.width <= 0 || d.pixels.height <= 0 || d.pixels.width > 16384 ||
                d.pixels.height > 16384 || d.pixels.width != d.bounds.width || d.pixels.height != d.bounds.height)
                std::abort();
            if (state->monitor(d.displayID) == nullptr) std::abort();
        }
        if (auto main = velkora::mainOrFirstDisplay(shown); main && (main->bounds.x != 0 || main->bounds.y != 0))
            std::abort();
    } else if (wrong == 0 || wrong > 3) {
        std::abort();  // every other reply built here is well formed
    }
    sd_bus_message_unref(m);
    return 0;
}
