// Window-mode sound narrowed to the workspace's programs: what each set of sources applies to the carrier
// stream and how it is logged, the fallback when the stream refuses, and the narrowings that must change
// nothing (a listing without the carrier, a newer narrowing, another stream, an engine that went).
#include <gtest/gtest.h>

#include "platform/audio/AudioApplications.h"
#include "workspace/engine/session/SessionWindowAudio.h"
#include "sender/media/MediaFixture.h"
#include "support/ScriptedCaptureRestarts.h"

namespace velkora::testing {
namespace {

using Processes = std::optional<std::set<int32_t>>;

// A carrier stream that records the sound filters it is given; the first `refusals` are refused.
class FilterRecordingStream final : public CaptureStream {
public:
    void updateConfiguration(const DisplayCaptureSettings&, Completion completion) override { completion(std::nullopt); }
    void stopCapture() override {}
    void updateAudioFilter(const Processes& processes, Completion completion) override {
        filters.push_back(processes);
        if (refusals > 0) {
            --refusals;
            return completion(Error{"the sound server refused", 0});
        }
        completion(std::nullopt);
    }
    std::vector<Processes> filters;
    int refusals = 0;
};

// The programs playing sound now, answered at once or held until `answer`.
class ScriptedAudioApplications final : public AudioApplications {
public:
    void listProcesses(std::function<void(Result<std::vector<int32_t>>)> done) override {
        if (hold) return held.push_back(std::move(done));
        done(playing);
    }
    void answer() {
        auto pending = std::exchange(held, {});
        for (auto& done : pending) done(playing);
    }
    std::vector<int32_t> playing;
    bool hold = false;
    std::vector<std::function<void(Result<std::vector<int32_t>>)>> held;
};

struct WindowAudioNarrowingTest : MediaFixture {
    WindowAudioNarrowingTest() {
        restarts = scripted;
        audioApplications = applications;
        log = [this](std::string_view line) {
            if (line.rfind("workspace audio: ", 0) == 0) lines.emplace_back(line);
        };
    }
    // A session in Window mode whose carrier stream runs and is listed (unless `listed` is false).
    std::shared_ptr<SenderSession> windowSession(bool listed = true) {
        SenderSettings settings;
        settings.mode = CaptureMode::window;
        auto sender = makeStreamingSender(settings);
        onQueue(*sender, [&](SenderSession& s) {
            s.installCaptureStream(stream, DisplayCaptureSettings{30, true, 1280, 800}, 1280, 800);
            s.markCaptureRunning();
        });
        MonitorDescription carrier;
        carrier.displayID = listed ? sender->captureDisplayID() : sender->captureDisplayID() + 1;
        scripted->listing = CaptureRestartPaths::Listing(std::vector<CaptureRestartPaths::ListedDisplay>{{carrier, {}, false}});
        return sender;
    }
    void refresh(SenderSession& sender, std::optional<WindowAudioSources> sources) {
        onQueue(sender, [&](SenderSession& s) { s.windowAudio().refresh(sources); });
        queue->drain();
    }

    std::shared_ptr<ScriptedCaptureRestarts> scripted = std::make_shared<ScriptedCaptureRestarts>();
    std::shared_ptr<ScriptedAudioApplications> applications = std::make_shared<ScriptedAudioApplications>();
    std::shared_ptr<FilterRecordingStream> stream = std::make_shared<FilterRecordingStream>();
    std::vector<std::string> lines;
};

TEST(WindowAudioChoice, EachKindOfSourcesPicksItsFilterAndItsLogText) {
    struct Case {
        const char* name;
        WindowAudioSources sources;
        std::vector<int32_t> playing;
        WindowAudioChoice expected;
    };
    const Case cases[] = {
        {"everything", WindowAudioSources::everything(), {11, 12}, {std::nullopt, "everything"}},
        {"three chosen, two playing", WindowAudioSources::only({11, 12, 13}), {12, 40, 11}, {std::set<int32_t>{11, 12}, "2 app(s)"}},
        {"none of them playing", WindowAudioSources::only({11, 12}), {40}, {std::nullopt, "everything (apps not found)"}},
        {"no program chosen", WindowAudioSources::only({}), {11}, {std::set<int32_t>{}, "0 app(s)"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(chooseWindowAudio(c.sources, c.playing), c.expected);
    }
}

TEST_F(WindowAudioNarrowingTest, TheCarrierRecordsWhatTheSourcesAskAndTheLogSaysSo) {
    struct Case {
        const char* name;
        WindowAudioSources sources;
        std::vector<Processes> filters;
        std::string line;
    };
    const Case cases[] = {
        {"everything", WindowAudioSources::everything(), {std::nullopt}, "workspace audio: everything"},
        {"three chosen, two playing", WindowAudioSources::only({11, 12, 13}), {std::set<int32_t>{11, 12}}, "workspace audio: 2 app(s)"},
        {"none playing", WindowAudioSources::only({13, 14}), {std::nullopt}, "workspace audio: everything (apps not found)"},
        {"no program chosen", WindowAudioSources::only({}), {std::set<int32_t>{}}, "workspace audio: 0 app(s)"},
    };
    applications->playing = {12, 40, 11};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        stream->filters.clear();
        lines.clear();
        auto sender = windowSession();
        refresh(*sender, c.sources);
        EXPECT_EQ(stream->filters, c.filters);
        EXPECT_EQ(lines, std::vector<std::string>{c.line});
    }
}

TEST_F(WindowAudioNarrowingTest, ARefusedNarrowingFallsBackToEverything) {
    auto sender = windowSession();
    applications->playing = {11};
    stream->refusals = 1;
    refresh(*sender, WindowAudioSources::only({11}));
    EXPECT_EQ(stream->filters, (std::vector<Processes>{std::set<int32_t>{11}, std::nullopt}));
    EXPECT_EQ(lines, std::vector<std::string>{"workspace audio: narrowing failed (the sound server refused); normal audio"});
}

TEST_F(WindowAudioNarrowingTest, NarrowingsThatMustChangeNothing) {
    // The carrier is not in the listing (a display change just happened): nothing applied, nothing logged.
    auto unlisted = windowSession(false);
    refresh(*unlisted, WindowAudioSources::everything());
    EXPECT_TRUE(stream->filters.empty());
    EXPECT_TRUE(lines.empty());

    // Two refreshes in quick succession: only the second applies.
    auto sender = windowSession();
    applications->hold = true;
    applications->playing = {11, 12};
    refresh(*sender, WindowAudioSources::only({11}));
    refresh(*sender, WindowAudioSources::only({11, 12}));
    applications->answer();
    queue->drain();
    EXPECT_EQ(stream->filters, (std::vector<Processes>{std::set<int32_t>{11, 12}}));
    EXPECT_EQ(lines, std::vector<std::string>{"workspace audio: 2 app(s)"});

    // The stream was replaced while the narrowing looked things up: the old narrowing is dropped.
    refresh(*sender, WindowAudioSources::only({11}));
    auto replacement = std::make_shared<FilterRecordingStream>();
    onQueue(*sender, [&](SenderSession& s) {
        s.installCaptureStream(replacement, DisplayCaptureSettings{30, true, 1280, 800}, 1280, 800);
    });
    applications->answer();
    queue->drain();
    EXPECT_EQ(stream->filters.size(), 1u);
    EXPECT_TRUE(replacement->filters.empty());

    // Outside Window mode the sources are kept but nothing is narrowed.
    onQueue(*sender, [](SenderSession& s) { s.setMode(CaptureMode::mirror); });
    applications->hold = false;
    refresh(*sender, WindowAudioSources::everything());
    EXPECT_TRUE(replacement->filters.empty());
}

TEST_F(WindowAudioNarrowingTest, TheWorkspaceSoundGoesWithItsEngine) {
    workspace.makeQueue = [this] { return queue; };
    auto sender = windowSession();
    onQueue(*sender, [](SenderSession& s) { s.workspace().startEngine("host", 30, 1280, 800, 1); });
    applications->hold = true;
    applications->playing = {11};
    sender->workspace().engine()->reportAudioSources(WindowAudioSources::only({11}));
    queue->drain();
    ASSERT_EQ(applications->held.size(), 1u) << "the engine's report starts a narrowing";

    // The engine stops while its narrowing looks things up: the narrowing changes nothing.
    onQueue(*sender, [](SenderSession& s) { s.workspace().stopEngine(); });
    applications->answer();
    queue->drain();
    EXPECT_TRUE(stream->filters.empty());

    // A later carrier of the session has no workspace sound to narrow to.
    applications->hold = false;
    refresh(*sender, std::nullopt);
    EXPECT_TRUE(stream->filters.empty());
    EXPECT_TRUE(lines.empty());
}

}  // namespace
}  // namespace velkora::testing
