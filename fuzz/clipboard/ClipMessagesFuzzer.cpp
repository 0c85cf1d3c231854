// "clip" messages: join, leave and event maps from a device through the hub, joins through their reader,
// events through theirs and into the sync bookkeeping, and the same map as the hub's "state" (and as any
// message) into a receiver's clipboard client. A bad event is ignored whole, a bad join or state takes its
// defaults, and nothing traps; an event that reads back writes a message that reads back the same.
#include <cstdlib>
#include <memory>
#include <nlohmann/json.hpp>

#include "../MemoryStores.h"
#include "../PrivateFolders.h"
#include "clipboard/ClipboardHub.h"
#include "receiver/clipboard/ClipboardModel.h"
#include "wire/ClipRecords.h"
#include "wire/ControlMessageParse.h"

namespace {

std::filesystem::path clipWorkFolder;

class FuzzPasteboard final : public velkora::ClipboardPasteboard {
public:
    int64_t changeCount() const override { return 0; }
};

// Runs posted work at once; delayed work never runs.
class StillScheduler final : public velkora::Scheduler {
public:
    void post(velkora::Task task) override { task(); }
    velkora::Timer schedule(velkora::Duration, velkora::Task) override { return std::make_shared<Token>(); }
    bool isCurrent() const override { return true; }
    velkora::Instant now() const override { return {}; }

private:
    struct Token final : velkora::TimerToken {
        void cancel() override {}
    };
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    clipWorkFolder = velkora::fuzzing::usePrivateFolders("clip-messages");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace velkora;
    // Read as both roles read a peer's message: nothing nested deeper than the limit reaches a reader.
    auto parsed = wire::parseControlMessage(std::span(data, size));
    if (!parsed) return 0;
    nlohmann::json& message = *parsed;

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
    const ClipJoinWishes wishes = ClipJoinWishes::read(message);
    if (wishes.max < 0 || wishes.max > 200'000'000) std::abort();

    {
        fuzzing::MemoryDefaults clientDefaults;
        StillScheduler main;
        ClipboardModel client(clientDefaults, main, "tablet");
        size_t asked = 0;
        client.send = [&asked](const nlohmann::ordered_json&) { return ++asked > 0; };
        client.setEnabled(true);
        client.resetForSender(true);
        if (message.is_object()) {
            auto state = message;
            state["op"] = "state";
            client.handleMessage(state);
            // The sender may say anything but that it has no clipboard sync to offer.
            if (client.senderState() == ClipboardModel::SenderState::unavailable) std::abort();
        }
        client.handleMessage(message);
    }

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
