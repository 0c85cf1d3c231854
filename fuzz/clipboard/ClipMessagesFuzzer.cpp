// "clip" messages from a device: join, leave and event maps through the hub, events through their reader
// and into the sync bookkeeping. A bad event is ignored whole, a bad join takes its defaults, and nothing
// traps; an event that reads back writes a message that reads back the same.
#include <cstdlib>
#include <nlohmann/json.hpp>

#include "../MemoryStores.h"
#include "../PrivateFolders.h"
#include "clipboard/ClipboardHub.h"
#include "wire/ClipRecords.h"

namespace {

std::filesystem::path clipWorkFolder;

class FuzzPasteboard final : public velkora::ClipboardPasteboard {
public:
    int64_t changeCount() const override { return 0; }
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    clipWorkFolder = velkora::fuzzing::usePrivateFolders("clip-messages");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace velkora;
    auto message = nlohmann::json::parse(data, data + size, nullptr, false);
    if (message.is_discarded()) return 0;

    if (auto event = ClipEvent::parse(message)) {
        if (event->items.size() > 16 || event->files.size() > 2000 || (event->items.empty() && event->files.empty()))
            std::abort();
        if (ClipEvent::parse(nlohmann::json::parse(event->message().dump())) != event) std::abort();
        (void)event->summary();
        (void)event->totalBytes();
        ClipboardSync sync("mac", 3, 5);
        const auto before = sync.lamport;
        const ClipApplyResult first = sync.apply(event->header);
        if (first != ClipApplyResult::own && sync.apply(event->header) != ClipApplyResult::duplicate) std::abort();
        if (sync.lamport < before) std::abort();
    }
    (void)clipwire::readSeen(message, "seen");

    fuzzing::MemoryDefaults defaults;
    defaults.setBool("clipboard.enabled", true);
    FuzzPasteboard pasteboard;
    size_t sent = 0;
    {
        ClipboardHub hub({&defaults, &pasteboard, "mac", clipWorkFolder / "staging", nullptr, {}});
        ClipboardPeerRef ref{"s1", "tablet", "Tablet", 1, [&sent](const nlohmann::ordered_json&) { ++sent; }};
        hub.handleMessage(ref, message);
        if (message.is_object()) {
            for (const char* op : {"join", "event", "leave"}) {
                message["op"] = op;
                hub.handleMessage(ref, message);
            }
        }
    }
    return 0;
}
