#pragma once
// Capture restarts a test answers: every call is recorded with its `done`; a kind of call listed in
// `answers` is answered at once with that outcome, any other waits for `answer`. A successful capture
// (a display capture or a Mirror restart answered with success) commits like the session's own start:
// a fake stream is installed in the session that asked (one the test's harness registered with `adopt`)
// and the capture runs. The display listing answers with `listing`.
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "sender/start/CaptureRestartPaths.h"
#include "sender/start/CaptureStartPreparation.h"
#include "sender/session/SenderSession.h"
#include "support/FakeCaptureStream.h"

namespace velkora::testing {

class ScriptedCaptureRestarts final : public CaptureRestartPaths {
public:
    struct Call {
        std::string kind;  // "listing", "capture", "mirror", "window"
        uint32_t displayID = 0;
        std::optional<std::pair<int, int>> pixels;  // the expected or captured size
        std::optional<uint32_t> preferred;
        std::function<bool()> abandoned;
        std::weak_ptr<CaptureStartHost> session;  // the session that asked, while it lives
        Done done;
        std::optional<uint64_t> expectedGeneration;
    };

    void waitForDisplayListed(ListingWait wait, Done done) override {
        record({"listing", wait.displayID, wait.expectedPixels, std::nullopt, wait.abandoned, {}, std::move(done)});
    }
    void startDisplayCapture(CaptureStartHost& host, uint32_t displayID, int pixelsWide, int pixelsHigh,
                             std::optional<uint64_t> expectedGeneration, Done done) override {
        record({"capture", displayID, std::pair{pixelsWide, pixelsHigh}, std::nullopt, {}, host.reach()(),
                std::move(done), expectedGeneration});
    }
    // The listing is answered with `listing` at once when set, else kept in `listingRequests`.
    void listDisplays(std::function<void(Listing)> done) override {
        if (listing) return done(*listing);
        listingRequests.push_back(std::move(done));
    }
    void restartMirror(CaptureStartHost& host, std::optional<uint32_t> preferred, Done done) override {
        record({"mirror", 0, std::nullopt, preferred, {}, host.reach()(), std::move(done)});
    }
    void reattachWindowCarrier(CaptureStartHost& host, Done done) override {
        record({"window", 0, std::nullopt, std::nullopt, {}, host.reach()(), std::move(done)});
    }
    // A session made with these restarts; its successful captures commit in it.
    void adopt(const std::shared_ptr<SenderSession>& session) { sessions.push_back(session); }

    // Answers call `index` (on the caller's thread, which for captures must be the session's queue).
    void answer(size_t index, std::optional<Error> error = std::nullopt) {
        ASSERT_LT(index, calls.size());
        Call& call = calls[index];
        ASSERT_TRUE(call.done) << "answered twice: " << call.kind;
        if (!error && (call.kind == "capture" || call.kind == "mirror"))
            if (auto host = call.session.lock()) commit(*host, call);
        auto done = std::exchange(call.done, nullptr);
        if (error) return done(unexpected(*error));
        done(Status{});
    }
    std::vector<std::string> kinds() const {
        std::vector<std::string> out;
        for (const auto& call : calls) out.push_back(call.kind);
        return out;
    }

    std::vector<Call> calls;
    std::map<std::string, std::optional<Error>> answers;
    std::vector<std::shared_ptr<FakeCaptureStream>> streams;  // one per committed capture
    std::optional<Listing> listing;
    std::vector<std::function<void(Listing)>> listingRequests;

private:
    std::vector<std::weak_ptr<SenderSession>> sessions;
    void record(Call call) {
        calls.push_back(std::move(call));
        auto it = answers.find(calls.back().kind);
        if (it != answers.end()) answer(calls.size() - 1, it->second);
    }
    void commit(const CaptureStartHost& host, const Call& call) {
        std::shared_ptr<SenderSession> asked;
        for (const auto& adopted : sessions)
            if (auto session = adopted.lock(); session && session->captureStartReach()().get() == &host)
                asked = session;
        ASSERT_TRUE(asked) << "a capture committed in a session the harness did not adopt";
        SenderSession& session = *asked;
        auto stream = std::make_shared<FakeCaptureStream>();
        streams.push_back(stream);
        const auto [w, h] = call.pixels.value_or(std::pair{64, 64});
        session.installCaptureStream(stream, DisplayCaptureSettings{60, false, w, h}, w, h);
        session.markCaptureRunning();
    }
};

}  // namespace velkora::testing
