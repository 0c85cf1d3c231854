// Showing the log files: the file manager service on a private session bus gets the files as URIs; without
// that service the folder goes to xdg-open as one argument, whatever characters its name holds.
#include <QCoreApplication>
#include <QDBusConnection>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <thread>

#include "support/BusObjectServer.h"
#include "support/PrivateBus.h"
#include "support/QtTestApplication.h"
#include "support/TempHome.h"
#include "views/qt/FileManagerReveal.h"

namespace velkora::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

struct ShownItems {
    std::mutex lock;
    std::vector<std::string> uris;
    bool called = false;
};

// Reads must follow the signature "ass": the string array first, then the startup string. sd-bus
// hands the array and its strings to the caller, so each string is freed once copied and the array
// after them. called is set last under the same lock, so whoever sees it true also sees the full
// list.
int answerShowItems(sd_bus_message* message, void* userdata, sd_bus_error*) {
    auto* shown = static_cast<ShownItems*>(userdata);
    char** uris = nullptr;
    const char* startup = nullptr;
    if (sd_bus_message_read_strv(message, &uris) < 0 || sd_bus_message_read(message, "s", &startup) < 0) return -EINVAL;
    std::lock_guard guard(shown->lock);
    for (char** uri = uris; uri && *uri; ++uri) {
        shown->uris.emplace_back(*uri);
        free(*uri);
    }
    free(uris);
    shown->called = true;
    return sd_bus_reply_method_return(message, "");
}

const sd_bus_vtable kStandInFileManager[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_METHOD("ShowItems", "ass", "", answerShowItems, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_VTABLE_END,
};

class FileManagerRevealTest : public ::testing::Test {
protected:
    void SetUp() override {
        application();
        // An xdg-open that writes down its arguments, one a line, first on the search path.
        const fs::path tools = home.path() / "tools";
        fs::create_directories(tools);
        // The quoted "$@" keeps an argument with spaces on one line, so the line count equals the
        // argument count. The temporary stream closes at the end of this statement, so the script
        // is complete before anything runs it.
        std::ofstream(tools / "xdg-open") << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" << opened.string() << "'\n";
        fs::permissions(tools / "xdg-open", fs::perms::owner_all);
        savedPath_ = std::getenv("PATH") ? std::getenv("PATH") : "";
        setenv("PATH", (tools.string() + ":" + savedPath_).c_str(), 1);
    }
    void TearDown() override { setenv("PATH", savedPath_.c_str(), 1); }

    // Runs the loop until `done` or 10 seconds.
    template <typename Done>
    bool spinUntil(Done done) {
        for (auto until = std::chrono::steady_clock::now() + 10s; std::chrono::steady_clock::now() < until;) {
            if (done()) return true;
            QCoreApplication::processEvents();
            std::this_thread::sleep_for(10ms);
        }
        // One last look, for a condition that came true during the final sleep.
        return done();
    }
    // A file not yet written gives an empty list, which the caller can poll on.
    std::vector<std::string> openedArguments() {
        std::ifstream in(opened);
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }

    TempHome home;
    // Built from home, which must therefore stay declared above it.
    fs::path opened = home.path() / "opened.txt";
    std::string savedPath_;
};

TEST_F(FileManagerRevealTest, TheFileManagerServiceIsAskedToShowTheFiles) {
    PrivateBus bus(home.path() / "bus");
    ASSERT_TRUE(bus.up());
    // Declared before the server that holds its address, so it is destroyed after it.
    ShownItems shown;
    BusObjectServer fileManager(bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                                "org.freedesktop.FileManager1", kStandInFileManager, &shown);
    QDBusConnection connection = QDBusConnection::connectToBus(QString::fromStdString(bus.address()), "reveal-with-manager");
    ASSERT_TRUE(connection.isConnected());
    const fs::path logs = home.path() / "state" / "Velkora";
    // The space in the second name must arrive as %20.
    revealInFileManager({logs / "velkora.log", logs / "velkora old.log"}, logs, connection);
    ASSERT_TRUE(spinUntil([&] {
        std::lock_guard guard(shown.lock);
        return shown.called;
    }));
    {
        std::lock_guard guard(shown.lock);
        EXPECT_EQ(shown.uris, (std::vector<std::string>{"file://" + (logs / "velkora.log").string(),
                                                        "file://" + (logs / "velkora%20old.log").string()}));
    }
    // A stray xdg-open would need a moment to write its file; checking at once could miss it.
    std::this_thread::sleep_for(200ms);
    EXPECT_FALSE(fs::exists(opened)) << "the folder is not opened as well";
    QDBusConnection::disconnectFromBus("reveal-with-manager");
}

TEST_F(FileManagerRevealTest, WithoutAFileManagerServiceTheFolderGoesToXdgOpenAsOneArgument) {
    PrivateBus bus(home.path() / "bus");
    ASSERT_TRUE(bus.up());
    QDBusConnection connection = QDBusConnection::connectToBus(QString::fromStdString(bus.address()), "reveal-without-manager");
    ASSERT_TRUE(connection.isConnected());
    // Split at its spaces, this name would give four lines, ending in "touch", "pwned" and
    // "$(id)"; passed whole it gives one.
    const fs::path logs = home.path() / "Logs; touch pwned $(id)";
    revealInFileManager({logs / "velkora.log"}, logs, connection);
    // The shell creates the file before printf fills it, so the wait is for content, not for
    // existence.
    ASSERT_TRUE(spinUntil([&] { return !openedArguments().empty(); }));
    EXPECT_EQ(openedArguments(), std::vector<std::string>{logs.string()});
    EXPECT_FALSE(fs::exists(home.path() / "pwned"));
    QDBusConnection::disconnectFromBus("reveal-without-manager");
}

}  // namespace
}  // namespace velkora::testing
