#pragma once
// The caret tests' desktop: the accessibility bus launcher on a private session bus, and the test program
// with a plain text field (focused, caret at the end of its text) and a password field on an X server,
// its widgets published over that bus. `focusPassword` moves the focus to the password field. The launcher
// is asked to stop with its accessibility bus at the end.
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

#include "platform/displays/ScreenGeometry.h"
#include "support/ChildProcess.h"
#include "support/PrivateBus.h"

namespace velkora::testing {

class AccessibleTextFields {
public:
    // `program`: the test program's file; `folder`: a private folder for the runtime files.
    AccessibleTextFields(const std::string& program, const std::filesystem::path& folder, const std::string& display,
                         const PrivateBus& bus, std::map<std::string, std::string> environment) {
        using namespace std::chrono_literals;
        environment["DISPLAY"] = display;
        environment["DBUS_SESSION_BUS_ADDRESS"] = bus.address();
        environment["XDG_RUNTIME_DIR"] = (folder / "runtime").string();
        std::filesystem::create_directories(folder / "runtime");
        std::filesystem::permissions(folder / "runtime", std::filesystem::perms::owner_all);
        launcher_ = std::make_unique<ChildProcess>(
            std::vector<std::string>{"/usr/libexec/at-spi-bus-launcher", "--launch-immediately"}, environment, false);
        environment["QT_LINUX_ACCESSIBILITY_ALWAYS_ON"] = "1";
        environment["QT_QPA_PLATFORM"] = "xcb";
        fields_ = std::make_unique<ChildProcess>(std::vector<std::string>{program}, environment);
        if (!fields_->waitForOutput("\n", 30s)) return;
        std::istringstream shown(fields_->output());
        std::string word;
        shown >> word >> plain.x >> plain.y >> plain.width >> plain.height;
        shown_ = word == "plain";
    }
    ~AccessibleTextFields() {
        using namespace std::chrono_literals;
        fields_.reset();
        // On SIGTERM the launcher takes its accessibility bus down with it.
        if (launcher_->signal(SIGTERM)) std::this_thread::sleep_for(200ms);
    }

    // Whether the window is up with the plain field focused.
    bool shown() const { return shown_; }
    bool focusPassword() {
        using namespace std::chrono_literals;
        return fields_->signal(SIGUSR1) && fields_->waitForOutput("password", 10s);
    }

    ScreenRect plain;  // the plain field, in screen pixels

private:
    std::unique_ptr<ChildProcess> launcher_;
    std::unique_ptr<ChildProcess> fields_;
    bool shown_ = false;
};

}  // namespace velkora::testing
