// "smartTouchProbe": the point is classified off the session's queue and answered through the session.
#include <gtest/gtest.h>

#include <future>
#include <mutex>

#include "InputFixture.h"

namespace velkora::testing {
namespace {

using nlohmann::json;

struct ScriptedClassifier final : SmartTouchClassifier {
    std::optional<SmartTouchVerdict> classify(ScreenPoint point) override {
        if (held.valid()) held.wait();
        std::lock_guard guard(lock);
        points.push_back(point);
        return verdict;
    }
    std::mutex lock;
    std::vector<ScreenPoint> points;
    std::optional<SmartTouchVerdict> verdict;
    // When set, each classification waits for it: the test decides what happens before the answer.
    std::shared_future<void> held;
};

struct SmartTouchProbes : InputFixture {
    explicit SmartTouchProbes(bool admitted = true) {
        injector->screen->setMonitors({{1, {0, 0, 1280, 800}}});
        injector->screen->setPointer(ScreenPoint{10, 10});
        if (admitted) onQueue(*sender, [&](SenderSession& s) {
            admit(s, 1, 23);
            grant(s);
            s.setCaptureLifecyclePhase(CaptureLifecyclePhase::running);
        });
        forgetSent();
    }
    // Delivers the probe and waits for its classification and answer.
    std::vector<std::string> answersTo(const json& probe) {
        onQueue(*sender, [text = probe.dump()](SenderSession& s) { s.handleControlMessage(text); });
        smartTouchClassifierQueue()->sync([] {});
        queue->drain();
        auto sent = transport->payloads();
        forgetSent();
        return sent;
    }
    std::shared_ptr<ScriptedClassifier> classifier = std::make_shared<ScriptedClassifier>();
    std::shared_ptr<SenderSession> sender =
        makeSender(CaptureMode::mirror, [this](SenderSessionEnvironment&) { platform->services.smartTouch = classifier; });
};

TEST_F(SmartTouchProbes, TheVerdictAtTheProbedPointIsAnswered) {
    classifier->verdict = SmartTouchVerdict::scroll;
    EXPECT_EQ(answersTo({{"type", "smartTouchProbe"}, {"id", 3}, {"x", 0.5}, {"y", 0.25}}),
              (std::vector<std::string>{R"({"type":"smartTouchProbeResult","id":3,"scrollable":true,"windowDrag":false})"}));
    classifier->verdict = SmartTouchVerdict::windowDrag;
    EXPECT_EQ(answersTo({{"type", "smartTouchProbe"}, {"id", 4}, {"x", 0.0}, {"y", 0.0}}),
              (std::vector<std::string>{R"({"type":"smartTouchProbeResult","id":4,"scrollable":false,"windowDrag":true})"}));
    std::lock_guard guard(classifier->lock);
    ASSERT_EQ(classifier->points.size(), 2u);
    EXPECT_EQ(classifier->points[0].x, 640);
    EXPECT_EQ(classifier->points[0].y, 200);
}

TEST_F(SmartTouchProbes, AProbeWithoutAPointOrOnTheLockScreenIsNeitherWithoutAsking) {
    classifier->verdict = SmartTouchVerdict::scroll;
    const std::string neither = R"({"type":"smartTouchProbeResult","id":7,"scrollable":false,"windowDrag":false})";
    EXPECT_EQ(answersTo({{"type", "smartTouchProbe"}, {"id", 7}, {"x", 0.5}}), (std::vector<std::string>{neither}));
    EXPECT_EQ(answersTo({{"type", "smartTouchProbe"}, {"id", 7}, {"x", 0.5}, {"y", 0.5}, {"lockScreenView", 1}}),
              (std::vector<std::string>{neither}));
    std::lock_guard guard(classifier->lock);
    EXPECT_TRUE(classifier->points.empty());
}

TEST_F(SmartTouchProbes, AnAnswerForASessionGoneMeanwhileIsDropped) {
    classifier->verdict = SmartTouchVerdict::scroll;
    // The classification waits until the session is gone; otherwise its answer could come back while the
    // probe's own job still drains the queue, and be answered by a session that is still there.
    std::promise<void> release;
    classifier->held = release.get_future().share();
    onQueue(*sender, [](SenderSession& s) {
        s.handleControlMessage(R"({"type":"smartTouchProbe","id":5,"x":0.5,"y":0.5})");
    });
    sender.reset();
    release.set_value();
    smartTouchClassifierQueue()->sync([] {});
    queue->drain();
    EXPECT_EQ(types(), std::vector<std::string>{});
    std::lock_guard guard(classifier->lock);
    EXPECT_EQ(classifier->points.size(), 1u);
}

// Connected and greeted, but the device's invitation is not answered yet.
struct ProbesBeforeAdmission : SmartTouchProbes {
    ProbesBeforeAdmission() : SmartTouchProbes(false) {
        onQueue(*sender, [this](SenderSession& s) {
            s.transportDidConnect();
            nlohmann::json hello = deviceHello(23);
            hello["type"] = "hello";
            hello["id"] = device.id;
            s.handleControlMessage(hello.dump());
        });
        forgetSent();
    }
};

TEST_F(ProbesBeforeAdmission, AProbeLearnsNothingOfTheWindowsUntilTheSessionIsAdmitted) {
    classifier->verdict = SmartTouchVerdict::scroll;
    const json probe = {{"type", "smartTouchProbe"}, {"id", 7}, {"x", 0.5}, {"y", 0.5}};
    EXPECT_EQ(answersTo(probe),
              (std::vector<std::string>{R"({"type":"smartTouchProbeResult","id":7,"scrollable":false,"windowDrag":false})"}));
    {
        std::lock_guard guard(classifier->lock);
        EXPECT_TRUE(classifier->points.empty()) << "nothing under the point was looked at";
    }
    onQueue(*sender, [](SenderSession& s) {
        answerDeviceInvitation(s, "accepted");
        grant(s);
        s.setCaptureLifecyclePhase(CaptureLifecyclePhase::running);
    });
    forgetSent();
    EXPECT_EQ(answersTo(probe),
              (std::vector<std::string>{R"({"type":"smartTouchProbeResult","id":7,"scrollable":true,"windowDrag":false})"}));
}

}  // namespace
}  // namespace velkora::testing
