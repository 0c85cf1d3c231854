// Requests raised to the owner on the main actor reach it only while they are still current there.
#include <gtest/gtest.h>

#include "sender/control/SessionHarness.h"

namespace velkora::testing {
namespace {

using OwnerRaise = SessionHarness;

TEST_F(OwnerRaise, SupersededRequestsAreDroppedOnTheMainActor) {
    auto sender = makeSender();
    onQueue(*sender, [](SenderSession& s) { admitDevice(s, 4, deviceHello(23)); });
    mainActor.drain();
    std::vector<std::string> calls;
    sender->statusSink().onOwnerRequest = [&](const OwnerRequest& r) {
        if (r.kind == OwnerRequest::Kind::inputRequest)
            calls.push_back(r.enabled ? "request:" + std::to_string(r.generation) + ":" + std::to_string(r.revision)
                                      : std::string("cancelled"));
        if (r.kind == OwnerRequest::Kind::videoEnabled) calls.push_back(r.enabled ? "video:on" : "video:off");
    };

    // A request and its cancellation before the main actor runs: only the cancellation is current.
    onQueue(*sender, [](SenderSession& s) {
        s.raiseAllowInputRequest(4, 0);
        s.handleControlMessage(R"({"type":"allowInputRequest","allowed":false})");  // withdrawn: raised at revision 1
        s.raiseVideoEnabledRequest(4, false, false, false);
        s.raiseVideoEnabledRequest(3, true, false, false);  // raised for a connection that is gone
    });
    mainActor.drain();
    EXPECT_EQ(calls, (std::vector<std::string>{"cancelled", "video:off"}));

    calls.clear();  // a sender released before its raise runs calls nothing
    onQueue(*sender, [](SenderSession& s) { s.raiseAllowInputCancelled(4, 1); });
    sender.reset();
    mainActor.drain();
    EXPECT_TRUE(calls.empty());
}

}  // namespace
}  // namespace velkora::testing

namespace velkora::testing {
namespace {

// A device's clipboard message reaches the owner side with the connection it came on, so the answer goes
// back on that connection; while the screen is locked it goes nowhere.
TEST_F(OwnerRaise, ClipboardMessagesCarryTheirConnection) {
    auto sender = makeSender();
    onQueue(*sender, [](SenderSession& s) { admitDevice(s, 4, deviceHello(23)); });
    mainActor.drain();
    std::vector<OwnerRequest> raised;
    sender->statusSink().onOwnerRequest = [&](const OwnerRequest& r) {
        if (r.kind == OwnerRequest::Kind::clipboard) raised.push_back(r);
    };
    onQueue(*sender, [](SenderSession& s) { s.handleControlMessage(R"({"type":"clip","op":"join","on":true})"); });
    mainActor.drain();
    ASSERT_EQ(raised.size(), 1u);
    EXPECT_EQ(raised[0].generation, 4u);
    EXPECT_EQ(nlohmann::json::parse(raised[0].value)["op"], "join");
}

}  // namespace
}  // namespace velkora::testing
