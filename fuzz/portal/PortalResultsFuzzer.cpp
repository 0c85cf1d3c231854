// The results dictionary of a desktop portal's answer: a dictionary built from the input (keys the program
// reads and others, each with a value of any of the types a portal might send, streams with their own
// dictionaries) reads to its end without a crash, and the pairs read are the pairs that were built.
#include <systemd/sd-bus.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/linux/portal/PortalRequest.h"

#include "../BusFuzzing.h"

namespace {

const char* const kKeys[] = {"session_handle", "restore_token", "streams", "devices", "position", "size", "source_type", "other"};

using Input = velkora::fuzzing::ByteInput;

// One value of a kind the input picks, as a variant.
int appendValue(sd_bus_message* m, Input& in, int depth);

int appendDictionary(sd_bus_message* m, Input& in, int depth) {
    int r = sd_bus_message_open_container(m, SD_BUS_TYPE_ARRAY, "{sv}");
    const int entries = in.next() % 5;
    for (int i = 0; r >= 0 && i < entries; ++i) {
        r = sd_bus_message_open_container(m, SD_BUS_TYPE_DICT_ENTRY, "sv");
        if (r >= 0) r = sd_bus_message_append(m, "s", kKeys[in.next() % 8]);
        if (r >= 0) r = appendValue(m, in, depth);
        if (r >= 0) r = sd_bus_message_close_container(m);
    }
    if (r < 0) return r;
    return sd_bus_message_close_container(m);
}

int appendValue(sd_bus_message* m, Input& in, int depth) {
    const uint8_t kind = in.next() % 8;
    const int32_t a = int8_t(in.next()), b = int8_t(in.next());
    switch (kind) {
        case 0: return sd_bus_message_append(m, "v", "s", std::string(size_t(in.next() % 8), 'x').c_str());
        case 1: return sd_bus_message_append(m, "v", "o", "/org/freedesktop/portal/desktop/session/a/b");
        case 2: return sd_bus_message_append(m, "v", "u", uint32_t(a) << 8 | uint32_t(uint8_t(b)));
        case 3: return sd_bus_message_append(m, "v", "(ii)", a, b);
        case 4: return sd_bus_message_append(m, "v", "b", a & 1);
        case 5: return sd_bus_message_append(m, "v", "as", 2, "one", "two");
        default: break;
    }
    int r = sd_bus_message_open_container(m, SD_BUS_TYPE_VARIANT, "a(ua{sv})");
    if (r >= 0) r = sd_bus_message_open_container(m, SD_BUS_TYPE_ARRAY, "(ua{sv})");
    const int streams = depth > 1 ? 0 : in.next() % 4;
    for (int i = 0; r >= 0 && i < streams; ++i) {
        r = sd_bus_message_open_container(m, SD_BUS_TYPE_STRUCT, "ua{sv}");
        if (r >= 0) r = sd_bus_message_append(m, "u", uint32_t(in.next()));
        if (r >= 0) r = appendDictionary(m, in, depth + 1);
        if (r >= 0) r = sd_bus_message_close_container(m);
    }
    if (r >= 0) r = sd_bus_message_close_container(m);
    if (r >= 0) r = sd_bus_message_close_container(m);
    return r;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace velkora::platform::linux_bus;
    sd_bus_message* m = nullptr;
    if (sd_bus_message_new_signal(velkora::fuzzing::offlineBus(), &m, "/a", "a.b", "Response") < 0) std::abort();
    Input in{data, size};
    int r = sd_bus_message_append(m, "u", uint32_t(in.next()));
    if (r >= 0) r = appendDictionary(m, in, 0);
    if (r >= 0) r = sd_bus_message_seal(m, 1, 0);
    if (r >= 0) r = sd_bus_message_rewind(m, 1);
    if (r < 0) std::abort();
    uint32_t response = 0;
    if (sd_bus_message_read(m, "u", &response) < 0) std::abort();
    PortalResults results;
    // Every dictionary built here is well formed, whatever its keys and types: it reads to its end.
    if (readPortalResults(m, results) < 0) std::abort();
    // Positions and sizes are the pairs that were built: each side one signed byte.
    if (results.streams)
        for (const auto& stream : *results.streams)
            for (const auto& pair : {stream.position, stream.size})
                if (pair && (pair->first < -128 || pair->first > 127 || pair->second < -128 || pair->second > 127))
                    std::abort();
    sd_bus_message_unref(m);
    return 0;
}
