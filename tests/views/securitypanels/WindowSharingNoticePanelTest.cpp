// The panel beside the desktop's window chooser: it names each device the chooser asks for, as plain
// text, holds the devices' input while any is asked, and goes with the last answer, whichever thread told.
#include <gtest/gtest.h>

#include <QLabel>
#include <thread>

#include "input/ArmedGrants.h"
#include "support/ManualScheduler.h"
#include "support/QtTestApplication.h"
#include "views/panels/WindowSharingNoticePanel.h"

namespace velkora {
namespace {

class WindowSharingNotice : public ::testing::Test {
public:
    WindowSharingNotice() { testing::application(); }

    QString heading() { return panel_.window()->findChild<QLabel*>("heading")->text(); }

    testing::ManualScheduler main_;
    ArmedGrants grants_;
    WindowSharingNoticePanel panel_{main_, grants_};
};

TEST_F(WindowSharingNotice, NamesEachAskingDeviceAndHoldsTheDevicesInputUntilTheLastAnswer) {
    auto asked = panel_.ownerAsked();
    // Told from a listing's thread: nothing shows before the main actor runs.
    std::thread([&] { asked("device-A", "Alice's <b>tablet</b>", true); }).join();
    EXPECT_EQ(panel_.window(), nullptr);
    main_.drain();
    ASSERT_NE(panel_.window(), nullptr);
    EXPECT_TRUE(panel_.window()->isVisible());
    EXPECT_EQ(panel_.window()->windowTitle(), "Window Sharing");
    EXPECT_EQ(heading(), "Alice's <b>tablet</b> asks to see windows of this computer.");
    EXPECT_EQ(panel_.window()->findChild<QLabel*>("heading")->textFormat(), Qt::PlainText);
    EXPECT_TRUE(grants_.holdingDeviceInput());
    EXPECT_FALSE(grants_.anyArmed()) << "the panel grants nothing itself";

    asked("device-B", "Bob's phone", true);
    main_.drain();
    EXPECT_EQ(heading(), "Alice's <b>tablet</b> asks to see windows of this computer.\n"
                         "Bob's phone asks to see windows of this computer.");
    asked("device-A", "Alice's <b>tablet</b>", false);
    main_.drain();
    ASSERT_NE(panel_.window(), nullptr);
    EXPECT_EQ(heading(), "Bob's phone asks to see windows of this computer.");
    // An answer for a device not asked changes nothing.
    asked("device-C", "Carol's laptop", false);
    main_.drain();
    ASSERT_NE(panel_.window(), nullptr);

    asked("device-B", "Bob's phone", false);
    main_.drain();
    EXPECT_EQ(panel_.window(), nullptr);
    EXPECT_TRUE(grants_.anyShown() == false);
}

TEST_F(WindowSharingNotice, WhatIsToldAfterThePanelIsGoneIsDropped) {
    auto asked = [&] {
        WindowSharingNoticePanel gone(main_, grants_);
        return gone.ownerAsked();
    }();
    asked("device-A", "Alice's tablet", true);
    main_.drain();
    EXPECT_FALSE(grants_.anyShown());
}

}  // namespace
}  // namespace velkora
