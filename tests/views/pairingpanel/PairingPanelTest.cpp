/*
 * Runs the pairing panel against a real prompt model, with a scripted authenticator in place of
 * the owner's check and a scheduler that the tests drain by hand. A test files a request, shows
 * the panel, then presses a button or key or closes the window. It checks the answer that reaches
 * the request's callback, along with the panel's texts, visibility and log lines. The panel is
 * reached through a static accessor and can outlast a test, so teardown hides it.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include "pairing/protocol/LogCapture.h"
#include "pairing/protocol/ScriptedAuthenticator.h"
#include "support/ManualScheduler.h"
#include "support/PanelContents.h"
#include "support/QtTestApplication.h"
#include "support/TempHome.h"
#include "views/panels/PairingPanel.h"

namespace velkora {
namespace {

// Requests, cancel handlers and the commit and end calls all pass this one token, which ties them
// to the same attempt.
const PairingToken kToken = "0B5E7A52-3F1A-4C55-9E0D-2B7C1A9F0E11";

// The classification selects the panel's wording: newPeer asks "Pair with Den TV?", while
// identityChanged warns about the key and offers "Re-pair".
PendingPairing pairing(PairingClassification classification = PairingClassification::newPeer) {
    return PendingPairing{"C1D2E3F4-0000-4000-8000-000000000001", "Den TV", PairingBytes(91, 0x42), "123 456",
                          classification, false};
}

class PairingPanel : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        velkora::testing::application();
    }
    void SetUp() override { prompt->ownerAuthenticator = authenticator; }
    void TearDown() override {
        if (auto* p = ReceiverPairingPanel::panel()) p->hide();
    }

    // The result has three states: empty until the callback runs, then true or false. The callback
    // holds its own shared pointer, so a test may drop the returned one while the request is still
    // pending.
    std::shared_ptr<std::optional<bool>> requestAndShow(std::shared_ptr<PairingPromptModel> model,
                                                        PendingPairing p = pairing()) {
        auto answer = std::make_shared<std::optional<bool>>();
        model->request(std::move(p), kToken, [answer](bool value) { *answer = value; });
        // The request has to come first, because showing a model with nothing pending brings up no
        // panel.
        ReceiverPairingPanel::show(model);
        QApplication::processEvents();
        return answer;
    }
    QDialog* panel() { return ReceiverPairingPanel::panel(); }
    QPushButton* button(const QString& text) { return testing::visibleButton(panel(), text); }
    bool showsText(const QString& text) { return testing::showsLabel(panel(), text); }
    template <class F>
    std::string logged(F&& body) {
        return testing::loggedDuring(std::forward<F>(body));
    }

    testing::TempHome home;
    // Declared before prompt, whose initializer takes it, so it is also destroyed after prompt.
    testing::ManualScheduler main;
    std::shared_ptr<PairingPromptModel> prompt = PairingPromptModel::make(main);
    std::shared_ptr<testing::ScriptedAuthenticator> authenticator = std::make_shared<testing::ScriptedAuthenticator>();
};

TEST_F(PairingPanel, NothingPendingShowsNothing) {
    ReceiverPairingPanel::show(prompt);
    // Both outcomes count as nothing shown: no panel made yet, or one left hidden by an earlier
    // test.
    EXPECT_TRUE(!panel() || !panel()->isVisible());
}

TEST_F(PairingPanel, FollowsTheAttemptFromCodeToWaitingToHidden) {
    int cancels = 0;
    // The comma expression counts the call and returns true from the handler.
    prompt->setCancelHandler(kToken, [&] { return ++cancels, true; });
    auto answer = requestAndShow(prompt);
    ASSERT_TRUE(panel() && panel()->isVisible());
    EXPECT_EQ(panel()->windowTitle(), "Pairing Request");
    EXPECT_TRUE(showsText("Pair with Den TV?"));
    EXPECT_TRUE(showsText("123 456"));
    ASSERT_NE(button("Codes Match"), nullptr);

    // Return acts as the grant button. It starts one authentication, and the second press below
    // must leave the count at 1.
    QTest::keyClick(panel(), Qt::Key_Return);
    EXPECT_EQ(authenticator->reasons.size(), 1u);
    EXPECT_FALSE(button("Codes Match")->isEnabled()) << "no second acceptance while authenticating";
    QTest::keyClick(panel(), Qt::Key_Return);
    EXPECT_EQ(authenticator->reasons.size(), 1u);

    authenticator->answer(OwnerAuthenticationResult::granted);
    // Runs what the authentication result queued on the scheduler, before the answer and the new
    // texts are read.
    main.drain();
    EXPECT_EQ(*answer, true);
    EXPECT_TRUE(showsText("Waiting for confirmation\u2026"));
    EXPECT_TRUE(showsText("Confirm the matching code on \u201CDen TV\u201D to finish pairing."));
    ASSERT_NE(button("Cancel"), nullptr);

    prompt->markCommitting(kToken);
    EXPECT_EQ(button("Cancel"), nullptr) << "no cancel once the attempt committed";
    // An attempt that ends by itself hides the panel with reason=resolved and must not reach the
    // cancel handler, so cancels stays 0.
    auto log = logged([&] { prompt->attemptEnded(kToken); });
    EXPECT_FALSE(panel()->isVisible());
    EXPECT_NE(log.find("uiDebug: pairing panel closed reason=resolved"), std::string::npos) << log;
    EXPECT_EQ(cancels, 0);
}

TEST_F(PairingPanel, ClosingDeclinesThePendingDecision) {
    auto answer = requestAndShow(prompt);
    // Closing before any decision counts as a refusal, and both log lines carry the same reason.
    auto log = logged([&] { panel()->close(); });
    EXPECT_EQ(*answer, false);
    EXPECT_NE(log.find("uiDebug: pairing panel closed reason=windowClosed"), std::string::npos) << log;
    EXPECT_NE(log.find("confirmationResolved value=false reason=windowClosed"), std::string::npos) << log;
    EXPECT_FALSE(panel()->isVisible());
}

TEST_F(PairingPanel, ClosingWhileWaitingCancelsTheAttempt) {
    int cancels = 0;
    prompt->setCancelHandler(kToken, [&] { return ++cancels, true; });
    requestAndShow(prompt);
    button("Codes Match")->click();
    authenticator->answer(OwnerAuthenticationResult::granted);
    main.drain();
    // The local decision is already given here, so closing can no longer decline it and has to go
    // through the cancel handler instead.
    ASSERT_TRUE(prompt->confirmedLocally().has_value());
    panel()->close();
    EXPECT_EQ(cancels, 1);
    EXPECT_FALSE(prompt->confirmedLocally().has_value());
}

TEST_F(PairingPanel, CancelAndEscapeDeclineWhileAuthenticationRuns) {
    auto answer = requestAndShow(prompt, pairing(PairingClassification::identityChanged));
    EXPECT_TRUE(showsText("This device's cryptographic identity has changed."));
    EXPECT_TRUE(showsText("Re-pair only if you trust Den TV \u2014 its saved key no longer matches."));
    button("Re-pair")->click();
    ASSERT_TRUE(prompt->isAuthenticating());
    // The authenticator has not been answered, so Escape arrives while authentication is still
    // running. The refusal is expected at once, without a drain.
    QTest::keyClick(panel(), Qt::Key_Escape);
    EXPECT_EQ(*answer, false);
    EXPECT_FALSE(panel()->isVisible());
}

TEST_F(PairingPanel, ANewRequestReusesThePanelAndClosingActsOnlyOnIt) {
    // A second model on the same scheduler. It gets no authenticator because nobody accepts its
    // request.
    auto first = PairingPromptModel::make(main);
    auto firstAnswer = requestAndShow(first, pairing(PairingClassification::rePairSameKey));
    EXPECT_TRUE(showsText("Den TV is already paired with this computer."));
    QDialog* reused = panel();

    auto secondAnswer = requestAndShow(prompt);
    EXPECT_EQ(panel(), reused);
    // The replaced model still holds its own request. Resolving it must neither hide the panel nor
    // change the text, which now belong to prompt.
    first->resolve(false, "userReject");
    QApplication::processEvents();
    EXPECT_TRUE(panel()->isVisible()) << "the replaced prompt no longer drives the panel";
    EXPECT_TRUE(showsText("Pair with Den TV?"));

    panel()->close();
    EXPECT_EQ(*secondAnswer, false);
    EXPECT_EQ(*firstAnswer, false);
}

}  // namespace
}  // namespace velkora
