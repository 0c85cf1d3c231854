// A session's questions for the owner that go through the controller: the device's files questions and
// its display arrangements reach the owner only while the session is the current one.
#include "ControllerFixture.h"

#include "displays/arrangement/DisplayArrangementPanelPresenter.h"
#include "files/FilesConsentOwner.h"

namespace velkora::testing {
namespace {

// Keeps each question as the controller passed it on and answers none, so the tests can check what
// was filled in on the way.
struct RecordingFilesOwner final : FilesConsentOwner {
    void requestFilesConsent(FilesConsentRequest request) override { asked.push_back(std::move(request)); }
    std::vector<FilesConsentRequest> asked;
};

// Stands in for the panel and leaves each question open: the completion is stored, not called, as
// when an owner has not decided yet.
struct RecordingArrangementPanel final : DisplayArrangementPanelPresenter {
    void showArrangementPanel(const DisplayArrangementConfirmationRequest& request, const std::string& deviceName,
                              const std::map<DisplayID, std::string>& names,
                              DisplayArrangementConfirming::Completion done) override {
        // Keeps the token, the device name and the display names. The requested changes are not
        // recorded, so no test can check them here.
        shown.push_back({request.token, deviceName, names});
        answers.push_back(std::move(done));
    }
    void dismissArrangementPanel(uint64_t token) override { dismissed.push_back(token); }
    struct Shown {
        uint64_t token;
        std::string deviceName;
        std::map<DisplayID, std::string> names;
    };
    std::vector<Shown> shown;
    std::vector<DisplayArrangementConfirming::Completion> answers;
    std::vector<uint64_t> dismissed;
};

// The device's questions are played through the handlers of its sender. The two recorders show
// what got past the controller's check that the session is still current.
class SessionOwnerQuestions : public ControllerFixture {
protected:
    SessionOwnerQuestions() {
        moreServices = [this](SenderController::Services& s) {
            s.filesConsent = files;
            // Read when build() sets up the services, not in this constructor, so a test can still
            // clear withPanel first.
            if (withPanel) s.arrangementPanel = &panel;
        };
    }
    // The device of `key` asks to browse (with what it asks for, none: browsing at all).
    void asksForFiles(const std::string& key, std::optional<FilesCapabilities> capabilities = std::nullopt) {
        // The session id and name are left empty on purpose: the controller has to add them from
        // its own session, not from what the device says.
        FilesConsentRequest request;
        request.peerID = "P";
        request.capabilities = std::move(capabilities);
        reports_.at(key).handlers.filesConsent(std::move(request));
    }
    // The device of `key` asks to move display 2; what the controller answered at once, if anything.
    std::optional<DisplayArrangementDecision> asksToArrange(const std::string& key, uint64_t token) {
        // The completion writes to this local, so it is valid only during this call. One kept in
        // panel.answers must not be called after the return. An empty result means that the
        // question is still open.
        std::optional<DisplayArrangementDecision> answered;
        DisplayArrangementConfirmationRequest question;
        question.token = token;
        // Display 2 is 1280 wide and moves from x 1920 to x -1280, so its right edge lands at 0.
        question.changes = {{2, {1920, 0, 1280, 800}, {-1280, 0}}};
        reports_.at(key).handlers.confirmArrangement(question, {{2, "Studio Display"}},
                                                     [&answered](DisplayArrangementDecision d) { answered = d; });
        return answered;
    }

    std::shared_ptr<RecordingFilesOwner> files = std::make_shared<RecordingFilesOwner>();
    RecordingArrangementPanel panel;
    bool withPanel = true;
};

TEST_F(SessionOwnerQuestions, TheCurrentSessionsFilesQuestionsReachTheOwnerUnderItsName) {
    build();
    auto session = connectPeer("P");
    asksForFiles("remote:P");
    // A second question with capabilities set, to tell it from plain browsing. The first must
    // arrive with none, not with an empty set.
    asksForFiles("remote:P", FilesCapabilities{FilesCapability::upload});
    ASSERT_EQ(files->asked.size(), 2u);
    EXPECT_EQ(files->asked[0].sessionID, "remote:P");
    EXPECT_EQ(files->asked[0].name, session->name);
    EXPECT_EQ(files->asked[0].peerID, "P");
    EXPECT_FALSE(files->asked[0].capabilities);
    EXPECT_EQ(files->asked[1].capabilities, FilesCapabilities{FilesCapability::upload});
}

// A session can stop being current in two ways: it stays listed but its attempt is outdated, or it
// leaves the list. Both cases share one controller, so each uses a device of its own.
TEST_F(SessionOwnerQuestions, ASessionNoLongerCurrentAsksNobody) {
    struct Case {
        const char* name;
        const char* peer;
        std::function<void(SenderController&, const std::shared_ptr<DeviceSession>&)> supersede;
    };
    const Case cases[] = {
        {"another attempt for the device began", "P",
         [](SenderController& c, const std::shared_ptr<DeviceSession>&) { c.autoConnectPolicy().replaceAttempt("install:P"); }},
        {"the session left the list", "Q",
         [](SenderController& c, const std::shared_ptr<DeviceSession>& s) { SenderController::removeSession(c.weakSelf(), s); }},
    };
    build();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto session = connectPeer(c.peer);
        c.supersede(*controller, session);
        ASSERT_FALSE(controller->isCurrentSession(session));

        const std::string key = std::string("remote:") + c.peer;
        // A files question is dropped without reaching the owner. An arrangement carries a
        // completion that awaits an answer, so it gets unavailable at once and the panel stays
        // closed.
        asksForFiles(key);
        EXPECT_TRUE(files->asked.empty()) << "the question is dropped";
        EXPECT_EQ(asksToArrange(key, 4), DisplayArrangementDecision::unavailable);
        EXPECT_TRUE(panel.shown.empty());
    }
}

TEST_F(SessionOwnerQuestions, TheCurrentSessionsArrangementWaitsInThePanelUntilAnswered) {
    build();
    auto session = connectPeer("P");
    EXPECT_EQ(asksToArrange("remote:P", 4), std::nullopt) << "nothing is answered before the owner";
    ASSERT_EQ(panel.shown.size(), 1u);
    EXPECT_EQ(panel.shown[0].token, 4u);
    EXPECT_EQ(panel.shown[0].deviceName, session->name);
    EXPECT_EQ(panel.shown[0].names, (std::map<DisplayID, std::string>{{2, "Studio Display"}}));
    // The token ties the dismissal to the question shown before, so the panel can tell which one
    // to close.
    reports_.at("remote:P").handlers.dismissArrangement(4);
    EXPECT_EQ(panel.dismissed, std::vector<uint64_t>{4});
}

TEST_F(SessionOwnerQuestions, WithoutAPanelAnArrangementIsAnsweredUnavailable) {
    // Must come before build(), which hands the panel over. Without one nobody could answer, so
    // even a current session gets unavailable at once and is not left waiting.
    withPanel = false;
    build();
    connectPeer("P");
    EXPECT_EQ(asksToArrange("remote:P", 4), DisplayArrangementDecision::unavailable);
}

}  // namespace
}  // namespace velkora::testing
