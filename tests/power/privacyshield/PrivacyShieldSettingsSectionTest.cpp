// The shield's settings section over a real shield: turning a kind on and off with and without covers up,
// the owner check that turning off asks for while covered, the refusal of a Turn Off click that is not
// this computer's own, and the relock time applied at once.
#include <gtest/gtest.h>

#include "ShieldFixture.h"
#include "power/PrivacyShieldSettingsSection.h"
#include "support/LogWatch.h"

namespace velkora::testing {
namespace {

// Adds the settings section to the shield fixture. Both work on the same `defaults` and the same
// shield, so a test can act through the section and look at the recorded windows.
class ShieldSection : public Shield {
protected:
    PrivacyShieldSettingsSection& section() {
        // Made at first use, so a test can store settings or connect devices before the section
        // exists.
        if (!section_) section_ = std::make_unique<PrivacyShieldSettingsSection>(defaults, shield());
        return *section_;
    }
    // Belongs to the derived class, so it is destroyed before the fixture's shield that it was
    // given.
    std::unique_ptr<PrivacyShieldSettingsSection> section_;
};

TEST_F(ShieldSection, WithNothingCoveredTurningOffNeedsOnlyTheConfirmation) {
    defaults.setBool("privacyShield.local", true);
    // The first argument picks the kind, true for remote and false for local; the second is
    // whether it is to be on.
    section().setEnabled(false, false);
    EXPECT_TRUE(defaults.boolean("privacyShield.local", false)) << "nothing stored before the confirmation";
    // The optional holds the kind being turned off, so a contained false means local, while an
    // empty optional means that no confirmation is open.
    ASSERT_EQ(section().confirmingOff(), std::optional<bool>(false));
    EXPECT_EQ(section().confirmationTitle(), "Turn off the Privacy Shield for local connections?");
    EXPECT_EQ(section().confirmationMessage(), "Your computer's screens will show what those devices do.");
    section().confirmTurnOff(InputOrigin::thisComputer);
    // The fallback is the opposite of the expected value here and in the check before the
    // confirmation, so a key that was missing from the store would fail both.
    EXPECT_FALSE(defaults.boolean("privacyShield.local", true));
    EXPECT_FALSE(section().confirmingOff());
    EXPECT_TRUE(authenticator->reasons.empty()) << "no owner check";
}

TEST_F(ShieldSection, ATurnOffClickThatIsNotThisComputersOwnIsRefused) {
    // The uncovered round has to come first: both rounds share one shield, and the device
    // connected in the second stays connected.
    for (bool covered : {false, true}) {
        SCOPED_TRACE(covered ? "covered" : "not covered");
        if (covered) shield().handleDeviceConnected("tablet", true);
        section().setEnabled(true, false);
        // Made after the setup, so the count covers the refused click alone.
        LogWatch log;
        section().confirmTurnOff(InputOrigin::injected);
        EXPECT_EQ(log.count("privacy shield: ignored a Turn Off click that didn't come from this computer's own input"), 1u);
        EXPECT_TRUE(section().remoteOn());
        EXPECT_TRUE(authenticator->reasons.empty());
        EXPECT_EQ(shield().showing(), covered);
        section().cancelTurnOff();
        EXPECT_FALSE(section().confirmingOff());
        EXPECT_TRUE(section().remoteOn()) << "cancelled: still on";
    }
}

TEST_F(ShieldSection, WhileCoveredTurningOffWaitsForTheOwnerAtThisComputer) {
    shield().handleDeviceConnected("tablet", true);
    section().setEnabled(true, false);
    EXPECT_EQ(section().confirmationMessage(),
              "If that turns the cover off now, your computer asks for its login password, at this computer.");
    section().confirmTurnOff(InputOrigin::thisComputer);
    EXPECT_FALSE(section().confirmingOff()) << "the confirmation goes at once";
    // One reason means one owner check was started. Until it is answered the setting is undecided,
    // and the answer below settles it.
    ASSERT_EQ(authenticator->reasons.size(), 1u);
    authenticator->answer(OwnerAuthenticationResult::failed);
    main.drain();
    EXPECT_TRUE(section().remoteOn());
    EXPECT_EQ(section().failureCaption(), "Not turned off: the owner wasn't confirmed at this computer.");
    EXPECT_EQ(host.shown.size(), 2u);

    // The second try runs the whole way again, from confirmation to owner check, and its success
    // also clears the caption that the failure left.
    section().setEnabled(true, false);
    section().confirmTurnOff(InputOrigin::thisComputer);
    authenticator->answer(OwnerAuthenticationResult::granted);
    main.drain();
    EXPECT_FALSE(section().remoteOn());
    EXPECT_EQ(section().failureCaption(), "");
    EXPECT_TRUE(host.shown.empty()) << "the screens show at once";
}

TEST_F(ShieldSection, AConfirmedTurnOffAlsoEndsAHeldShield) {
    // A covered device left: the shield is held with no device at all.
    shield().handleDeviceConnected("tablet", true);
    // The argument lists the devices that are still connected, not the one that left; an empty
    // list means none remain.
    shield().handleDeviceGone({});
    ASSERT_TRUE(shield().held());
    section().setEnabled(true, false);
    section().confirmTurnOff(InputOrigin::thisComputer);
    authenticator->answer(OwnerAuthenticationResult::granted);
    main.drain();
    EXPECT_FALSE(shield().held());
    EXPECT_TRUE(host.shown.empty());
}

TEST_F(ShieldSection, TurningAKindOnWhileCoveredAddsItToTheCoverAtOnce) {
    shield().handleDeviceConnected("tablet", true);
    shield().handleDeviceConnected("laptop", false);
    // The latch holds the remote kind first and the local kind second. The remote tablet set the
    // first; the laptop is connected too, but local sessions aren't covered until the setting is
    // turned on below.
    ASSERT_EQ(shield().latch(), (PrivacyShield::Latch{true, false}));
    section().setEnabled(false, true);
    EXPECT_EQ(shield().latch(), (PrivacyShield::Latch{true, true}));
    // The remote device leaves: the local one is covered for now.
    shield().handleDeviceGone({"laptop"});
    // The remote setting goes off with the owner's consent, yet both monitors stay covered because
    // the laptop's local session now needs the covers by itself.
    section().setEnabled(true, false);
    section().confirmTurnOff(InputOrigin::thisComputer);
    authenticator->answer(OwnerAuthenticationResult::granted);
    main.drain();
    EXPECT_EQ(host.shown.size(), 2u) << "local sessions are still covered";
}

TEST_F(ShieldSection, WithBothKindsOffThePickerIsDisabled) {
    EXPECT_TRUE(section().relockEnabled());
    EXPECT_EQ(section().relockMinutes(), 5);
    // Remote starts on when nothing is stored, so it takes this round trip to reach the state with
    // both kinds off.
    for (bool remote : {true, false}) {
        section().setEnabled(remote, false);
        section().confirmTurnOff(InputOrigin::thisComputer);
    }
    EXPECT_FALSE(section().relockEnabled());
    EXPECT_EQ(PrivacyShieldSettingsSection::relockChoiceText(15), "15 min without use at this computer");
}

TEST_F(ShieldSection, ANewRelockTimeAppliesAtOnce) {
    defaults.setInteger("privacyShield.relockMinutes", 30);
    revealWithOwner();
    main.advance(2min);
    EXPECT_TRUE(host.shown.empty());
    // Two minutes have passed since the reveal, well within the stored 30. Lowering the limit to 1
    // must judge the time already gone, not start a new count.
    section().setRelockMinutes(1);
    EXPECT_EQ(host.shown.size(), 2u) << "two minutes without input is past the new time";
    EXPECT_EQ(section().relockMinutes(), 1);
}

TEST_F(ShieldSection, WithoutFingerprintsTheStoredChoiceIsKeptAsItIs) {
    defaults.setBool("privacyShield.touchID", false);
    EXPECT_FALSE(section().hasTouchID());
    section().setEnabled(false, true);
    section().setRelockMinutes(15);
    // Compares the stored value itself, with no fallback to stand in for a key that the other two
    // changes might have dropped.
    EXPECT_EQ(defaults.value("privacyShield.touchID"), nlohmann::json(false));
}

}  // namespace
}  // namespace velkora::testing
