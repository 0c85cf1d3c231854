// A device's answers to a blob read and its own "read" requests: a JSON array of messages goes, in order,
// into one fetch of a 40,000-byte blob and into the hub as reads of the copy it offered (a read naming no
// copy asks for that one). A broken answer fails its fetch only, a malformed read gets no answer, a
// well-formed one gets one answer within its window, and nothing traps.
#include <cstdlib>
#include <memory>
#include <vector>
#include <nlohmann/json.hpp>

#include "../ControlMessage.h"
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

// Runs posted work at once; delayed work waits until `fireDue` runs what is pending then (the hub's
// poll schedules its next round from inside).
class InlineScheduler final : public velkora::Scheduler {
public:
    void post(velkora::Task task) override { task(); }
    velkora::Timer schedule(velkora::Duration, velkora::Task task) override {
        auto timer = std::make_shared<Pending>();
        timer->task = std::move(task);
        pending_.push_back(timer);
        return timer;
    }
    bool isCurrent() const override { return true; }
    velkora::Instant now() const override { return {}; }
    void fireDue() {
        auto due = std::move(pending_);
        pending_.clear();
        for (const auto& timer : due)
            if (!timer->cancelled) timer->task();
    }

private:
    struct Pending final : velkora::TimerToken {
        void cancel() override { cancelled = true; }
        velkora::Task task;
        bool cancelled = false;
    };
    std::vector<std::shared_ptr<Pending>> pending_;
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    clipFetchFolder = velkora::fuzzing::usePrivateFolders("clip-fetch");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace velkora;
    auto messages = fuzzing::controlMessage(data, size);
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
    std::vector<nlohmann::json> sent;
    ClipboardPeerRef ref{"s1", "tablet", "Tablet", 1,
                         [&sent](const nlohmann::ordered_json& m) { sent.push_back(nlohmann::json::parse(m.dump())); }};
    hub.handleMessage(ref, nlohmann::json{{"op", "join"}, {"on", true}});
    // The copy is made after the join, and the next poll offers it.
    ++pasteboard.count;
    main.fireDue();
    const nlohmann::json* offered = nullptr;
    for (const auto& m : sent)
        if (m.value("op", "") == "event") offered = &m;
    if (!offered) std::abort();
    const nlohmann::json origin = (*offered)["o"], seq = (*offered)["s"];
    for (auto message : messages) {
        if (message.is_object()) {
            message["op"] = "read";
            // A read that names no copy asks for the one offered, so its window is served.
            if (!message.contains("o")) {
                message["o"] = origin;
                message["s"] = seq;
            }
        }
        const auto read = ClipReadRequest::parse(message);
        sent.clear();
        hub.handleMessage(ref, message);
        if (!read) {
            if (!sent.empty()) std::abort();
            continue;
        }
        // One answer: data frames within the window asked for, then the readEnd of the same request.
        if (sent.empty() || sent.back().value("op", "") != "readEnd" || sent.back()["req"] != read->req) std::abort();
        if (auto n = sent.back().find("n"); n != sent.back().end() && (!n->is_number_integer() || n->get<int64_t>() > read->n))
            std::abort();
    }
    return 0;
}
