/*
 * Drives the model behind the pairing question through whole attempts, from the request to the end
 * of the attempt. request() opens a question for a token, answer() accepts or declines it, and an
 * acceptance may first need the owner's authentication, whose result returns through the main
 * scheduler. Calls that carry another attempt's token must not disturb the one that owns the
 * prompt. The tests use a scheduler moved by hand and an authenticator answered by hand, so each
 * intermediate phase can be looked at.
 */
#include <gtest/gtest.h>

#include "support/ManualScheduler.h"
#include "ScriptedAuthenticator.h"
#include "support/TempHome.h"
#include "LogCapture.h"
#include "pairing/protocol/PairingPromptModel.h"

namespace velkora {
namespace {

using Phase = PairingPromptModel::Phase;
using testing::ScriptedAuthenticator;

// Two attempts: in most tests A owns the prompt and B is the stranger whose calls must not affect
// it.
const PairingToken kTokenA = "0B5E7A52-3F1A-4C55-9E0D-2B7C1A9F0E11";
const PairingToken kTokenB = "7D4C2F10-8A6B-4E3D-B1C0-5F9E8D7C6B22";

// The key of 91 bytes of 0x42 is the same one the re-pair test keeps as its pin.
PendingPairing pairing(PairingClassification classification = PairingClassification::newPeer) {
    return PendingPairing{"C1D2E3F4-0000-4000-8000-000000000001", "Den TV", PairingBytes(91, 0x42), "123 456",
                          classification, false};
}

// Work posted to `main` waits until a test calls drain() or advance(), so nothing happens behind a
// test's back. `main` is declared before the model, which is made from it, and is therefore
// destroyed after it.
class PairingPrompt : public ::testing::Test {
protected:
    void SetUp() override {
        model->ownerAuthenticator = authenticator;
        model->onAccepted = [this](const PendingPairing& p) { accepted.push_back(p); };
        model->onPending = [this](const PendingPairing& p) { shown.push_back(p); };
    }

    // Starts a request and returns where its answer lands.
    std::shared_ptr<std::optional<bool>> ask(std::optional<PairingToken> token = kTokenA,
                                             PendingPairing p = pairing()) {
        // Shared with the callback, which may run long after this function has returned. Empty
        // means not answered yet, which the tests keep apart from an answer of false.
        auto answer = std::make_shared<std::optional<bool>>();
        model->request(std::move(p), std::move(token), [answer](bool value) { *answer = value; });
        return answer;
    }

    template <class F>
    std::string logged(F&& body) {
        return testing::loggedDuring(std::forward<F>(body));
    }

    testing::TempHome home;
    testing::ManualScheduler main;
    std::shared_ptr<PairingPromptModel> model = PairingPromptModel::make(main);
    std::shared_ptr<ScriptedAuthenticator> authenticator = std::make_shared<ScriptedAuthenticator>();
    std::vector<PendingPairing> accepted, shown;
};

TEST_F(PairingPrompt, AcceptanceWithOwnerAuthenticationFollowsTheAttemptToItsEnd) {
    auto answer = ask();
    EXPECT_EQ(model->phase(), Phase::awaitingConfirmation);
    ASSERT_EQ(shown.size(), 1u);

    model->answer(true);
    EXPECT_EQ(model->phase(), Phase::authenticating);
    ASSERT_EQ(authenticator->reasons.size(), 1u);
    EXPECT_EQ(authenticator->reasons[0], "Confirm that you want to trust \u201CDen TV\u201D in Velkora.");
    authenticator->answer(OwnerAuthenticationResult::granted);
    // The grant has been given but waits in the scheduler; the request is answered when drain()
    // runs it.
    EXPECT_FALSE(answer->has_value()) << "the answer reaches the model on the main actor";
    auto log = logged([&] { main.drain(); });

    EXPECT_EQ(*answer, true);
    EXPECT_NE(log.find("confirmationResolved value=true reason=userAccept+ownerAuth"), std::string::npos) << log;
    ASSERT_EQ(accepted.size(), 1u);
    EXPECT_EQ(model->phase(), Phase::waitingForPeer);
    // A token that doesn't own the prompt can't move it to committing.
    model->markCommitting(kTokenB);
    EXPECT_EQ(model->phase(), Phase::waitingForPeer);
    model->markCommitting(kTokenA);
    EXPECT_EQ(model->phase(), Phase::committing);
    model->attemptEnded(kTokenA);
    EXPECT_EQ(model->phase(), Phase::none);
    // An unanswered request is the good outcome here: a refused one would already hold false.
    EXPECT_FALSE(ask(kTokenB)->has_value()) << "the ended attempt no longer owns the prompt";
}

TEST_F(PairingPrompt, NewPeerWithoutAuthenticationIsRefused) {
    struct Case {
        const char* name;
        bool installed;
        std::optional<OwnerAuthenticationResult> result;
        PairingError error;
    };
    for (const auto& c : {Case{"no authenticator", false, std::nullopt, PairingError::ownerAuthenticationFailed},
                          Case{"cancelled", true, OwnerAuthenticationResult::cancelled, PairingError::cancelledLocally},
                          Case{"failed", true, OwnerAuthenticationResult::failed, PairingError::ownerAuthenticationFailed}}) {
        // A new model for each case, so neither the outcome error nor the phase of one case can
        // leak into the next.
        auto fresh = PairingPromptModel::make(main);
        if (c.installed) fresh->ownerAuthenticator = authenticator;
        int cancels = 0;
        // Counts the run, then returns true to say that the attempt was cancelled.
        fresh->setCancelHandler(kTokenA, [&] { return ++cancels, true; });
        std::optional<bool> answer;
        fresh->request(pairing(), kTokenA, [&](bool value) { answer = value; });
        fresh->answer(true);
        if (c.result) authenticator->answer(*c.result);
        // The authenticator's result is delivered here. The case without an authenticator has none
        // to deliver and must be refused all the same.
        main.drain();
        EXPECT_EQ(answer, false) << c.name;
        EXPECT_EQ(cancels, 1) << c.name;
        EXPECT_EQ(fresh->takeOutcomeError(kTokenA), c.error) << c.name;
        // Taking the error also clears it, so it is reported once.
        EXPECT_EQ(fresh->takeOutcomeError(kTokenA), std::nullopt) << c.name;
        EXPECT_EQ(fresh->phase(), Phase::none) << c.name;
    }
}

TEST_F(PairingPrompt, RePairOfTheStillPinnedKeySkipsAuthenticationUnlessTheAddressChanges) {
    PairingBytes pinned(91, 0x42);
    // The lookup reads `pinned` by reference, so the changes further down act as if the stored pin
    // had changed between requests.
    model->trustPinLookup = [&](const std::string&) { return std::optional<PairingBytes>(pinned); };
    auto same = ask(kTokenA, pairing(PairingClassification::rePairSameKey));
    auto log = logged([&] { model->answer(true); });
    EXPECT_EQ(*same, true);
    // The line break is part of the check: it rules out "userAccept+ownerAuth".
    EXPECT_NE(log.find("reason=userAccept\n"), std::string::npos) << log;
    EXPECT_TRUE(authenticator->reasons.empty());
    model->attemptEnded(kTokenA);

    // The pin changed in the meantime: authentication is asked after all.
    pinned[0] ^= 1;
    ask(kTokenA, pairing(PairingClassification::rePairSameKey));
    model->answer(true);
    EXPECT_EQ(authenticator->reasons.size(), 1u);
    // The authentication is still unanswered. Ending the attempt frees the prompt for the next
    // request.
    model->attemptEnded(kTokenA);

    // Flips the bit back, so the key matches its pin again and the changed address is the one
    // remaining reason to authenticate.
    pinned[0] ^= 1;
    auto moving = pairing(PairingClassification::rePairSameKey);
    moving.changesRemoteEndpoint = true;
    ask(kTokenA, moving);
    model->answer(true);
    ASSERT_EQ(authenticator->reasons.size(), 2u);
    EXPECT_EQ(authenticator->reasons[1],
              "Confirm that you want to update the remote address for \u201CDen TV\u201D in Velkora.");
}

TEST_F(PairingPrompt, OnlyTheOwningAttemptIsAsked) {
    auto first = ask(kTokenA);
    // Both requests are refused at once, while the first question stays open with its code
    // unchanged.
    std::string log = logged([&] {
        auto other = ask(kTokenB);
        EXPECT_EQ(*other, false);
        auto untokened = ask(std::nullopt);
        EXPECT_EQ(*untokened, false);
    });
    EXPECT_NE(log.find("reason=notOwner"), std::string::npos) << log;
    EXPECT_NE(log.find("reason=duplicateRequest"), std::string::npos) << log;
    EXPECT_FALSE(first->has_value());
    EXPECT_EQ(model->pending()->sas, "123 456");

    // Notices of another attempt change nothing for the owner.
    model->cancelProgrammatically(kTokenB);
    model->peerAborted(kTokenB);
    model->attemptEnded(kTokenB);
    EXPECT_FALSE(first->has_value());

    model->peerAborted(kTokenA);
    EXPECT_EQ(*first, false);
    model->attemptEnded(kTokenA);
    // An attempt the peer aborted is refused even while nobody owns the prompt.
    model->peerAborted(kTokenB);
    EXPECT_EQ(*ask(kTokenB), false);
    EXPECT_FALSE(ask(kTokenA)->has_value());
}

TEST_F(PairingPrompt, TheEndOfTheAttemptsConnectionWithdrawsTheQuestion) {
    auto answer = ask();
    ASSERT_EQ(model->phase(), Phase::awaitingConfirmation);
    model->connectionEnded(kTokenB);  // another attempt's connection
    EXPECT_FALSE(answer->has_value());
    // The question is resolved as declined and taken down, so the waiting attempt gets its answer
    // at once and not after the timeout.
    std::string log = logged([&] { model->connectionEnded(kTokenA); });
    EXPECT_EQ(*answer, false);
    EXPECT_NE(model->phase(), Phase::awaitingConfirmation);
    EXPECT_FALSE(model->pending().has_value());
    EXPECT_NE(log.find("pairDebug: pairing connection ended \u2014 prompt withdrawn"), std::string::npos) << log;
    // "Codes Match" afterwards starts nothing.
    model->answer(true);
    EXPECT_TRUE(authenticator->reasons.empty());
    EXPECT_TRUE(accepted.empty());
}

TEST_F(PairingPrompt, SixtySecondsWithoutAnAnswerEndAsTimeout) {
    auto answer = ask();
    // One millisecond short of the limit nothing may have happened; the next step completes the
    // 60,000.
    main.advance(std::chrono::milliseconds(59'999));
    EXPECT_FALSE(answer->has_value());
    auto log = logged([&] { main.advance(std::chrono::milliseconds(1)); });
    EXPECT_EQ(*answer, false);
    EXPECT_NE(log.find("confirmationResolved value=false reason=timeout"), std::string::npos) << log;

    // A resolution before the limit cancels it.
    model->attemptEnded(kTokenA);
    auto declined = ask();
    model->answer(false);
    // Goes past the limit of the declined request. A timer still running would log a timeout for a
    // question already answered.
    log = logged([&] { main.advance(std::chrono::seconds(61)); });
    EXPECT_EQ(*declined, false);
    EXPECT_EQ(log.find("timeout"), std::string::npos) << log;
}

TEST_F(PairingPrompt, CancelDuringAuthenticationWinsAndTheLateResultIsStale) {
    auto answer = ask();
    model->answer(true);
    // A second acceptance while the authentication runs must not start another one.
    model->answer(true);
    EXPECT_EQ(authenticator->reasons.size(), 1u) << "one authentication at a time";
    // Taking the callback out lets the test deliver the result after the cancel. A moved-from
    // object may hold anything valid, so the member is cleared explicitly.
    auto stillPending = std::move(authenticator->pending);
    authenticator->pending = nullptr;
    model->answer(false);
    EXPECT_EQ(*answer, false);
    EXPECT_EQ(authenticator->cancels, 1);
    auto log = logged([&] {
        // The owner did grant it, but the attempt was already declined: the late result is logged
        // as stale and must not accept the pairing.
        stillPending(OwnerAuthenticationResult::granted);
        main.drain();
    });
    EXPECT_NE(log.find("ownerAuth result ignored (stale attempt)"), std::string::npos) << log;
    EXPECT_TRUE(accepted.empty());
    EXPECT_EQ(model->phase(), Phase::none);
}

TEST_F(PairingPrompt, CancellingWhileWaitingForThePeer) {
    bool canCancel = true;
    int runs = 0;
    // The handler's return value says whether the attempt could still be cancelled.
    model->setCancelHandler(kTokenA, [&] { return ++runs, canCancel; });
    ask();
    model->answer(true);
    authenticator->answer(OwnerAuthenticationResult::granted);
    main.drain();
    ASSERT_EQ(model->phase(), Phase::waitingForPeer);

    canCancel = false;  // the attempt committed meanwhile
    // The handler runs but returns false, so the model keeps waiting and doesn't show a cancel
    // that never took effect.
    model->cancelWaitingForPeer();
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(model->phase(), Phase::waitingForPeer);

    model->markCommitting(kTokenA);
    model->cancelWaitingForPeer();
    EXPECT_EQ(runs, 1) << "no cancel is offered once committing";

    model->attemptEnded(kTokenA);
    model->setCancelHandler(kTokenB, [&] { return ++runs, true; });
    ask(kTokenB);
    model->answer(true);
    authenticator->answer(OwnerAuthenticationResult::granted);
    main.drain();
    canCancel = true;
    model->cancelWaitingForPeer();
    // The second attempt's handler returns true, and this time the prompt closes.
    EXPECT_EQ(runs, 2);
    EXPECT_EQ(model->phase(), Phase::none);
}

TEST_F(PairingPrompt, EndingAnotherAttemptForgetsOnlyItsOwnState) {
    auto answer = ask(kTokenA);
    int otherRuns = 0;
    // This handler would return false and count its run. The true returned below, with the count
    // still zero, shows that ending B removed it.
    model->setCancelHandler(kTokenB, [&] { return ++otherRuns, false; });
    model->peerAborted(kTokenB);
    model->attemptEnded(kTokenB);
    EXPECT_FALSE(answer->has_value());
    EXPECT_EQ(model->phase(), Phase::awaitingConfirmation);
    EXPECT_TRUE(model->runCancelHandler(kTokenB)) << "an attempt without a handler counts as cancelled";
    EXPECT_EQ(otherRuns, 0);
    model->attemptEnded(kTokenA);
    EXPECT_EQ(*answer, false);
    // The abort noted for B above would otherwise have this request refused at once.
    EXPECT_FALSE(ask(kTokenB)->has_value()) << "the abort mark went with its attempt";
}

TEST_F(PairingPrompt, FinishAndRefusedGrantNotes) {
    auto answer = ask();
    // While a question is open the note is dropped: the question stays and no status appears.
    model->finish("Paired with Den TV");
    EXPECT_TRUE(model->pending().has_value());
    EXPECT_FALSE(model->status().has_value());

    // The first refused grant during a question is noted and returns true; a repeat returns false.
    EXPECT_TRUE(model->noteRefusedGrant());
    EXPECT_FALSE(model->noteRefusedGrant());
    EXPECT_TRUE(model->grantRefused());
    // Answering the question clears the note. With no question open, another refused grant isn't
    // taken up.
    model->answer(false);
    EXPECT_FALSE(model->grantRefused());
    EXPECT_FALSE(model->noteRefusedGrant());

    model->finish("Paired with Den TV");
    EXPECT_EQ(model->status(), "Paired with Den TV");
    model->attemptEnded(kTokenA);
    // A new question removes the old status and lets a refused grant be noted afresh.
    ask();
    EXPECT_FALSE(model->status().has_value());
    EXPECT_TRUE(model->noteRefusedGrant());
}

TEST_F(PairingPrompt, APromptThatGoesAwayDeclinesItsWaitingRequest) {
    auto answer = ask();
    int notified = 0;
    model->observe([&] { ++notified; });
    model->answer(true);
    EXPECT_GT(notified, 0);
    // Declining here depends on the model being destroyed, so nothing else, the running
    // authentication included, may own it through a strong reference.
    model.reset();
    EXPECT_EQ(*answer, false);
    // The result comes after the model is gone, so the callback has to cope with its absence.
    authenticator->answer(OwnerAuthenticationResult::granted);
    main.drain();
}

}  // namespace
}  // namespace velkora
