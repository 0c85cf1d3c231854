// The clipboard hub as devices see it: what "state" each device is told after joining, under its stored
// policy or the owner's answer, and what a change of settings or policy tells it; what is stored.
#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>

#include "clipboard/ClipTransfers.h"
#include "clipboard/ClipboardHub.h"
#include "support/ManualScheduler.h"
#include "support/MemoryDefaults.h"
#include "support/TempHome.h"

namespace velkora {
namespace {

using Json = nlohmann::json;
using testing::ManualScheduler;
using testing::MemoryDefaults;
using namespace std::chrono_literals;

// The count stays at 7, so the hub sees no local copy in these tests and the messages sent are
// about state alone.
class StillPasteboard final : public ClipboardPasteboard {
public:
    int64_t changeCount() const override { return 7; }
};

// The owner's panel: records what is shown; the test answers.
class RecordingPanel final : public ClipboardConsentPresenter::Host {
public:
    void showConsentPanel(const std::string& name, const std::string&, bool alwaysAllowed,
                          ClipboardConsentPresenter::Decide answer) override {
        shown.push_back({name, alwaysAllowed});
        // Kept so that the test can answer later, at a moment of its choosing, for instance after
        // changing inputControlled_.
        this->answer = std::move(answer);
    }
    void closeConsentPanel() override {
        ++closed;
        // Dropping the callback keeps a test from answering a panel that is no longer open.
        answer = nullptr;
    }
    std::vector<std::pair<std::string, bool>> shown;
    ClipboardConsentPresenter::Decide answer;
    int closed = 0;
};

// Holds one hub and the services it points to. Tests reach it through hub(), which builds it on
// first use; resetting hub_ and calling hub() again acts as a restart with the same stored
// defaults.
class HubTest : public ::testing::Test {
protected:
    // The hub is off when nothing is stored, so without this a join could not lead to asking or
    // ready.
    HubTest() { defaults_.setBool("clipboard.enabled", true); }

    // Building late lets a test store settings, a policy or leftover files first, since a hub
    // takes its settings from the defaults it is built with.
    ClipboardHub& hub() {
        if (!hub_) {
            ClipboardHub::Services services;
            services.defaults = &defaults_;
            services.pasteboard = &pasteboard_;
            services.origin = "mac-origin";
            services.stagingRoot = home_ / "staging";
            services.consent = &presenter_;
            services.log = [this](std::string_view line) { log_.emplace_back(line); };
            hub_ = std::make_unique<ClipboardHub>(std::move(services));
            // The flag is read through this at the time of each call, so a test can flip it
            // between showing a panel and answering it.
            hub_->setAnySessionHasEffectiveInput([this] { return inputControlled_; });
        }
        return *hub_;
    }
    // What the hub sends is filed under the session name. The trip through text turns the ordered
    // JSON into the plain kind, whose comparisons do not depend on key order.
    ClipboardPeerRef ref(const std::string& session, std::optional<std::string> peer = "tablet-1", uint64_t generation = 1) {
        return {session, std::move(peer), "Tablet " + session, generation,
                [this, session](const nlohmann::ordered_json& m) { sent_[session].push_back(Json::parse(m.dump())); }};
    }
    void send(const std::string& session, const std::string& message, std::optional<std::string> peer = "tablet-1") {
        hub().handleMessage(ref(session, std::move(peer)), Json::parse(message));
    }
    void join(const std::string& session, std::optional<std::string> peer = "tablet-1") {
        send(session, R"({"type":"clip","op":"join","on":true})", std::move(peer));
    }
    // Gives a null value when the session was sent nothing. lastState needs at least one message,
    // because value() throws on JSON that is not an object.
    Json last(const std::string& session) { return sent_[session].empty() ? Json() : sent_[session].back(); }
    std::string lastState(const std::string& session) { return last(session).value("state", ""); }
    // Policies are kept as one object keyed by device id, each entry being JSON text rather than a
    // nested object. The whole object is replaced, so tablet-1 is then the sole device with an
    // entry.
    void storePolicy(const std::string& access, const std::string& direction = "both") {
        Json stored = Json::object();
        stored["tablet-1"] = Json{{"access", access}, {"direction", direction}}.dump();
        defaults_.set("clipboardDevicePolicy.v1", stored);
    }
    Json storedPolicies() { return defaults_.value("clipboardDevicePolicy.v1").value_or(Json()); }

    testing::TempHome home_;
    MemoryDefaults defaults_;
    StillPasteboard pasteboard_;
    ManualScheduler main_;
    RecordingPanel panel_;
    // Takes panel_ and main_ by name, so both have to be declared above it.
    ClipboardConsentPresenter presenter_{panel_, main_};
    std::vector<std::string> log_;
    bool inputControlled_ = false;
    std::map<std::string, std::vector<Json>> sent_;
    // Declared last and therefore destroyed first, while the defaults, pasteboard, presenter and
    // log it was given still exist.
    std::unique_ptr<ClipboardHub> hub_;
};

TEST_F(HubTest, StoredSettingsReadWithTheirFallbacks) {
    struct Case {
        const char* name;
        Json stored;
        bool enabled, files, paused;
        ClipTypes types;
        int64_t maxBytes;
    };
    // A value that is not accepted falls back by itself: 5,000,000 reads as 10,000,000, "TEXT" in
    // capitals as all types, and the text "no" where a boolean belongs as true. The last row shows
    // that each setting can move away from its fallback.
    const Case cases[] = {
        {"nothing stored", Json::object(), false, true, false, ClipTypes::all, 10'000'000},
        {"odd sizes and texts", {{"clipboard.maxBytes", 5'000'000}, {"clipboard.types", "TEXT"}, {"clipboard.files", "no"}},
         false, true, false, ClipTypes::all, 10'000'000},
        {"accepted values", {{"clipboard.enabled", true}, {"clipboard.maxBytes", 50'000'000}, {"clipboard.types", "text"},
                             {"clipboard.files", false}, {"clipboard.paused", true}},
         true, false, true, ClipTypes::text, 50'000'000},
    };
    for (const Case& c : cases) {
        MemoryDefaults defaults;
        for (const auto& [key, value] : c.stored.items()) defaults.set(key, value);
        // Each row gets its own defaults and hub, so no setting carries over. There is no consent
        // presenter here, as no device joins.
        ClipboardHub hub({&defaults, &pasteboard_, "o", home_ / "s", nullptr, {}});
        EXPECT_EQ(hub.enabled(), c.enabled) << c.name;
        EXPECT_EQ(hub.syncFiles(), c.files) << c.name;
        EXPECT_EQ(hub.paused(), c.paused) << c.name;
        EXPECT_EQ(hub.types(), c.types) << c.name;
        EXPECT_EQ(hub.maxBytes(), c.maxBytes) << c.name;
    }
}

TEST_F(HubTest, StoredPolicyAnswersWithoutAsking) {
    struct Case {
        const char* access;
        const char* state;
    };
    for (const Case& c : {Case{"always", "ready"}, Case{"block", "denied"}}) {
        sent_.clear();
        // The hub must go before the next policy is stored and joined under; otherwise s1 would
        // still be known from the row before.
        hub_.reset();
        storePolicy(c.access);
        join("s1");
        EXPECT_EQ(lastState("s1"), c.state) << c.access;
        EXPECT_TRUE(panel_.shown.empty()) << c.access;
    }
    // The loop ended with a blocked device, so the policy is stored again and a new hub started to
    // look at a full ready message.
    storePolicy("always");
    hub_.reset();
    join("s1");
    const Json ready = last("s1");
    EXPECT_EQ(ready["duration"], "always");
    EXPECT_EQ(ready["toDevice"], true);
    EXPECT_EQ(ready["toMac"], true);
    EXPECT_EQ(ready["files"], true);
    EXPECT_EQ(ready["max"], 10'000'000);
    EXPECT_EQ(ready["macRead"], "allowed");
    EXPECT_TRUE(ready["seen"].is_object());
}

TEST_F(HubTest, TheOwnerIsAskedOncePerSession) {
    join("s1");
    EXPECT_EQ(lastState("s1"), "asking");
    join("s1");
    ASSERT_EQ(panel_.shown.size(), 1u) << "a second join only repeats the state";
    EXPECT_EQ(panel_.shown[0], (std::pair<std::string, bool>{"Tablet s1", true}));
    // Two joins give two state messages but one panel.
    EXPECT_EQ(sent_["s1"].size(), 2u);

    panel_.answer(ClipboardConsentDecision::session);
    EXPECT_EQ(lastState("s1"), "ready");
    EXPECT_EQ(last("s1")["duration"], "session");
    EXPECT_FALSE(storedPolicies().contains("tablet-1")) << "a session answer stores nothing";

    send("s1", R"({"type":"clip","op":"leave"})");
    EXPECT_EQ(lastState("s1"), "idle");
    // Leaving ends the exchange, not the permission: the answer given for this session is
    // remembered, so no second panel is needed.
    join("s1");
    EXPECT_EQ(lastState("s1"), "ready") << "the session stays allowed";
    EXPECT_EQ(panel_.shown.size(), 1u);

    // The same session reporting another device starts over.
    join("s1", "tablet-2");
    // Permission belongs to session and device together. Were it kept by session alone, tablet-2
    // would inherit what was granted to tablet-1.
    EXPECT_EQ(lastState("s1"), "asking");
}

// A device that leaves while its owner is asked takes the question back; joining again asks anew.
TEST_F(HubTest, ALeaveWhileTheOwnerIsAskedClosesThePanel) {
    join("s1");
    ASSERT_EQ(panel_.shown.size(), 1u);
    send("s1", R"({"type":"clip","op":"leave"})");
    // The close has to come from the hub, since nobody answered. Without it the owner could allow
    // a device that has already left.
    EXPECT_EQ(panel_.closed, 1);
    EXPECT_EQ(lastState("s1"), "idle");
    join("s1");
    EXPECT_EQ(lastState("s1"), "asking");
    EXPECT_EQ(panel_.shown.size(), 2u);
}

TEST_F(HubTest, ARefusedDeviceIsAskedAgain) {
    join("s1");
    panel_.answer(ClipboardConsentDecision::deny);
    EXPECT_EQ(lastState("s1"), "denied");
    // After an answer the presenter waits 400 ms before it shows another panel, so a join made
    // right away would be queued and the count below would still be 1.
    main_.advance(500ms);
    join("s1");
    EXPECT_EQ(lastState("s1"), "asking");
    EXPECT_EQ(panel_.shown.size(), 2u);
    panel_.answer(ClipboardConsentDecision::deny);
    main_.advance(500ms);
    // No join is sent here: the change of types by itself makes the hub ask about the refused
    // device, again after the 400 ms pause has passed.
    hub().setTypes(ClipTypes::text);
    EXPECT_EQ(panel_.shown.size(), 3u) << "a change of settings asks a refused device again";
}

TEST_F(HubTest, AlwaysAllowIsStoredUnlessADeviceControlsThisComputer) {
    join("s1");
    // Raised after the panel opened and before the answer, so the check has to be made when the
    // answer arrives and not when the question is asked.
    inputControlled_ = true;
    panel_.answer(ClipboardConsentDecision::always);
    EXPECT_EQ(lastState("s1"), "ready");
    EXPECT_EQ(last("s1")["duration"], "session");
    // The answer still counts for this session, but nothing is written that would outlast it.
    EXPECT_FALSE(storedPolicies().contains("tablet-1"));
    EXPECT_EQ(log_, std::vector<std::string>{
                        "clipboard: Always Allow not stored (a device controls this Mac); allowed for this session"});

    inputControlled_ = false;
    main_.advance(500ms);
    // A new session of the same device is asked because the first answer was kept for s1 alone.
    join("s2", "tablet-1");
    panel_.answer(ClipboardConsentDecision::always);
    EXPECT_EQ(last("s2")["duration"], "always");
    EXPECT_EQ(hub().loadDevicePolicy("tablet-1"), (ClipboardDevicePolicy{ClipboardAccess::always, ClipDirection::both}));

    // A device without an identity is never offered "Always Allow".
    join("s3", std::nullopt);
    // The answer for s2 was given just now, so the request of s3 waits in the queue until the
    // pause is over.
    main_.advance(500ms);
    ASSERT_EQ(panel_.shown.size(), 3u);
    EXPECT_FALSE(panel_.shown.back().second);
}

TEST_F(HubTest, JoinWishesNarrowWhatIsExchanged) {
    storePolicy("always");
    struct Case {
        const char* join;
        bool toDevice, toMac;
        const char* types;
        bool files;
    };
    // Words that are not known do not narrow: "up" leaves both directions open and "TEXT" reads as
    // all. Taking text alone switches files off too, although the second join does not mention
    // files; refusing files leaves the types at all.
    const Case cases[] = {
        {R"({"op":"join","on":true,"dir":"up","types":"TEXT"})", true, true, "all", true},
        {R"({"op":"join","on":true,"dir":"toMac","types":"text"})", false, true, "text", false},
        {R"({"op":"join","on":true,"dir":"toDevice","files":false})", true, false, "all", false},
    };
    for (const Case& c : cases) {
        // The rows share one session, so each join must replace the wishes of the one before: the
        // third gets types "all" again after the second had narrowed them to text.
        send("s1", c.join);
        const Json state = last("s1");
        EXPECT_EQ(state["state"], "ready") << c.join;
        EXPECT_EQ(state["toDevice"], c.toDevice) << c.join;
        EXPECT_EQ(state["toMac"], c.toMac) << c.join;
        EXPECT_EQ(state["types"], c.types) << c.join;
        EXPECT_EQ(state["files"], c.files) << c.join;
    }
    send("s1", R"({"op":"join"})");
    EXPECT_EQ(lastState("s1"), "idle") << "a join without \"on\" asks for nothing";
}

TEST_F(HubTest, SettingsChangesReachEveryDevice) {
    storePolicy("always");
    join("s1");
    // No further join is sent in this test; each state below is pushed by the hub when the setting
    // changes.
    hub().setPaused(true);
    EXPECT_EQ(lastState("s1"), "paused");
    hub().setPaused(false);
    EXPECT_EQ(lastState("s1"), "ready");
    hub().setEnabled(false);
    EXPECT_EQ(lastState("s1"), "off");
    EXPECT_EQ(defaults_.value("clipboard.enabled"), Json(false));
}

TEST_F(HubTest, TurningOnIsRefusedWhileADeviceControlsThisComputer) {
    defaults_.setBool("clipboard.enabled", false);
    int announced = 0;
    // Registered before the refused attempt, because a refusal has to announce itself too: a
    // switch already moved on screen would otherwise stay on.
    hub().observe([&] { ++announced; });
    inputControlled_ = true;
    hub().setEnabled(true);
    EXPECT_FALSE(hub().enabled());
    EXPECT_EQ(defaults_.value("clipboard.enabled"), Json(false));
    EXPECT_EQ(announced, 1) << "the page that asked draws its switch again";

    inputControlled_ = false;
    hub().setEnabled(true);
    EXPECT_TRUE(hub().enabled());
    inputControlled_ = true;
    hub().setEnabled(false);
    EXPECT_FALSE(hub().enabled()) << "turning off always works";
    EXPECT_EQ(defaults_.value("clipboard.enabled"), Json(false));
}

TEST_F(HubTest, PolicyChangesFromTheDevicePage) {
    storePolicy("ask", "toDevice");
    join("s1");
    // This session answer matters further down: it is what the device falls back to when its
    // stored policy returns to ask.
    panel_.answer(ClipboardConsentDecision::session);

    inputControlled_ = true;
    // Going from ask to always widens access, so it is refused while the flag is set, and the same
    // call succeeds once the flag is cleared.
    hub().setDevicePolicy({ClipboardAccess::always, ClipDirection::toDevice}, "tablet-1");
    EXPECT_EQ(hub().loadDevicePolicy("tablet-1").access, ClipboardAccess::ask) << "widening is refused";
    inputControlled_ = false;
    hub().setDevicePolicy({ClipboardAccess::always, ClipDirection::toDevice}, "tablet-1");
    EXPECT_EQ(last("s1")["duration"], "always");
    EXPECT_EQ(last("s1")["toMac"], false);

    inputControlled_ = true;
    // Neither direction contains the other, but the change would open the way to this computer
    // that was closed before, and that is enough to refuse it.
    hub().setDevicePolicy({ClipboardAccess::always, ClipDirection::toHost}, "tablet-1");
    EXPECT_EQ(hub().loadDevicePolicy("tablet-1").direction, ClipDirection::toDevice) << "lifting a limit widens";
    // From always to ask is narrowing and passes although the flag is set. The session stays ready
    // because the owner allowed it earlier, so its duration drops from always to session.
    hub().setDevicePolicy({ClipboardAccess::ask, ClipDirection::toDevice}, "tablet-1");
    EXPECT_EQ(last("s1")["duration"], "session") << "back to ask: the session was allowed";
    hub().setDevicePolicy({ClipboardAccess::block, ClipDirection::toDevice}, "tablet-1");
    EXPECT_EQ(lastState("s1"), "denied") << "narrowing works while a device controls this computer";

    hub().setDevicePolicy({}, "tablet-1");
    EXPECT_FALSE(storedPolicies().contains("tablet-1")) << "ask/both leaves no entry";
}

TEST_F(HubTest, RevokingTellsTheDeviceAndKeepsItsDirection) {
    struct Case {
        const char* access;
        const char* direction;
        std::optional<ClipboardDevicePolicy> after;
    };
    // Revoking turns always into ask and keeps the direction. Ask with toMac still limits
    // something and stays stored; ask with both equals the default, so its entry goes. A blocked
    // device stays blocked, since ask would give it more than it had.
    const Case cases[] = {
        {"always", "toMac", ClipboardDevicePolicy{ClipboardAccess::ask, ClipDirection::toHost}},
        {"always", "both", std::nullopt},
        {"block", "both", ClipboardDevicePolicy{ClipboardAccess::block, ClipDirection::both}},
    };
    for (const Case& c : cases) {
        hub_.reset();
        sent_.clear();
        storePolicy(c.access, c.direction);
        join("s1");
        // Set around the revocation alone, to show that taking access away also works while a
        // device controls this computer.
        inputControlled_ = true;
        hub().revokeDevice("tablet-1");
        inputControlled_ = false;
        EXPECT_EQ(lastState("s1"), "revoked") << c.access << "/" << c.direction;
        EXPECT_EQ(storedPolicies().contains("tablet-1"), c.after.has_value()) << c.access << "/" << c.direction;
        if (c.after) EXPECT_EQ(hub().loadDevicePolicy("tablet-1"), *c.after) << c.access << "/" << c.direction;
    }
}

TEST_F(HubTest, PeersGoWithTheirSessions) {
    join("s1");
    join("s2", "tablet-2");
    // The request of s2 is queued behind the open panel of s1.
    ASSERT_EQ(panel_.shown.size(), 1u);
    // The set names the sessions that remain, so s1 is the one removed, and its unanswered
    // question goes with it.
    hub().prune({"s2"});
    EXPECT_EQ(hub().connectedNames(), (std::map<std::string, std::string>{{"s2", "Tablet s2"}}));
    // No time is advanced here: the 400 ms pause follows an answer, not a withdrawal.
    EXPECT_EQ(panel_.shown.size(), 2u) << "the withdrawn panel makes way for the next at once";
    EXPECT_EQ(panel_.shown.back().first, "Tablet s2");

    hub().peerLeft("s2");
    // The first close came from pruning s1, the second from s2 leaving with its question open.
    EXPECT_EQ(panel_.closed, 2);
    join("s2", "tablet-2");
    EXPECT_EQ(panel_.shown.size(), 3u) << "after a reset the device is asked afresh";
}

TEST_F(HubTest, CountersAndTheStagingFolder) {
    // Set before the first hub() call, which happens inside send below. A negative counter must
    // not be carried on, and the stored value is expected to become 0.
    defaults_.setInteger("clipboard.sync.seq", -5);
    defaults_.setInteger("clipboard.sync.lamport", 0);
    std::filesystem::create_directories(home_ / "staging" / "old");
    std::ofstream(home_ / "staging" / "old" / "left.png") << "x";
    storePolicy("always");
    send("s1", R"({"type":"clip","op":"join","on":true,"seen":{"tablet-1":4,"other":9}})");
    EXPECT_FALSE(std::filesystem::exists(home_ / "staging" / "old")) << "what an earlier run left is gone";
    // A device can speak for its own copies alone; merging the entry for "other" would let it mark
    // another device's copies as seen.
    EXPECT_EQ(last("s1")["seen"], Json({{"tablet-1", 4}})) << "of the device's map only its own entry is merged";
    EXPECT_EQ(defaults_.value("clipboard.sync.seq"), Json(0));

    // Made while the hub is running, so its removal below is the work of the destructor and not of
    // the clearing at start.
    std::filesystem::create_directories(home_ / "staging" / "job");
    hub_.reset();
    EXPECT_FALSE(std::filesystem::exists(home_ / "staging")) << "emptied at quit";
}

TEST(ClipboardConsentQueue, OnePanelAtATime) {
    ManualScheduler main;
    RecordingPanel panel;
    ClipboardConsentPresenter presenter(panel, main);
    std::vector<std::string> answers;
    // Each callback logs its own name and the decision as a number, so "a2:1" means that the
    // second callback for a was given session.
    auto decide = [&](const std::string& who) {
        return [&answers, who](ClipboardConsentDecision d) { answers.push_back(who + ":" + std::to_string(int(d))); };
    };
    // The first request opens at once and the others wait. A repeated session takes no new place:
    // a2 replaces a1 as the callback to answer, while b keeps its place before c, its name "B" and
    // its false flag.
    presenter.request("a", "", "A", true, decide("a1"));
    presenter.request("b", "", "B", false, decide("b"));
    presenter.request("a", "", "A again", true, decide("a2"));
    presenter.request("c", "", "C", true, decide("c"));
    presenter.request("b", "", "B again", true, decide("b2"));
    ASSERT_EQ(panel.shown.size(), 1u);

    panel.answer(ClipboardConsentDecision::session);
    EXPECT_EQ(answers, std::vector<std::string>{"a2:1"}) << "the newest decide of the shown session";
    // The pause after an answer is exactly 400 ms: nothing at 399, the next panel one millisecond
    // later.
    main.advance(399ms);
    EXPECT_EQ(panel.shown.size(), 1u);
    main.advance(1ms);
    ASSERT_EQ(panel.shown.size(), 2u);
    EXPECT_EQ(panel.shown[1], (std::pair<std::string, bool>{"B", false})) << "a queued request keeps its place and name";

    // Here b is on screen, so withdrawing it closes the panel without calling either of its
    // callbacks.
    presenter.withdraw("b");
    ASSERT_EQ(panel.shown.size(), 3u) << "the next opens at once";
    EXPECT_EQ(panel.shown[2].first, "C");
    presenter.finish(ClipboardConsentDecision::deny);
    // The request of c was settled by the line before, so no request is left to take this answer.
    presenter.finish(ClipboardConsentDecision::session);
    EXPECT_EQ(answers, (std::vector<std::string>{"a2:1", "c:0"})) << "a withdrawn request is never answered; a second answer is dropped";
}

TEST(ClipboardTransferText, FailureCodes) {
    // The last two codes share the general text, so a cause without wording of its own still gives
    // the user a message.
    const std::pair<const char*, const char*> cases[] = {
        {"timeout", "The device stopped answering"}, {"changed", "The file changed while it was copied"},
        {"gone", "No longer available on the device"}, {"denied", "Not allowed"},
        {"digest", "The data arrived damaged"}, {"noSpace", "Not enough space on this computer"},
        {"permission", "Transfer failed"}, {"badRange", "Transfer failed"},
    };
    for (const auto& [code, text] : cases) EXPECT_EQ(clipTransferFailureText(code), text) << code;
}

// A device's policy kept as text nested deeper than the defaults file may nest reads as the default,
// before it is built; one nested a few levels reads.
TEST(ClipboardDevicePolicyStore, APolicyNestedTooDeepReadsAsTheDefault) {
    MemoryDefaults defaults;
    // Four nested arrays must read and a million must not. The result is compared with the default
    // policy, and access "always" differs from its ask, so a policy that was read cannot pass for
    // one that was refused.
    for (const auto& [arrays, reads] : {std::pair{4, true}, std::pair{1'000'000, false}}) {
        // The nesting sits in an extra key "x" beside a valid access and direction, so depth is
        // the one thing that can make the entry unreadable.
        defaults.set("clipboardDevicePolicy.v1",
                     Json{{"peer", R"({"access":"always","direction":"both","x":)" + std::string(size_t(arrays), '[') +
                                       std::string(size_t(arrays), ']') + "}"}});
        EXPECT_EQ(ClipboardDevicePolicy::load(defaults, "peer") != ClipboardDevicePolicy{}, reads) << arrays;
    }
}

}  // namespace
}  // namespace velkora
