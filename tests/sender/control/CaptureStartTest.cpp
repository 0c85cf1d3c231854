// The start of a display capture: only the newest of overlapping starts keeps its stream, a failed start
// leaves nothing behind, and the capture leaves the privacy shield's windows out (a start asks the
// shared listing only when the shield shows windows, and a running stream follows them as they change).
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>

#include "sender/start/CaptureStartPreparation.h"
#include "sender/handshake/HelloValidation.h"
#include "sender/capture/ShareableContent.h"
#include "wire/AudioMediaFrame.h"
#include "sender/control/DeviceSessionHarness.h"
#include "support/FakeScreenCaptureService.h"
#include "support/FakeShareableContentSource.h"

namespace velkora::testing {
namespace {

constexpr uint32_t kDisplay = 42;
constexpr uint32_t kShieldWindow = 7;
constexpr uint32_t kPatternWindow = 9;
// Present in the listing of each test, but left out of the picture only while an owner check is
// active.
constexpr uint32_t kAgentWindow = 11;

// Puts a fake capture service and a real shield filter under an admitted session. Tests steer a
// start from two sides: `source` holds back the window listing until it is answered, and `capture`
// decides whether a stream starts, fails or waits.
struct CaptureStart : HelloAdmission {
    CaptureStart() {
        screenCapture = capture;
        // The filter shares `exclusions` and `content` with the fixture, so windows a test
        // publishes later also reach sessions that already exist. Member initializers run before
        // this body, so both objects exist by now.
        shieldFilter = std::make_shared<ShieldCaptureFilter>(exclusions, content);
    }
    // Starts the capture of the display; the stages and the outcome land in `stages` and `outcome`.
    void start(SenderSession& sender) {
        // Returns without draining, so the start may still be waiting for a listing or a stream.
        // `outcome` is reset by tests that start more than once; otherwise an earlier result would
        // pass for the new one.
        onQueue(sender, [&](SenderSession& s) {
            captureStart::startDisplay(
                *s.captureStartReach()(), defaults, kDisplay, 1280, 800, std::nullopt,
                [this](std::string_view stage, std::string_view detail) {
                    // The detail is joined with one space, and an empty detail leaves no trailing
                    // space.
                    stages.push_back(std::string(stage) + (detail.empty() ? "" : " " + std::string(detail)));
                },
                [this](Status status) { outcome = status; });
        });
    }
    // Passing false gives a listing in which the captured display has gone while its windows
    // remain.
    static ShareableContentSnapshot listing(bool displayListed = true) {
        ShareableContentSnapshot snapshot;
        if (displayListed) snapshot.displays.push_back(MonitorDescription{.displayID = kDisplay});
        snapshot.windows = {ListedWindow{.windowID = kPatternWindow, .wmInstance = "pattern", .wmClass = "Pattern"},
                            ListedWindow{.windowID = kAgentWindow, .wmInstance = "lxpolkit", .wmClass = "Lxpolkit"},
                            ListedWindow{.windowID = kShieldWindow, .wmInstance = "velkora", .wmClass = "Velkora"}};
        return snapshot;
    }
    void answerListing(Result<ShareableContentSnapshot> answer) {
        // A fatal assertion leaves only this helper, not the test that called it, so the test's
        // own checks still run afterwards.
        ASSERT_FALSE(source->pending.empty());
        source->answer(std::move(answer));
        // The session's queue goes first, since work done there can post to the main actor.
        queue->drain();
        mainActor.drain();
    }
    std::shared_ptr<FakeScreenCaptureService::Stream> newestStream() const {
        return capture->made.empty() ? nullptr : capture->made.back().stream;
    }
    // `blocks` blocks of 48 kHz stereo sound from the capture `made`, handed over as its stream hands them.
    void captureSound(const FakeScreenCaptureService::Made& made, int blocks) {
        // One block is 1024 frames of two interleaved float channels, 1024 * 2 * 4 = 8192 bytes.
        constexpr uint64_t kFrames = 1024;
        for (int i = 0; i < blocks; ++i) {
            std::vector<uint8_t> samples(kFrames * 2 * sizeof(float));
            for (size_t k = 0; k < kFrames * 2; ++k) {
                // `k / 2` is the frame number, so both channels carry the same value. The ramp
                // repeats every 48 frames, which is 1 ms at 48 kHz, and peaks at 0.25 * 47 / 48,
                // about 0.245.
                const float value = 0.25f * float((k / 2) % 48) / 48.0f;  // a quiet saw tooth
                std::memcpy(samples.data() + k * sizeof(float), &value, sizeof value);
            }
            CapturedAudio audio{48000, 2, soundSeconds, kFrames, std::move(samples)};
            // Each block moves the clock on by 1024 / 48000, about 21.3 ms. The clock belongs to
            // the fixture, so times keep rising across calls and also across a restart of the
            // stream.
            soundSeconds += double(kFrames) / 48000;
            // The task owns the samples and a copy of the callback, so it needs neither `made` nor
            // this loop's locals when it runs.
            made.executor->post([onAudio = made.output.onAudio, audio = std::move(audio)] { onAudio(audio); });
        }
        queue->drain();
    }
    // What reached the receiver's audio channel, from the `from`th send on.
    std::vector<AudioMediaFrame> soundSent(size_t from = 0) const {
        std::vector<AudioMediaFrame> frames;
        // `from` counts sends on all channels, not just audio ones, so a mark taken from
        // `link->sent.size()` fits here.
        for (size_t i = from; i < link->sent.size(); ++i) {
            if (link->sent[i].channel != TransportChannel::audio) continue;
            const std::string& payload = link->sent[i].payload;
            auto frame = decodeAudioMediaFrame(std::span(reinterpret_cast<const uint8_t*>(payload.data()), payload.size()));
            // An unreadable frame is reported and left out, and the rest are still collected.
            EXPECT_TRUE(frame) << "an audio frame the receiver cannot read";
            if (frame) frames.push_back(std::move(*frame));
        }
        return frames;
    }
    size_t position(const std::string& prefix) const {
        // Gives `logs.size()` when no line has the prefix. A caller that needs the line to exist
        // has to compare the result with the size first.
        return size_t(std::find_if(logs.begin(), logs.end(), [&](const auto& l) { return l.rfind(prefix, 0) == 0; }) -
                      logs.begin());
    }

    std::shared_ptr<FakeShareableContentSource> source = std::make_shared<FakeShareableContentSource>();
    // Built from `source`, which therefore has to be declared before it.
    std::shared_ptr<ShareableContent> content =
        std::make_shared<ShareableContent>(source, *queue, [this](std::string_view line) { logs.emplace_back(line); });
    std::shared_ptr<PrivacyShieldCaptureExclusions> exclusions = std::make_shared<PrivacyShieldCaptureExclusions>();
    std::shared_ptr<FakeScreenCaptureService> capture = std::make_shared<FakeScreenCaptureService>();
    std::vector<std::string> stages;
    // Empty until the start reports, which tells a start still under way from one that failed.
    std::optional<Status> outcome;
    double soundSeconds = 100;
};

TEST_F(CaptureStart, OfTwoOverlappingStartsOnlyTheNewerKeepsItsStream) {
    auto sender = admittedSession();
    std::vector<Status> outcomes;
    onQueue(*sender, [&](SenderSession& s) {
        // Both starts are made in one queue task, so the second begins before the first has
        // committed its stream.
        for (int i = 0; i < 2; ++i)
            captureStart::startDisplay(*s.captureStartReach()(), defaults, kDisplay, 1280, 800, std::nullopt, {},
                                       [&](Status status) { outcomes.push_back(status); });
    });
    queue->drain();
    ASSERT_EQ(outcomes.size(), 2u);
    // Without claimed places both starts get as far as a stream, so the older one has something to
    // stop.
    ASSERT_EQ(capture->made.size(), 2u);
    const auto& older = capture->made[0].stream;
    ASSERT_FALSE(outcomes[0].ok());
    EXPECT_EQ(outcomes[0].error().code, ECANCELED);
    EXPECT_GE(older->stops, 1);
    EXPECT_TRUE(outcomes[1].ok());
    EXPECT_EQ(capture->made[1].stream->stops, 0);
    ASSERT_TRUE(sender->captureStream());
    // The stale line names generation 1, the session's own: what makes the start stale is the
    // newer start, not another session.
    EXPECT_EQ(std::count(logs.begin(), logs.end(), "sessionDebug: ignored stale capture start generation=1"), 1);
}

// Two mode starts under way, the newer having claimed its place after the older: whichever of them comes
// to its stream first, only the newer runs. The older ends cancelled without a stream of its own, and
// the newer never finds the older's stream in its way ("capture stream is already active").
TEST_F(CaptureStart, OfTwoModeStartsTheLaterToBeginWinsWhicheverComesToItsStreamFirst) {
    struct Case {
        const char* name;
        bool olderFirst;
    };
    for (const auto& c : {Case{"the older runs its whole start first", true}, Case{"the newer comes first", false}}) {
        capture->made.clear();
        logs.clear();
        auto sender = admittedSession();
        std::vector<Status> older, newer;
        uint64_t first = 0, second = 0;
        onQueue(*sender, [&](SenderSession& s) {
            // Order is settled here, by the claims, and not by when `startDisplay` is called. Both
            // are taken before either start runs.
            first = s.captureStartReach()()->claimCaptureStart();
            second = s.captureStartReach()()->claimCaptureStart();
        });
        auto start = [&](uint64_t claim, std::vector<Status>& outcomes) {
            onQueue(*sender, [&](SenderSession& s) {
                captureStart::startDisplay(*s.captureStartReach()(), defaults, kDisplay, 1280, 800, std::nullopt, {},
                                           [&outcomes](Status status) { outcomes.push_back(status); }, claim);
            });
            // Drained after each call, so the first start has run to its end before the second
            // begins.
            queue->drain();
            mainActor.drain();
        };
        // With `olderFirst` the first call uses claim `first` and reports to `older`; without it,
        // claim `second` reports to `newer`. The line below makes the other call.
        start(c.olderFirst ? first : second, c.olderFirst ? older : newer);
        start(c.olderFirst ? second : first, c.olderFirst ? newer : older);
        ASSERT_EQ(newer.size(), 1u) << c.name;
        EXPECT_TRUE(newer[0].ok()) << c.name << ": " << (newer[0].ok() ? "" : newer[0].error().message);
        ASSERT_EQ(older.size(), 1u) << c.name;
        ASSERT_FALSE(older[0].ok()) << c.name;
        EXPECT_EQ(older[0].error().code, ECANCELED) << c.name;
        EXPECT_EQ(older[0].error().message, "cancelled: a newer capture start replaced this one") << c.name;
        // Even when the older start runs alone, it finds the newer claim and ends before asking
        // for a stream, so one stream is made in either order.
        ASSERT_EQ(capture->made.size(), 1u) << c.name << ": the older start made a stream";
        EXPECT_EQ(capture->made[0].stream->stops, 0) << c.name;
        EXPECT_TRUE(sender->captureStream()) << c.name;
    }
}

TEST_F(CaptureStart, AStartEndedWhileItsStreamWaitsStopsThatStreamOnceAndItsLateAnswerStartsNothing) {
    // What happens between the request for the stream and its answer. `streamTaken` removes the
    // capture while the session lives on, unlike `sessionStops`.
    enum class Ending { none, sessionStops, newerStart, streamTaken };
    struct Case {
        const char* name;
        Ending ending;
        std::optional<Error> answer;  // what the waiting stream says at last
    };
    // The answer a stopped stream may give. The cases pair it with an answer of no error, because
    // a stop can cross with a start that has already succeeded.
    const Error stopped{"the capture was stopped", ECANCELED};
    const Case cases[] = {
        {"left alone, the start commits when the stream answers", Ending::none, std::nullopt},
        {"the session stops, then the stream says it started", Ending::sessionStops, std::nullopt},
        {"the session stops, then the stream says it was stopped", Ending::sessionStops, stopped},
        {"a newer start replaces it, then the stream says it started", Ending::newerStart, std::nullopt},
        {"a newer start replaces it, then the stream says it was stopped", Ending::newerStart, stopped},
        {"the capture is taken for a restart, then the stream says it started", Ending::streamTaken, std::nullopt},
    };
    for (const auto& c : cases) {
        capture->made.clear();
        // The first start has to hang; the setting is switched off further down, so each round
        // turns it on again.
        capture->holdStarts = true;
        logs.clear();
        statuses.clear();
        auto sender = admittedSession();
        std::vector<Status> outcomes;
        onQueue(*sender, [&](SenderSession& s) {
            captureStart::startDisplay(*s.captureStartReach()(), defaults, kDisplay, 1280, 800, std::nullopt, {},
                                       [&](Status status) { outcomes.push_back(status); });
        });
        mainActor.drain();
        ASSERT_EQ(capture->made.size(), 1u) << c.name;
        // A copy of the pointer, because a newer start adds an entry to `made` while this stream
        // is still needed.
        const auto waiting = capture->made[0].stream;
        ASSERT_TRUE(waiting->heldStart) << c.name;

        std::vector<Status> newerOutcomes;
        // Only the first stream stays waiting. A newer start made below gets its answer without
        // being held.
        capture->holdStarts = false;
        onQueue(*sender, [&](SenderSession& s) {
            switch (c.ending) {
                case Ending::none: break;
                case Ending::sessionStops: s.stop(); break;
                case Ending::newerStart:
                    captureStart::startDisplay(*s.captureStartReach()(), defaults, kDisplay, 1280, 800, std::nullopt,
                                               {}, [&](Status status) { newerOutcomes.push_back(status); });
                    break;
                case Ending::streamTaken:
                    // Taking the stream hands over the duty to stop it. The waiting stream can be
                    // taken although its start has not committed, which the stop count below
                    // confirms.
                    if (auto stream = s.takeCaptureStream()) stream->stopCapture();
                    break;
            }
        });
        mainActor.drain();
        const bool ended = c.ending != Ending::none;
        // Stopped while it waits, not when it answers: on a portal the owner's question goes away now.
        EXPECT_EQ(waiting->stops, ended ? 1 : 0) << c.name;
        // The waiting stream is stopped at once, but the start reports only after that stream has
        // answered, so its completion runs once and not at both moments.
        EXPECT_TRUE(outcomes.empty()) << c.name << ": the start ended before its stream answered";

        waiting->answerStart(c.answer);
        queue->drain();
        mainActor.drain();
        EXPECT_EQ(waiting->stops, ended ? 1 : 0) << c.name << ": stopped again by its late answer";
        ASSERT_EQ(outcomes.size(), 1u) << c.name;
        if (!ended) {
            EXPECT_TRUE(outcomes[0].ok()) << c.name;
            EXPECT_TRUE(sender->captureStream()) << c.name;
        } else {
            ASSERT_FALSE(outcomes[0].ok()) << c.name;
            // The code is the same whether the late answer was a success or the stop error: the
            // caller sees a cancelled start in both cases.
            EXPECT_EQ(outcomes[0].error().code, ECANCELED) << c.name << ": " << outcomes[0].error().message;
            // Nothing of the late start runs: no capture of it is installed or announced.
            EXPECT_EQ(std::count_if(logs.begin(), logs.end(),
                                    [](const auto& l) { return l.rfind("capture started:", 0) == 0; }),
                      c.ending == Ending::newerStart ? 1 : 0)
                << c.name;
        }
        // The late answer must reach neither the newer stream nor its outcome. The newer start
        // also accounts for the single "capture started:" line allowed above.
        if (c.ending == Ending::newerStart) {
            ASSERT_EQ(capture->made.size(), 2u) << c.name;
            ASSERT_EQ(newerOutcomes.size(), 1u) << c.name;
            EXPECT_TRUE(newerOutcomes[0].ok()) << c.name;
            EXPECT_EQ(capture->made[1].stream->stops, 0) << c.name << ": the late answer touched the newer stream";
            EXPECT_TRUE(sender->captureStream()) << c.name;
        } else if (ended) {
            EXPECT_EQ(sender->captureStream(), nullptr) << c.name;
            EXPECT_EQ(capture->made.size(), 1u) << c.name;
        }
        // Ending a start on purpose is no failure to show the owner, so the stream's "the capture
        // was stopped" must not turn up in a status.
        for (const auto& status : statuses)
            EXPECT_EQ(status.find("stopped"), std::string::npos) << c.name << ": shown " << status;
        // The case left alone and the one with a newer start still have a running capture here; it
        // ends before the next round clears the list.
        onQueue(*sender, [](SenderSession& s) { s.stop(); });
    }
}

TEST_F(CaptureStart, ASessionEndedForATrustFailureStopsItsRunningCaptureOnce) {
    struct Case {
        const char* name;
        // Takes the fixture as an argument, since the lambdas in the table capture nothing.
        std::function<void(CaptureStart&, SenderSession&)> fail;
        std::string text;  // what the owner is told
    };
    const Case cases[] = {
        {"a hello with an impossible display",
         [](CaptureStart& t, SenderSession& sender) { t.hello(sender, R"(,"id":"device-1","pv":23,"pixelsWide":32769)"); },
         std::string(kDisplaySizeRefusedText)},
        {"a hello over a connection whose key is no longer the pinned one",
         [](CaptureStart& t, SenderSession& sender) {
             t.control->presentedKey = "another-key";
             t.hello(sender);
         },
         "This device is no longer trusted. Pair it again if needed."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        capture->made.clear();
        trustFailures.clear();
        // Set before admission in each round, because a case may change the key and the next
        // session has to be admitted with the pinned one.
        control->presentedKey = "pinned-key";
        outcome.reset();
        auto sender = admittedSession();
        start(*sender);
        queue->drain();
        ASSERT_TRUE(outcome && outcome->ok()) << (outcome ? outcome->error().message : "still running");
        // Held here because the session gives up its stream on the failure, and the stop count is
        // read after that.
        const auto running = newestStream();
        ASSERT_TRUE(running);
        ASSERT_EQ(running->stops, 0);

        c.fail(*this, *sender);
        // Comparing the whole list also shows that the owner is told once.
        ASSERT_EQ(trustFailures, std::vector<std::string>{c.text});
        EXPECT_TRUE(sender->isStopped());
        // The screen is no longer captured from the failure on, before the owner gets round to its stop.
        EXPECT_EQ(running->stops, 1);
        EXPECT_EQ(sender->captureStream(), nullptr);

        // The owner's stop that follows stops nothing twice.
        onQueue(*sender, [](SenderSession& s) { s.stop(); });
        mainActor.drain();
        // Still 1 after the second stop: the failure already took the stream out of the session,
        // so there is nothing left to stop.
        EXPECT_EQ(running->stops, 1);
        EXPECT_EQ(capture->made.size(), 1u);
    }
}

TEST_F(CaptureStart, AStartFromBeforeTheSessionStartedAgainNeverPassesForANewerOne) {
    auto sender = admittedSession();
    const DisplayCaptureSettings settings{.pixelsWide = 1280, .pixelsHigh = 800};
    // One list for each run of the session, so an answer delivered to the wrong start shows up in
    // the wrong list.
    std::vector<std::optional<Error>> before, after;
    capture->holdStarts = true;
    onQueue(*sender, [&](SenderSession& s) {
        // Goes straight to the session's own start, without the preparation and shield filter that
        // `startDisplay` puts before it.
        s.startDisplayCapture(kDisplay, settings, [&](std::optional<Error> e) { before.push_back(e); });
    });
    ASSERT_EQ(capture->made.size(), 1u);
    const auto old = capture->made[0].stream;
    onQueue(*sender, [](SenderSession& s) { s.stop(); });
    // Stopped while it still waits; its answer comes only after the session has started again.
    EXPECT_EQ(old->stops, 1);

    // The session starts again, and its first capture start waits too; then the old start answers.
    sender->start();
    queue->drain();
    onQueue(*sender, [&](SenderSession& s) {
        s.startDisplayCapture(kDisplay, settings, [&](std::optional<Error> e) { after.push_back(e); });
    });
    ASSERT_EQ(capture->made.size(), 2u);
    const auto current = capture->made[1].stream;
    // Answered while the new run's first start is waiting. If starts were told apart by a count
    // that begins again with the session, this one would now pass for the current start.
    old->answerStart(std::nullopt);
    queue->drain();
    ASSERT_EQ(before.size(), 1u);
    ASSERT_TRUE(before[0]);
    EXPECT_EQ(before[0]->code, ECANCELED) << before[0]->message;
    // Neither start has a stream installed yet: the old one is refused and the current one has not
    // answered.
    EXPECT_EQ(sender->captureStream(), nullptr) << "the old start installed its stopped stream";
    EXPECT_EQ(old->stops, 1);

    current->answerStart(std::nullopt);
    queue->drain();
    ASSERT_EQ(after.size(), 1u);
    EXPECT_FALSE(after[0]) << after[0]->message;
    EXPECT_EQ(current->stops, 0);
    // The old answer did not use up the waiting start, which still commits when its own stream
    // answers.
    ASSERT_TRUE(sender->captureStream());
    onQueue(*sender, [](SenderSession& s) { s.stop(); });
    EXPECT_EQ(current->stops, 1);
}

TEST_F(CaptureStart, EveryStartResetsTheSoundEncoderBeforeItsStreamAndSoundGoesOnAfterARestart) {
    auto sender = admittedSession();
    // Switched on before the start, since the capture's configuration is made then;
    // `capturesAudio` below depends on it.
    onQueue(*sender, [](SenderSession& s) { s.setAudioEnabled(true); });
    start(*sender);
    queue->drain();
    ASSERT_TRUE(outcome && outcome->ok()) << (outcome ? outcome->error().message : "still running");
    ASSERT_TRUE(capture->made.back().configuration.capturesAudio);
    ASSERT_TRUE(sender->audioEnabled());
    // The reset is a step of its own, after the filter and before the stream starts.
    const size_t reset = position("startupStep: audioReset ms=");
    // Proves that the line was found, since a missing one would give the size itself.
    ASSERT_LT(reset, logs.size());
    EXPECT_EQ(logs[reset], "startupStep: audioReset ms=0");
    EXPECT_LT(reset, position("startupStep: streamStart ms="));

    // The first stream's sound: its configuration, then packets numbered from 1.
    captureSound(capture->made.back(), 12);
    auto sound = soundSent();
    // Twelve blocks are 12288 frames, about 0.26 s, enough for the configuration and at least one
    // packet. The exact number of packets is left open.
    ASSERT_GE(sound.size(), 2u);
    ASSERT_TRUE(std::holds_alternative<AudioConfigFrame>(sound.front()));
    EXPECT_EQ(std::get<AudioConfigFrame>(sound.front()).sampleRate, 48000u);
    ASSERT_TRUE(std::holds_alternative<AudioPacketFrame>(sound[1]));
    // The reset leaves the encoder so that the first packet is number 1, not 0.
    EXPECT_EQ(std::get<AudioPacketFrame>(sound[1]).sequence, 1u);

    // A restart: the old stream goes, a new one starts. Sound the old one still hands over is not sent;
    // the new stream's sound begins anew with its configuration and numbering.
    const auto old = capture->made.back();
    onQueue(*sender, [](SenderSession& s) {
        if (auto stream = s.takeCaptureStream()) stream->stopCapture();
    });
    // Without this, `position` would find the lines of the first start and the order of the second
    // would go unchecked.
    logs.clear();
    outcome.reset();
    start(*sender);
    queue->drain();
    ASSERT_TRUE(outcome && outcome->ok()) << (outcome ? outcome->error().message : "still running");
    EXPECT_LT(position("startupStep: audioReset ms="), position("startupStep: streamStart ms="));
    ASSERT_EQ(capture->made.size(), 2u);
    // Marked after the second start, so the old stream's late sound and the new stream's sound are
    // both looked for from here.
    const size_t before = link->sent.size();
    captureSound(old, 12);
    // The session already has a new stream when the old callback runs, so having some stream is
    // not enough for sound to be sent; it has to come from the current one.
    EXPECT_TRUE(soundSent(before).empty()) << "the stopped stream's sound";
    captureSound(capture->made.back(), 12);
    sound = soundSent(before);
    ASSERT_GE(sound.size(), 2u) << "sound after the restart";
    EXPECT_TRUE(std::holds_alternative<AudioConfigFrame>(sound.front()));
    ASSERT_TRUE(std::holds_alternative<AudioPacketFrame>(sound[1]));
    // Numbering starts over at 1 and does not go on from the first stream's last packet.
    EXPECT_EQ(std::get<AudioPacketFrame>(sound[1]).sequence, 1u);
}

TEST_F(CaptureStart, AFailedStartLeavesNoStreamAndNoDisplay) {
    auto sender = admittedSession();
    capture->failStarts = Error{"the display went away", ENODEV};
    start(*sender);
    queue->drain();
    ASSERT_TRUE(outcome);
    ASSERT_FALSE(outcome->ok());
    // The stream's own error reaches the caller unchanged, unlike a cancelled start, which reports
    // ECANCELED.
    EXPECT_EQ(outcome->error().code, ENODEV);
    EXPECT_EQ(sender->captureStream(), nullptr);
    // Zero stands for no captured display; the failed start must not leave 42 behind.
    EXPECT_EQ(sender->captureDisplayID(), 0u);
}

TEST_F(CaptureStart, AStartLeavesOutWhatTheShieldShows) {
    struct Case {
        const char* name;
        std::vector<uint32_t> shieldWindows;
        bool ownerCheck;
        // With no shield window there is nothing to look up, and the start goes ahead without
        // waiting for a listing.
        bool listingAsked;
        std::vector<uint32_t> excluded;
    };
    // A window id of 0 is dropped: {7, 0} excludes {7}. An id missing from the listing is kept, as
    // 99 shows. During an owner check the agent's window 11 comes before the shield's 7, and the
    // comparison depends on that order.
    const Case cases[] = {
        {"no shield", {}, false, false, {}},
        {"the shield's window", {kShieldWindow, 0}, false, true, {kShieldWindow}},
        {"during an owner check, the agent's prompt too", {kShieldWindow}, true, true, {kAgentWindow, kShieldWindow}},
        {"a shield window the listing does not show (an override-redirect cover)", {99}, false, true, {99}},
    };
    for (const auto& c : cases) {
        exclusions->publishWindows(c.shieldWindows);
        exclusions->setOwnerCheckActive(c.ownerCheck);
        // Drops what an earlier case left in the shared listing, so the number of pending requests
        // depends on this case alone.
        content->invalidate();
        capture->made.clear();
        stages.clear();
        outcome.reset();
        auto sender = admittedSession();
        start(*sender);
        // Checked before anything is answered, as the answer takes the request off the list.
        EXPECT_EQ(source->pending.size(), c.listingAsked ? 1u : 0u) << c.name;
        if (c.listingAsked) answerListing(listing());
        queue->drain();
        mainActor.drain();
        ASSERT_TRUE(outcome) << c.name;
        EXPECT_TRUE(outcome->ok()) << c.name << ": " << (outcome->ok() ? "" : outcome->error().message);
        ASSERT_EQ(capture->made.size(), 1u) << c.name;
        const auto& asked = newestStream()->exclusions;
        // The filter is set before the stream starts, and only when there is something to leave out.
        EXPECT_EQ(asked.empty() ? std::vector<uint32_t>{} : asked.front(), c.excluded) << c.name;
        ASSERT_FALSE(stages.empty()) << c.name;
        EXPECT_EQ(stages.front(), "filterReady excluded=" + std::to_string(c.excluded.size())) << c.name;
        onQueue(*sender, [](SenderSession& s) { s.stop(); });
    }
}

TEST_F(CaptureStart, AListingThatFailsEndsTheStartWithoutAStream) {
    // A shield window makes the start ask for the listing; without one it would never meet the
    // failure.
    exclusions->publishWindows({kShieldWindow});
    auto sender = admittedSession();
    start(*sender);
    answerListing(unexpected(Error{"the X server is gone", EIO}));
    ASSERT_TRUE(outcome);
    ASSERT_FALSE(outcome->ok());
    // The start ends rather than going on unfiltered, which would put the shield's windows into
    // the picture.
    EXPECT_TRUE(capture->made.empty());
    EXPECT_EQ(sender->captureStream(), nullptr);
    // Nothing is left in flight: the next start goes ahead.
    outcome.reset();
    start(*sender);
    // The helper needs a pending request, so this also shows that the failed listing was not kept
    // as an answer: the second start asks again.
    answerListing(listing());
    ASSERT_TRUE(outcome && outcome->ok());
    EXPECT_EQ(capture->made.size(), 1u);
}

TEST_F(CaptureStart, AStartWhoseSessionWentDuringTheListingEndsCancelledWithoutAStream) {
    exclusions->publishWindows({kShieldWindow});
    auto sender = admittedSession();
    start(*sender);
    ASSERT_EQ(source->pending.size(), 1u);
    // The start is now waiting with its request open. If it held the session strongly, the reset
    // below would not end it.
    std::weak_ptr<SenderSession> gone = sender;
    sender.reset();
    ASSERT_TRUE(gone.expired()) << "the waiting start keeps no session alive";
    answerListing(listing());
    // The completion still runs although the session is gone, so a caller waiting for the outcome
    // is not left hanging. It writes to the fixture, which outlives the session.
    ASSERT_TRUE(outcome);
    ASSERT_FALSE(outcome->ok());
    EXPECT_EQ(outcome->error().code, ECANCELED);
    EXPECT_EQ(outcome->error().message, "cancelled: the sender session is gone");
    EXPECT_TRUE(capture->made.empty());
    EXPECT_TRUE(stages.empty()) << "nothing was started: " << stages.front();
}

TEST_F(CaptureStart, ARunningStreamFollowsTheShieldAndAClosedShieldRestoresTheWholePicture) {
    auto sender = admittedSession();
    start(*sender);
    ASSERT_TRUE(outcome && outcome->ok());
    auto stream = newestStream();
    ASSERT_TRUE(stream);
    int completions = 0;
    auto update = [&] {
        // The completion only counts, so each step can show that it ran exactly once, whether or
        // not the filter changed.
        sender->updatePrivacyShieldFilter([&] { ++completions; });
        queue->drain();
    };

    exclusions->publishWindows({kShieldWindow});
    update();
    answerListing(listing());
    EXPECT_EQ(completions, 1);
    ASSERT_EQ(stream->exclusions.size(), 1u);
    EXPECT_EQ(stream->exclusions.back(), std::vector<uint32_t>{kShieldWindow});

    exclusions->publishWindows({});
    update();
    // An empty shield still asks for the listing here, unlike at a start, because the running
    // stream already has a filter that must be taken back.
    answerListing(listing());
    EXPECT_EQ(completions, 2);
    ASSERT_EQ(stream->exclusions.size(), 2u);
    // Clearing is an update of its own with an empty list. Merely sending no update would leave
    // window 7 cut out of the picture.
    EXPECT_TRUE(stream->exclusions.back().empty());
    EXPECT_EQ(capture->made.size(), 1u) << "the same stream";

    // The captured display is no longer listed: only the completion, nothing logged.
    const size_t logged = logs.size();
    exclusions->publishWindows({kShieldWindow});
    update();
    answerListing(listing(false));
    EXPECT_EQ(completions, 3);
    // The filter stays as the last update left it.
    EXPECT_EQ(stream->exclusions.size(), 2u);
    EXPECT_EQ(logs.size(), logged);
}

TEST_F(CaptureStart, WithoutARunningDisplayStreamTheUpdateOnlyCompletes) {
    // With a shield window published, an update that did not stop early would ask for a listing,
    // and `pending` would show it.
    exclusions->publishWindows({kShieldWindow});
    for (CaptureMode mode : {CaptureMode::mirror, CaptureMode::window}) {
        SenderSettings settings;
        auto sender = admittedSession(settings, mode);
        // The mirror session has no stream at all; the window session has one running, so there it
        // is the mode that rules the update out.
        if (mode == CaptureMode::window) {
            start(*sender);
            // The start's own request is answered first, so that an empty `pending` at the end
            // speaks for the update alone.
            answerListing(listing());
            ASSERT_TRUE(outcome && outcome->ok());
        }
        int completions = 0;
        sender->updatePrivacyShieldFilter([&] { ++completions; });
        queue->drain();
        EXPECT_EQ(completions, 1) << int(mode);
        EXPECT_TRUE(source->pending.empty()) << int(mode);
        onQueue(*sender, [](SenderSession& s) { s.stop(); });
    }
}

}  // namespace
}  // namespace velkora::testing
