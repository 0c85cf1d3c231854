/*
 * Raises the mirror-unavailable offer on a real ReceiverController and checks the alert built from
 * it: its title, its buttons and whom they reach. A recording session, handed out by the
 * controller's session factory, writes each answer into a list owned by the test. The same buttons
 * are pressed before and after the receiver starts, so the list shows when an answer gets through.
 */
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "receiver/role/ReceiverController.h"
#include "settings/receiver/MirrorUnavailableOffer.h"
#include "support/ManualScheduler.h"
#include "support/TempHome.h"

namespace velkora::testing {
namespace {

class AnsweringReceiverSession final : public ReceiverSession {
public:
    explicit AnsweringReceiverSession(std::vector<std::string>& answers) : answers(answers) {}
    // Reports the end before returning, so stopping the receiver has no session work left to wait
    // for.
    void stop(std::function<void()> finished) override { finished(); }
    void useExtendInstead() override { answers.push_back("extend"); }
    void waitForMirrorDisplay() override { answers.push_back("wait"); }
    void userDisconnect() override { answers.push_back("disconnect"); }
    // Held by reference: the list belongs to the test body and must outlive the session.
    std::vector<std::string>& answers;
};

TEST(MirrorUnavailableOffer, ShownWhileOfferedAndItsButtonsAnswerTheReceiver) {
    TempHome home;
    std::filesystem::create_directories(home / "data");
    // create_directories leaves the mode to the umask, so owner-only access is set explicitly.
    chmod((home / "data").c_str(), 0700);
    ManualScheduler main;
    ReceiverController receiver(main, std::make_unique<ReceiverOwnershipLock>());
    std::vector<std::string> answers;
    receiver.setSessionFactory([&] { return std::make_shared<AnsweringReceiverSession>(answers); });

    EXPECT_FALSE(mirrorUnavailableOfferAlert(receiver));
    receiver.setMirrorUnavailableOffer(true);
    auto alert = mirrorUnavailableOfferAlert(receiver);
    // Ends the test here when there is no alert, since the lines below dereference it.
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->title, "Mirror isn't available yet");
    std::vector<std::string> titles;
    for (const auto& button : alert->buttons) titles.push_back(button.title);
    EXPECT_EQ(titles, (std::vector<std::string>{"Use Extend", "Wait", "Disconnect"}));
    EXPECT_EQ(alert->buttons[1].role, SettingsAlert::Button::Role::cancel);
    EXPECT_EQ(alert->buttons[2].role, SettingsAlert::Button::Role::destructive);

    // Without a running receiver the buttons reach nothing.
    for (const auto& button : alert->buttons) button.press();
    EXPECT_TRUE(answers.empty());

    receiver.start();
    ASSERT_TRUE(receiver.receiver());
    // This is the alert built before the start, so its buttons must look up the running session
    // when pressed, not when the alert was made.
    for (const auto& button : alert->buttons) button.press();
    EXPECT_EQ(answers, (std::vector<std::string>{"extend", "wait", "disconnect"}));
    EXPECT_TRUE(mirrorUnavailableOfferAlert(receiver)) << "the offer stands until the receiver clears it";
    receiver.setMirrorUnavailableOffer(false);
    EXPECT_FALSE(mirrorUnavailableOfferAlert(receiver));
    receiver.stop([] {});
}

}  // namespace
}  // namespace velkora::testing
