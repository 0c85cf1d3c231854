#pragma once
// Stands in for the transport controller: keeps every framed payload the session hands over, checks
// the length prefix, and holds the completions for the test to run (or drop).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sender/SenderTransportLink.h"

namespace velkora::testing {

class FakeTransportLink final : public SenderTransportLink {
public:
    struct Sent {
        TransportChannel channel;
        std::string payload;
    };

    bool send(TransportChannel channel, std::vector<uint8_t> framed, SendCompletion completion) override {
        if (!ready) return false;
        EXPECT_GE(framed.size(), 4u);
        uint32_t length = (uint32_t(framed[0]) << 24) | (uint32_t(framed[1]) << 16) | (uint32_t(framed[2]) << 8) | framed[3];
        EXPECT_EQ(length, framed.size() - 4) << "length prefix";
        sent.push_back({channel, std::string(framed.begin() + 4, framed.end())});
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
