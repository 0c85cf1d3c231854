// What a device's hello tells the transport about the path to it: the device kind reaches the path
// report of the live connection, and a changed list of addresses starts a round of cable-path probes at
// once while the probes run.
#include <gtest/gtest.h>

#include <algorithm>
#include <nlohmann/json.hpp>

#include "sender/control/SessionHarness.h"
#include "support/DeviceAdmission.h"

namespace velkora::testing {
namespace {

using HelloPath = SessionHarness;

constexpr char kChanged[] = "receiver addrs changed (";

TEST_F(HelloPath, EveryHelloRefreshesThePathWithTheDeviceKindItNames) {
    auto sender = makeSender();
    onQueue(*sender, [](SenderSession& s) {
        admitDevice(s, 1, deviceHello(23, {{"device", "Mac"}}));
        admitDevice(s, 1, deviceHello(23));  // the same connection, a hello naming no device
    });
    EXPECT_EQ(control->pathRefreshes, (std::vector<std::optional<std::string>>{"Mac", std::nullopt}));
}

TEST_F(HelloPath, AChangedAddressListIsProbedAtOnceOnlyWhenItReplacesAnEarlierOne) {
    using List = std::vector<std::string>;
    struct Case {
        const char* name;
        std::vector<std::optional<List>> hellos;  // the "addrs" of each hello in turn; none: absent
        bool probing;
        std::vector<std::string> lines;  // the change lines logged
        std::vector<List> rounds;        // the rounds started at once
    };
    const std::vector<Case> cases = {
        {"one address, then two", {List{"10.0.0.2"}, List{"10.0.0.2", "169.254.7.9"}}, true,
         {"receiver addrs changed (2) \u2014 probing cable paths now"}, {List{"10.0.0.2", "169.254.7.9"}}},
        {"the same list again", {List{"10.0.0.2"}, List{"10.0.0.2"}, List{"10.0.0.2"}}, true, {}, {}},
        {"none at first: the regular rounds find the first list", {std::nullopt, List{"10.0.0.3"}, List{"10.0.0.4"}}, true,
         {"receiver addrs changed (1) \u2014 probing cable paths now"}, {List{"10.0.0.4"}}},
        {"an empty list at first", {List{}, List{"10.0.0.3"}}, true, {}, {}},
        {"the list dropped", {List{"10.0.0.2"}, std::nullopt}, true,
         {"receiver addrs changed (0) \u2014 probing cable paths now"}, {List{}}},
        {"probes not running", {List{"10.0.0.2"}, List{"10.0.0.5"}}, false, {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        logs.clear();
        control = std::make_shared<RecordingConnectionControl>();
        control->probing = c.probing;
        auto sender = makeSender();
        onQueue(*sender, [&](SenderSession& s) {
            for (const auto& addrs : c.hellos)
                admitDevice(s, 1, deviceHello(23, addrs ? nlohmann::json{{"addrs", *addrs}} : nlohmann::json::object()));
        });
        std::vector<std::string> lines;
        for (const auto& line : logs)
            if (line.rfind(kChanged, 0) == 0) lines.push_back(line);
        EXPECT_EQ(lines, c.lines);
        EXPECT_EQ(control->probeRounds, c.rounds);
    }
}

}  // namespace
}  // namespace velkora::testing
