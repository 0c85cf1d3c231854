/*
 * Drives a clipboard hub step by step, with work queued on the two manual schedulers run when a
 * test advances or drains them. A test joins a session first, because send looks up the peer
 * reference that join stored. copy then changes the scripted clipboard and moves the main
 * scheduler on by one poll interval, so the hub can notice the new count. What the hub sends to a
 * session is parsed and appended to sent_ under that session's name, where got and read look for
 * it.
 */
#pragma once
// A clipboard hub on manual schedulers with a scripted clipboard, and devices that join it and record
// what they are sent.
#include <gtest/gtest.h>

#include <map>
#include <nlohmann/json.hpp>

#include "clipboard/ClipboardHub.h"
#include "support/ManualScheduler.h"
#include "support/MemoryDefaults.h"
#include "support/TempHome.h"

namespace velkora::testing {

using Json = nlohmann::json;

class ScriptedPasteboard final : public ClipboardPasteboard {
public:
    int64_t changeCount() const override { return count; }
    ClipboardContents read() const override { return contents; }
    // After the hub's own write the clipboard lists the hub's private format beside plain text,
    // and the count moves just as it does for a foreign copy. Only the text is carried into
    // contents; the rest of the write can be checked in writes.
    void write(const ClipboardWrite& written) override {
        writes.push_back(written);
        contents = {{"text/plain", std::string(kOwnClipboardFormat)}, written.text};
        ++count;
    }
    std::vector<ClipboardWrite> writes;
    // A copy by someone else is not added to writes, so that list holds the hub's own writes
    // alone.
    void copy(ClipboardContents next) {
        contents = std::move(next);
        ++count;
    }
    int64_t count = 1;
    ClipboardContents contents;
};

inline std::vector<uint8_t> filled(size_t size, uint8_t value) { return std::vector<uint8_t>(size, value); }

class ClipHubRig : public ::testing::Test {
protected:
    ClipHubRig() {
        defaults_.setBool("clipboard.enabled", true);
        Json stored = Json::object();
        // Each policy is stored as JSON text inside the outer object, hence the dump.
        for (const char* peer : {"tablet-1", "tablet-2"})
            stored[peer] = Json{{"access", "always"}, {"direction", "both"}}.dump();
        defaults_.set("clipboardDevicePolicy.v1", stored);
        ClipboardHub::Services services{&defaults_, &pasteboard_, "mac-origin", home_ / "staging", nullptr,
                                        [this](std::string_view line) { log_.emplace_back(line); }};
        services.main = &main_;
        services.io = &io_;
        services.wallClock = [] { return int64_t(1'700'000'000'000); };
        hub_ = std::make_unique<ClipboardHub>(std::move(services));
    }
    // The hub goes first, while the schedulers, defaults, clipboard and log it was given pointers
    // to still exist.
    ~ClipHubRig() override { hub_.reset(); }

    // extra is spliced in before the closing brace, so it must begin with a comma. Any session but
    // "s2" belongs to tablet-1, so "s1" and "s3" are two sessions of one device.
    void join(const std::string& session, const std::string& extra = "") {
        const std::string peer = session == "s2" ? "tablet-2" : "tablet-1";
        ClipboardPeerRef ref{session, peer, "Tablet " + session, 1,
                             [this, session](const nlohmann::ordered_json& m) { sent_[session].push_back(Json::parse(m.dump())); }};
        refs_[session] = ref;
        hub_->handleMessage(ref, Json::parse(R"({"op":"join","on":true)" + extra + "}"));
    }
    void send(const std::string& session, const Json& message) {
        hub_->handleMessage(refs_[session], Json::parse(nlohmann::ordered_json(message).dump()));
    }
    // The messages of `op` a session got.
    std::vector<Json> got(const std::string& session, const std::string& op) {
        std::vector<Json> out;
        for (const auto& m : sent_[session])
            if (m.value("op", "") == op) out.push_back(m);
        return out;
    }
    void copy(ClipboardContents contents) {
        pasteboard_.copy(std::move(contents));
        main_.advance(ClipboardHub::kPollInterval);
    }
    // Answers a read: runs the file work, then the main actor's send.
    std::vector<Json> read(const std::string& session, const Json& request) {
        // Only messages that arrive after this point are returned: with 3 already recorded, the
        // result starts at index 3.
        const size_t before = sent_[session].size();
        send(session, request);
        io_.drain();
        main_.drain();
        return std::vector<Json>(sent_[session].begin() + long(before), sent_[session].end());
    }
    static Json readOf(const Json& event, int64_t blob, int64_t off, int64_t n) {
        return {{"type", "clip"}, {"op", "read"}, {"req", 7}, {"o", event["o"]}, {"s", event["s"]}, {"b", blob}, {"off", off}, {"n", n}};
    }

    TempHome home_;
    MemoryDefaults defaults_;
    ScriptedPasteboard pasteboard_;
    ManualScheduler main_, io_;
    std::vector<std::string> log_;
    std::map<std::string, ClipboardPeerRef> refs_;
    std::map<std::string, std::vector<Json>> sent_;
    std::unique_ptr<ClipboardHub> hub_;
};

}  // namespace velkora::testing
