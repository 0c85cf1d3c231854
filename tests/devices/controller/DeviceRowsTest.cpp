// The rows the tray and the pages read: active displays with what their sessions report, and each paired
// device's connection state and reachable target.
#include "ControllerFixture.h"

namespace velkora::testing {
namespace {

using State = SenderController::KnownDeviceConnection::State;

// The cables and the paired devices are plain members read through lambdas at call time, so a test
// sets them up by assignment.
class DeviceRows : public ControllerFixture {
protected:
    DeviceRows() {
        moreServices = [this](SenderController::Services& s) {
            s.usbDevices = [this] { return usb; };
            s.pinnedPeers = [this] {
                std::vector<std::pair<std::string, std::string>> peers;
                // The order of `pinnedOrder` is kept, and each label is made from the ID.
                for (const auto& peer : pinnedOrder) peers.emplace_back(peer, "Label " + peer);
                return peers;
            };
        };
    }
    // A session of peer `peer` on the local link under service `name`, made automatically or by a person.
    std::shared_ptr<DeviceSession> dial(const std::string& name, const std::string& peer, bool explicitConnect) {
        // The service doesn't say which device it belongs to; the peer is known only from the
        // attempt's key in the next statement.
        ConnectionTarget target = WifiTarget{receiverResult(name, std::nullopt)};
        SenderController::ConnectAttempt request{target, "install:" + peer,
                                                 controller->autoConnectPolicy().replaceAttempt("install:" + peer)};
        // Set after construction because this flag alone separates a person's attempt from an
        // automatic one; target and key are the same for both.
        request.explicitConnect = explicitConnect;
        EXPECT_TRUE(controller->connect(request));
        return controller->session("wifi:" + name);
    }
    SenderController::KnownDeviceEntry rowOf(const std::string& peer) {
        for (const auto& row : controller->knownDevices())
            if (row.id == peer) return row;
        // Records the failure and returns an empty row, so the caller's own checks still run and
        // report.
        ADD_FAILURE() << "no row for " << peer;
        return {};
    }

    std::vector<UsbmuxDevice> usb;
    std::vector<std::string> pinnedOrder{"P"};
};

// The most advanced session decides: connected before awaiting approval, before connecting, before
// failed. The mixed rows put the better session second, so simply taking the first would fail.
// Among three failed sessions the last one, T2, is shown.
TEST_F(DeviceRows, APairedDevicesStateFollowsItsBestSession) {
    struct Row {
        const char* name;
        // The position gives the service name: {"failed", "dialling"} makes T0 fail and leaves T1
        // without a hello, so the row expects "wifi:T1".
        std::vector<const char*> steps;  // per session of P, in list order
        State state;
        // Null when no session is expected.
        const char* session;
    };
    // "failed": failed before its hello; "dialling": no hello yet; "hello": authenticated, not admitted;
    // "admitted": authenticated and admitted.
    const Row rows[] = {
        {"failed then dialling", {"failed", "dialling"}, State::connecting, "wifi:T1"},
        {"dialling then awaiting", {"dialling", "hello"}, State::awaitingApproval, "wifi:T1"},
        {"awaiting then admitted", {"hello", "admitted"}, State::connected, "wifi:T1"},
        {"three failed", {"failed", "failed", "failed"}, State::failed, "wifi:T2"},
        {"none", {}, State::idle, nullptr},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Each row gets a fresh controller. Together with the reset at the end of the loop, this
        // keeps the sessions of one row out of the next.
        build();
        int index = 0;
        for (const char* step : row.steps) {
            const std::string name = "T" + std::to_string(index++);
            auto session = dial(name, "P", false);
            const std::string what = step;
            // The text carries the session's name, so the status check below can tell which of
            // several failures was chosen.
            if (what == "failed") reports_.at("wifi:" + name).failed("Refused " + name);
            // "admitted" passes through here as well, since admission follows the hello.
            if (what == "hello" || what == "admitted") reports_.at("wifi:" + name).authenticated("P", "Tablet");
            if (what == "admitted") reports_.at("wifi:" + name).admitted();
        }
        auto known = rowOf("P");
        EXPECT_EQ(known.connection.state, row.state);
        // The null check comes first because a std::string must not be built from a null pointer.
        EXPECT_EQ(known.connection.sessionID, row.session ? std::optional<std::string>(row.session) : std::nullopt);
        if (row.state == State::failed) EXPECT_EQ(known.connection.status, "Refused T2");
        controller.reset();
    }
}

TEST_F(DeviceRows, ActiveRowsShowTheReportsAndTheNominalRateOfTheQualitySetting) {
    // Both values are written before build(), so the controller finds them when it is created.
    defaults.setString("streamingMode", "custom");
    defaults.setString("quality", "balanced");
    build();
    auto first = connectPeer("P");
    connectPeer("Q");
    auto& sink = reports_.at("remote:P").handlers.sink;
    // Only P reports media. Q stays silent, which makes it the control for the rate and route
    // checks.
    sink.onMediaState(true, true, 2048, 1536, 60);
    reports_.at("remote:P").route(ConnectionRoute::usb, ConnectionPathDescription{ConnectionRoute::usb, true});
    reports_.at("remote:P").status("Streaming");
    auto rows = controller->activeDisplays();
    // An ASSERT, because the rows are indexed below.
    ASSERT_EQ(rows.size(), 2u);
    // The same figure for both rows, although Q has reported nothing: the rate follows from the
    // quality setting and is not measured.
    for (const auto& row : rows) EXPECT_EQ(row.bitrateBps, 10'000'000u) << row.id;
    EXPECT_EQ(rows[0].route, std::optional<ConnectionRoute>(ConnectionRoute::usb));
    // The route itself stays `usb`; the path description sent with it changes only the label.
    EXPECT_EQ(rows[0].routeLabel, std::optional<std::string>("Thunderbolt"));
    // The reported status and the route label are joined by a middle dot.
    EXPECT_EQ(rows[0].statusText, "Streaming \u00b7 Thunderbolt");
    EXPECT_TRUE(rows[0].audioActive);
    EXPECT_EQ(rows[0].videoWidth, 2048);
    EXPECT_EQ(rows[0].videoHeight, 1536);
    EXPECT_EQ(rows[0].videoFPS, 60);
    // No route was reported for Q, so there is no label rather than an empty or guessed one.
    EXPECT_EQ(rows[1].routeLabel, std::nullopt);
}

// UDIDs are compared as text: "U10" comes before "U9" because '1' sorts before '9'. Comparing the
// numbers, or taking the first cable in the list, would give U9 instead.
TEST_F(DeviceRows, APairedDeviceOnTwoCablesIsReachedOverTheSmallerUDID) {
    usb = {{1, "U9", std::nullopt}, {2, "U10", std::nullopt}, {3, "U3", std::nullopt}};
    // Ties each cable to a device. U3 belongs to Q and must not be considered for P, though it
    // also sorts before U9.
    defaults.set("installIDByUDID", nlohmann::json{{"U9", "P"}, {"U10", "P"}, {"U3", "Q"}});
    build();
    auto known = rowOf("P");
    ASSERT_TRUE(known.resolvedTarget);
    EXPECT_EQ(sessionKey(*known.resolvedTarget), "usb:U10");
}

// A device being connected by a person shows only its session; one connected automatically also shows
// where it can be reached.
TEST_F(DeviceRows, OnlyAnAutomaticAttemptShowsWhereTheDeviceCanBeReached) {
    for (bool explicitConnect : {false, true}) {
        SCOPED_TRACE(explicitConnect ? "asked for" : "automatic");
        build();
        // P is discoverable in both runs, under a service other than the one being dialled. A
        // missing target in the second run therefore comes from the explicit attempt and not from
        // a lack of one.
        controller->setDiscovered({receiverResult("Kitchen", "P")});
        dial("T0", "P", explicitConnect);
        auto known = rowOf("P");
        EXPECT_EQ(known.connection.state, State::connecting);
        EXPECT_EQ(known.connection.automatic, !explicitConnect);
        // The session is shown in both runs; only the reachable target depends on who started the
        // attempt.
        EXPECT_EQ(known.activeSessionID, std::optional<std::string>("wifi:T0"));
        EXPECT_EQ(known.resolvedTarget.has_value(), !explicitConnect);
        // Ends the session, so the second run starts without the automatic attempt of the first.
        controller.reset();
    }
}

}  // namespace
}  // namespace velkora::testing
