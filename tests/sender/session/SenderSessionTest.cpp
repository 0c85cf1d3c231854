#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "SenderFixture.h"

namespace velkora::testing {
namespace {

using SenderSessionTest = SenderFixture;

TEST_F(SenderSessionTest, PipelineLimitsFollowTheStreamingPriority) {
    struct Case {
        StreamingPriority priority;
        int encodes;
    };
    for (auto c : {Case{StreamingPriority::preferLatency, 1}, Case{StreamingPriority::balanced, 2},
                   Case{StreamingPriority::preferFPS, 3}}) {
        SenderSettings settings;
        settings.streamingPriority = c.priority;
        auto sender = makeSender(settings);
        EXPECT_EQ(sender->pipelineState().maxPendingEncodes, c.encodes);
        EXPECT_EQ(sender->pipelineState().maxPendingSends, 3);
        EXPECT_EQ(sender->pipelineState().encodeFailureStreakLimit, 30);
    }
}

TEST_F(SenderSessionTest, InitialValuesFromSettingsAndDefaults) {
    auto plain = makeSender();
    EXPECT_TRUE(plain->localCursor());  // no "localCursor" key
    EXPECT_EQ(plain->adaptiveStreamingMode(), StreamingMode::custom);
    EXPECT_TRUE(plain->takeNeedsKeyframe());  // a new session owes a key frame
    EXPECT_FALSE(plain->takeNeedsKeyframe());
    EXPECT_EQ(plain->readCaptureLifecycle(), (CaptureLifecycleState{CaptureLifecyclePhase::recovering, DisplayState::running}));
    EXPECT_EQ(plain->lastReceived(), queue->now());
    EXPECT_EQ(plain->audioCaptureEncoder().targetBitRate(), 128'000);
    EXPECT_FALSE(plain->audioCaptureEncoder().formatConfig());

    defaults.setBool("localCursor", false);
    SenderSettings settings;
    settings.adaptiveStreamingEnabled = true;
    settings.reportedStreamingMode = StreamingMode::custom;
    auto custom = makeSender(settings);
    EXPECT_FALSE(custom->localCursor());

    settings.reportedStreamingMode = StreamingMode::automatic;
    auto automatic = makeSender(settings);
    EXPECT_EQ(automatic->adaptiveStreamingMode(), StreamingMode::automatic);
}

TEST_F(SenderSessionTest, EachSessionHasItsOwnInvitationIdentifier) {
    auto a = makeSender(), b = makeSender();
    EXPECT_NE(a->sessionInvitationID(), b->sessionInvitationID());
    EXPECT_EQ(a->sessionInvitationID().size(), 36u);
    EXPECT_EQ(a->sessionInvitationID()[14], '4');
}

TEST_F(SenderSessionTest, ConstructionStartsNothing) {
    auto sender = makeSender();
    EXPECT_EQ(queue->pending(), 0u);
    EXPECT_EQ(mainActor.drain(), 0u);
    EXPECT_TRUE(transport->sent.empty());
}

TEST_F(SenderSessionTest, QueuedWorkFindsAReleasedSenderGone) {
    auto sender = makeSender();
    int ran = 0;
    std::optional<Result<int>> answer, lateAnswer;
    sender->postThroughSelfBox([&](SenderSession&) { ++ran; });
    sender->onQueue<int>([](SenderSession& s) -> Result<int> { return int(s.facts().connectionGeneration) + 7; },
                         [&](Result<int> r) { answer = r; });
    EXPECT_EQ(ran, 0);  // the caller never waits
    queue->drain();
    EXPECT_EQ(ran, 1);
    ASSERT_TRUE(answer && answer->ok());
    EXPECT_EQ(answer->value(), 7);

    // Errors of the body reach the caller as they are.
    std::optional<Result<int>> failed;
    sender->onQueue<int>([](SenderSession&) -> Result<int> { return failure("no display"); },
                         [&](Result<int> r) { failed = r; });
    queue->drain();
    ASSERT_TRUE(failed && !failed->ok());
    EXPECT_EQ(failed->error().message, "no display");

    // Queued work holds only the self box: it does not keep the sender, and finds it gone.
    std::weak_ptr<SenderSession> weak = sender;
    sender->postThroughSelfBox([&](SenderSession&) { ++ran; });
    sender->onQueue<int>([](SenderSession&) -> Result<int> { return 1; }, [&](Result<int> r) { lateAnswer = r; });
    sender->resendDisplayModeState();
    sender->sendMirrorUnavailable();
    sender.reset();
    EXPECT_TRUE(weak.expired());
    queue->drain();
    EXPECT_EQ(ran, 1);
    ASSERT_TRUE(lateAnswer && !lateAnswer->ok());
    EXPECT_EQ(lateAnswer->error().code, ECANCELED);
    EXPECT_TRUE(transport->sent.empty());
}

TEST_F(SenderSessionTest, StatusReportsRunOnTheMainActorAndSkipEmptyCallbacks) {
    auto sender = makeSender();
    std::vector<CaptureLifecyclePhase> phases;
    onQueue(*sender, [](SenderSession& s) { s.notifyCaptureLifecycle(CaptureLifecyclePhase::paused); });
    EXPECT_EQ(mainActor.drain(), 1u);  // no callback set: the report does nothing
    sender->statusSink().onCaptureLifecycleChanged = [&](CaptureLifecyclePhase p) { phases.push_back(p); };
    onQueue(*sender, [](SenderSession& s) { s.notifyCaptureLifecycle(CaptureLifecyclePhase::running); });
    EXPECT_TRUE(phases.empty());  // never from the queue itself
    mainActor.drain();
    EXPECT_EQ(phases, std::vector<CaptureLifecyclePhase>{CaptureLifecyclePhase::running});
}

TEST_F(SenderSessionTest, CaptureOwnershipTickets) {
    auto sender = makeSender();
    using Ownership = CaptureOwnership<std::shared_ptr<CaptureStream>>;
    onQueue(*sender, [](SenderSession& s) {
        auto first = std::get<Ownership::Granted>(s.beginCaptureStart());
        auto second = std::get<Ownership::Granted>(s.beginCaptureStart());
        EXPECT_EQ(second.ticket, first.ticket + 1);
        EXPECT_FALSE(s.isStopped());
        EXPECT_EQ(s.stopCaptureOwnership(), nullptr);
        EXPECT_TRUE(s.isStopped());
        EXPECT_TRUE(std::holds_alternative<Ownership::Refused>(s.beginCaptureStart()));
    });

    // The ownership record itself: a running stream with no start in flight stays; a new start takes it.
    auto stream = std::shared_ptr<CaptureStream>(reinterpret_cast<CaptureStream*>(16), [](CaptureStream*) {});
    Ownership ownership;
    auto granted = std::get<Ownership::Granted>(ownership.beginStart());
    EXPECT_TRUE(ownership.isCurrent(granted.ticket));
    ownership.stream = stream;
    ownership.inFlight.reset();
    EXPECT_TRUE(std::holds_alternative<Ownership::AlreadyActive>(ownership.beginStart()));
    EXPECT_EQ(ownership.stream, stream);
    ownership.inFlight = granted.ticket;  // a start in flight: the next one supersedes it and takes the stream
    auto next = std::get<Ownership::Granted>(ownership.beginStart());
    EXPECT_EQ(next.previous, stream);
    EXPECT_FALSE(ownership.isCurrent(granted.ticket));
    EXPECT_EQ(ownership.stop(), nullptr);

    ownership = Ownership{};
    ownership.nextTicket = UINT64_MAX;
    EXPECT_EQ(std::get<Ownership::Granted>(ownership.beginStart()).ticket, 0u);
}

TEST_F(SenderSessionTest, DisconnectCompletesOnceWhicheverComesFirst) {
    struct Case {
        const char* name;
        bool transportTakesIt;
        bool sendCompletes;
    };
    for (auto c : {Case{"send completes", true, true}, Case{"send never completes", true, false},
                   Case{"nothing handed over", false, false}}) {
        SCOPED_TRACE(c.name);
        transport->ready = c.transportTakesIt;
        transport->sent.clear();
        transport->completions.clear();
        auto sender = makeSender();
        int completed = 0;
        onQueue(*sender, [&](SenderSession& s) { s.disconnect([&] { ++completed; }); });
        if (c.transportTakesIt) {
            ASSERT_EQ(transport->payloads(), std::vector<std::string>{R"({"type":"closing"})"});
        }
        queue->advance(std::chrono::milliseconds(500));
        if (c.sendCompletes) transport->completions.back()(std::nullopt);
        mainActor.drain();
        // On the main actor; at once when nothing could be sent, not before 1 s while a send is pending.
        EXPECT_EQ(completed, c.sendCompletes || !c.transportTakesIt ? 1 : 0);
        queue->advance(std::chrono::milliseconds(600));
        mainActor.drain();
        EXPECT_EQ(completed, 1);
        if (c.transportTakesIt) transport->completions.back()(std::nullopt);  // a late send completion
        queue->advance(std::chrono::seconds(5));
        mainActor.drain();
        EXPECT_EQ(completed, 1);
    }
}

TEST_F(SenderSessionTest, DisconnectCompletesWhenTheSessionGoesAwayFirst) {
    int completed = 0;
    {
        auto ownQueue = std::make_shared<ManualScheduler>();
        SenderSessionEnvironment environment;
        environment.queue = ownQueue;
        environment.transport = transport;
        environment.privacyGate = &gate;
        environment.defaults = &defaults;
        transport->ready = false;
        auto sender = SenderSession::create({}, environment);
        sender->postThroughSelfBox([&](SenderSession& s) { s.disconnect([&] { ++completed; }); });
        ownQueue->drain();
    }  // the queue and its fallback timer are gone
    mainActor.drain();
    EXPECT_EQ(completed, 1);
}

TEST_F(SenderSessionTest, GuardedStateIsReadableOffTheQueue) {
    auto sender = makeSender();
    EXPECT_EQ(sender->currentVirtualDisplay(), nullptr);
    sender->setNeedsKeyframe(false);
    EXPECT_FALSE(sender->takeNeedsKeyframe());
    sender->setNeedsKeyframe(true);
    EXPECT_TRUE(sender->takeNeedsKeyframe());
}

}  // namespace
}  // namespace velkora::testing
