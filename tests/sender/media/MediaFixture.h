#pragma once
// A sender session ready to stream: its paired device said hello and was admitted on connection
// generation 5 of a fake transport, and helpers to drive a fake capture stream and wait for encoder output.
#include <chrono>
#include <thread>
#include <utility>

#include "sender/session/SenderFixture.h"
#include "sender/capture/CaptureStream.h"
#include "support/FakeCaptureStream.h"

namespace velkora::testing {

struct MediaFixture : SenderFixture {
    static constexpr uint64_t kGeneration = 5;

    std::shared_ptr<SenderSession> makeStreamingSender(SenderSettings settings = {}, int64_t pv = 23) {
        dialsPairedDevice = true;
        device.id = "PEER";
        auto sender = makeSender(std::move(settings));
        saidHello = deviceHello(pv, helloFields);
        onQueue(*sender, [&](SenderSession& s) { admitDevice(s, kGeneration, saidHello, device.id); });
        // What the admission told the device and its owner is not the test's; its sends are never completed.
        mainActor.drain();
        transport->sent.clear();
        transport->completions.clear();
        return sender;
    }

    // What the device's hello says besides its protocol; a test may change it before the session is made.
    nlohmann::json helloFields = {{"maxFPS", 120}, {"codecs", {"h264", "hevc"}}};

    // The device says its hello again on the live connection with `changes` (on the queue).
    void sayHelloAgain(SenderSession& s, const nlohmann::json& changes) {
        saidHello.update(changes);
        admitDevice(s, s.facts().connectionGeneration, saidHello, device.id);
    }
    nlohmann::json saidHello;  // what the device said last
    DeviceHello said() const { return decodedHello(saidHello); }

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
