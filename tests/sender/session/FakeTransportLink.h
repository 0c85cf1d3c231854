#pragma once
// Stands in for the transport controller: keeps every framed payload the session hands over, checks
// the length prefix, and holds the completions for the test to run (or drop).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sender/connection/SenderTransportLink.h"
#include "wire/framing/LengthPrefixedFrame.h"

namespace velkora::testing {

class FakeTransportLink final : public SenderTransportLink {
public:
    struct Sent {
        TransportChannel channel;
        std::string payload;
    };

    bool send(TransportChannel channel, std::string framed, SendCompletion completion) override {
        if (!ready) return false;
        EXPECT_GE(framed.size(), 4u);
        if (framed.size() < 4) return false;
        EXPECT_EQ(readFrameLength(reinterpret_cast<const uint8_t*>(framed.data())), framed.size() - 4) << "length prefix";
        sent.push_back({channel, framed.substr(4)});
        completions.push_back(std::move(completion));
        return true;
    }
    bool connectionReady() const override { return ready; }

    std::vector<std::string> payloads() const {
        std::vector<std::string> out;
        for (const auto& s : sent) out.push_back(s.payload);
        return out;
    }

    bool ready = true;
    std::vector<Sent> sent;
    std::vector<SendCompletion> completions;
};

}  // namespace velkora::testing
