#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <sys/stat.h>

#include "support/ManualScheduler.h"
#include "support/MemoryDefaults.h"
#include "support/TempHome.h"
#include "devices/controller/SenderController.h"
#include "foundation/Paths.h"
#include "receiver/role/ReceiverController.h"
#include "shell/LoginItem.h"

namespace velkora::testing {
namespace {

std::string readAll(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(LoginItem, AutostartEntryLifecycle) {
    TempHome home;
    AutostartLoginItem item(paths::configHome() / "autostart" / "org.velkora.Velkora.desktop", std::filesystem::path("/opt/velkora/bin/velkora"));
    EXPECT_EQ(item.status(), loginItemStatus::notRegistered);
    ASSERT_TRUE(registerLoginItem(item, true));
    EXPECT_EQ(item.status(), loginItemStatus::enabled);
    const std::string written = "[Desktop Entry]\nType=Application\nName=Velkora\n"
                                "Exec=env VELKORA_LOGIN_ITEM_LAUNCH=1 \"/opt/velkora/bin/velkora\"\n"
                                "Icon=org.velkora.Velkora\nTerminal=false\nX-GNOME-Autostart-enabled=true\n";
    EXPECT_EQ(readAll(item.entryPath()), written);

    // The entry an earlier version wrote under the program's name counts as this one; writing the entry
    // or removing it takes it away.
    const auto earlier = item.entryPath().parent_path() / "velkora.desktop";
    ASSERT_TRUE(registerLoginItem(item, false));
    std::ofstream(earlier) << "[Desktop Entry]\nExec=env VELKORA_LOGIN_ITEM_LAUNCH=1 \"/opt/velkora/bin/velkora\"\n";
    EXPECT_EQ(item.status(), loginItemStatus::enabled);
    ASSERT_TRUE(registerLoginItem(item, false));
    EXPECT_FALSE(std::filesystem::exists(earlier));
    std::ofstream(earlier) << "[Desktop Entry]\nExec=env VELKORA_LOGIN_ITEM_LAUNCH=1 \"/opt/velkora/bin/velkora\"\nHidden=true\n";
    ASSERT_TRUE(registerLoginItem(item, true));
    EXPECT_FALSE(std::filesystem::exists(earlier));
    EXPECT_EQ(readAll(item.entryPath()), written);

    // The desktop's start-up settings turned the entry off: enabling writes it afresh.
    std::ofstream(item.entryPath(), std::ios::app) << "Hidden=true\n";
    EXPECT_EQ(item.status(), loginItemStatus::requiresApproval);
    ASSERT_TRUE(registerLoginItem(item, true));
    EXPECT_EQ(item.status(), loginItemStatus::enabled);

    ASSERT_TRUE(registerLoginItem(item, false));
    EXPECT_EQ(item.status(), loginItemStatus::notRegistered);
    EXPECT_FALSE(std::filesystem::exists(item.entryPath()));

    // An entry under our name that starts something else reads as unknown; turning off removes it.
    std::filesystem::create_directories(item.entryPath().parent_path());
    std::ofstream(item.entryPath()) << "[Desktop Entry]\nExec=/usr/bin/other\n";
    EXPECT_EQ(item.status(), loginItemStatus::otherProgram);
    ASSERT_TRUE(registerLoginItem(item, false));
    EXPECT_FALSE(std::filesystem::exists(item.entryPath()));
}

TEST(LoginItem, ProgramPathIsQuotedOrRefused) {
    TempHome home;
    struct Case {
        std::string program;
        std::optional<std::string> exec;
    } cases[] = {
        {"/home/a b/velkora", "env VELKORA_LOGIN_ITEM_LAUNCH=1 \"/home/a b/velkora\""},
        // Reserved characters are escaped inside the quotes, then backslashes once more for the value.
        {"/x/$HOME`id`\"q\\", "env VELKORA_LOGIN_ITEM_LAUNCH=1 \"/x/\\\\$HOME\\\\`id\\\\`\\\\\"q\\\\\\\\\""},
        {"/x/100%/velkora", "env VELKORA_LOGIN_ITEM_LAUNCH=1 \"/x/100%%/velkora\""},
        {"/x/a\nHidden=true/velkora", std::nullopt},  // a line break would add keys to the entry
        {"relative/velkora", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.program);
        AutostartLoginItem item(home / "autostart" / "velkora.desktop", std::filesystem::path(c.program));
        EXPECT_EQ(item.execLine(), c.exec);
        if (!c.exec) {
            EXPECT_EQ(item.status(), loginItemStatus::notFound);
            EXPECT_FALSE(item.registerItem());
            EXPECT_FALSE(std::filesystem::exists(item.entryPath()));
        }
    }
    AutostartLoginItem unknown(home / "autostart" / "velkora.desktop", std::nullopt);
    EXPECT_EQ(unknown.status(), loginItemStatus::notFound);
}

class FakeLoginItem final : public LoginItemService {
public:
    int status() const override { return current; }
    Status registerItem() override {
        calls.push_back("register");
        if (failWith) return failure(*failWith);
        current = loginItemStatus::enabled;
        return {};
    }
    Status unregisterItem() override {
        calls.push_back("unregister");
        current = loginItemStatus::notRegistered;
        return {};
    }
    int current = loginItemStatus::notRegistered;
    std::optional<std::string> failWith;
    std::vector<std::string> calls;
};

TEST(LoginItem, RegistrationCallsThePlatformOnlyWhenNeeded) {
    struct Case {
        int status;
        bool enable;
        std::vector<std::string> calls;
    } cases[] = {
        {loginItemStatus::enabled, true, {}},
        {loginItemStatus::notRegistered, false, {}},
        {loginItemStatus::notRegistered, true, {"register"}},
        {loginItemStatus::requiresApproval, true, {"register"}},
        {loginItemStatus::requiresApproval, false, {"unregister"}},
        {loginItemStatus::notFound, false, {"unregister"}},
        {loginItemStatus::enabled, false, {"unregister"}},
    };
    for (const auto& c : cases) {
        FakeLoginItem item;
        item.current = c.status;
        EXPECT_TRUE(registerLoginItem(item, c.enable));
        EXPECT_EQ(item.calls, c.calls) << "status " << c.status << " enable " << c.enable;
    }
}

TEST(LoginItem, StatusNotes) {
    EXPECT_EQ(startAtLoginStatusNote(0), std::nullopt);
    EXPECT_EQ(startAtLoginStatusNote(1), std::nullopt);
    EXPECT_EQ(startAtLoginStatusNote(2),
              "Approve Velkora in your desktop's startup applications settings to finish enabling Start at Login.");
    EXPECT_EQ(startAtLoginStatusNote(3), "Start at Login is unavailable for this build.");
    EXPECT_EQ(startAtLoginStatusNote(7), "Start at Login status is unknown.");
}

class NoHost final : public ApplicationHost {
public:
    void setActivationPolicy(ActivationPolicy) override {}
    void updateMenuBarPresence(AppPresentation) override {}
    void showSettingsWindow() override {}
    void activateIgnoringOtherApps() override {}
    int runModalAlert(const ModalAlert&) override { return 0; }
    void watchReadable(int, std::function<void()>) override {}
    void quitEventLoop() override {}
    void exitProcess(int) override {}
};

TEST(LoginItem, SettingsToggleShowsNotesAndFailures) {
    TempHome home;
    ManualScheduler main;
    MemoryDefaults defaults;
    NoHost host;
    ReceiverController receiver(main, std::make_unique<ReceiverOwnershipLock>());
    auto item = std::make_shared<FakeLoginItem>();
    item->current = loginItemStatus::requiresApproval;
    SenderController::Services services;
    services.loginItem = item;
    SenderController controller(defaults, host, receiver, main, services);
    EXPECT_FALSE(controller.startAtLoginEnabled());
    EXPECT_EQ(controller.startAtLoginStatusMessage(), startAtLoginStatusNote(2));

    controller.setStartAtLogin(true);
    EXPECT_TRUE(controller.startAtLoginEnabled());
    EXPECT_EQ(controller.startAtLoginStatusMessage(), std::nullopt);

    controller.setStartAtLogin(false);
    item->failWith = "the autostart folder is read-only";
    controller.setStartAtLogin(true);
    EXPECT_FALSE(controller.startAtLoginEnabled());
    EXPECT_EQ(controller.startAtLoginStatusMessage(), "Couldn't update Start at Login: the autostart folder is read-only");
    EXPECT_EQ(item->calls, (std::vector<std::string>{"register", "unregister", "register"}));
}

TEST(LoginItem, LaunchMarkerIsReadOnceAndNotPassedOn) {
    struct Case {
        const char* value;
        bool marked;
    } cases[] = {{"1", true}, {"0", false}, {nullptr, false}};
    for (const auto& c : cases) {
        if (c.value) setenv(kLoginItemLaunchVariable, c.value, 1);
        else unsetenv(kLoginItemLaunchVariable);
        EXPECT_EQ(takeLoginItemLaunchMarker(), c.marked);
        EXPECT_EQ(getenv(kLoginItemLaunchVariable), nullptr);
        EXPECT_FALSE(takeLoginItemLaunchMarker());
    }
}

}  // namespace
}  // namespace velkora::testing
