// A device's answers to a blob read and its own "read" requests: a JSON array of messages goes, in order,
// into one fetch of a 40,000-byte blob and into the hub as reads of a copy it offered. A broken answer
// fails its fetch only, a malformed read gets no answer, and nothing traps.
#include <cstdlib>
#include <nlohmann/json.hpp>

#include "../MemoryStores.h"
#include "../PrivateFolders.h"
#include "clipboard/ClipboardHub.h"
#include "wire/ClipRecords.h"

namespace {

std::filesystem::path clipFetchFolder;

class FetchFuzzPasteboard final : public velkora::ClipboardPasteboard {
public:
    int64_t changeCount() const override { return count; }
    velkora::ClipboardContents read() const override {
        velkora::ClipboardContents contents{{"text/plain"}};
        contents.text = std::string(40'000, 'x');
        return contents;
    }
    int64_t count = 1;
};

// Runs posted work at once, timers never.
class InlineScheduler final : public velkora::Scheduler {
public:
    void post(velkora::Task task) override { task(); }
    velkora::Timer schedule(velkora::Duration, velkora::Task) override { return nullptr; }
    bool isCurrent() const override { return true; }
    velkora::Instant now() const override { return {}; }
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    clipFetchFolder = velkora::fuzzing::usePrivateFolders("clip-fetch");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace velkora;
    auto messages = nlohmann::json::parse(data, data + size, nullptr, false);
    if (!messages.is_array()) return 0;

    ClipBlobFetch fetch{.req = 1, .id = {"mac", 1}, .blob = 0, .size = 40'000, .expectedHash = std::string(16, '0')};
    (void)fetch.nextRequest();
    bool failed = false;
    for (const auto& message : messages) {
        if (failed) break;
        const int64_t before = fetch.received;
        ClipFetchStep step = fetch.accept(message);
        if (step.kind == ClipFetchStep::Kind::failed) failed = true;
        if (fetch.received < before || fetch.received > fetch.size) std::abort();
        if (step.kind == ClipFetchStep::Kind::chunk && !fetch.nextRequest() && fetch.received != fetch.size) std::abort();
    }

    fuzzing::MemoryDefaults defaults;
    defaults.setBool("clipboard.enabled", true);
    defaults.set("clipboardDevicePolicy.v1", nlohmann::json{{"tablet", R"({"access":"always","direction":"both"})"}});
    FetchFuzzPasteboard pasteboard;
    InlineScheduler main;
    ClipboardHub::Services services{&defaults, &pasteboard, "mac", clipFetchFolder / "staging", nullptr, {}};
    services.main = &main;
    services.io = &main;
    ClipboardHub hub(std::move(services));
    size_t answers = 0;
    ClipboardPeerRef ref{"s1", "tablet", "Tablet", 1, [&answers](const nlohmann::ordered_json&) { ++answers; }};
    hub.handleMessage(ref, nlohmann::json{{"op", "join"}, {"on", true}});
    for (auto message : messages) {
        if (message.is_object()) message["op"] = "read";
        hub.handleMessage(ref, message);
    }
    return 0;
}
