#pragma once
// A sender session ready to stream: admitted for connection generation 5 on a fake transport, with a
// receiver hello, and helpers to drive a fake capture stream and wait for encoder output.
#include <chrono>
#include <thread>
#include <utility>

#include "sendercore/SenderFixture.h"
#include "support/FakeCaptureStream.h"

namespace velkora::testing {

struct MediaFixture : SenderFixture {
    static constexpr uint64_t kGeneration = 5;

    std::shared_ptr<SenderSession> makeStreamingSender(SenderSettings settings = {}, int64_t pv = 23) {
        auto sender = makeSender(std::move(settings));
        onQueue(*sender, [pv](SenderSession& s) {
            DeviceHello hello;
            hello.pv = pv;
            hello.id = "PEER";
            hello.maxFPS = 120;
            hello.codecs = std::vector<std::string>{"h264", "hevc"};
            s.setLastHello(hello);
            s.setActiveConnectionGeneration(kGeneration);
            s.sessionAuthorization().with([](SenderSessionAuthorizationState& state) {
                state.gate = SessionAdmissionGate{true, false, true, std::nullopt};
                state.transportGeneration = kGeneration;
                state.verifiedGeneration = kGeneration;
            });
        });
        return sender;
    }

    // Drains the queue until `done` holds, letting encoder threads post their output (10 s at most).
    template <class F>
    bool drainUntil(F done) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < deadline) {
            queue->drain();
            if (done()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return false;
    }

    // Payloads sent on one channel.
    std::vector<std::string> sentOn(TransportChannel channel) const {
        std::vector<std::string> out;
        for (const auto& s : transport->sent)
            if (s.channel == channel) out.push_back(s.payload);
        return out;
    }
};

}  // namespace velkora::testing
