#pragma once
// A desktop's accessibility: a private session bus on which the accessibility bus launcher runs, with the
// accessibility registry up. Programs (or this process's own toolkit) given the session bus and asked to
// keep accessibility on publish their widgets there, as they do while a screen reader runs. One for the
// test binary: the accessibility library joins one bus per process.
#include <signal.h>
#include <stdlib.h>

#include <systemd/sd-bus.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "support/ChildProcess.h"
#include "support/PrivateBus.h"
#include "support/TestXServer.h"

namespace velkora::testing {

// The session bus with the accessibility bus launcher; made on first use, stopped at the end of the run.
class AccessibilityDesktop {
public:
    static AccessibilityDesktop& shared() {
        static AccessibilityDesktop desktop;
        return desktop;
    }
    const PrivateBus& bus() const { return *bus_; }
    // The accessibility bus's address, or empty when the launcher did not come up.
    const std::string& address() const { return address_; }
    // What a program started for a test needs in its environment to be read here, as a screen reader
    // reads it.
    std::map<std::string, std::string> programEnvironment() const {
        return {{"DBUS_SESSION_BUS_ADDRESS", bus().address()}, {"QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1"}};
    }

    ~AccessibilityDesktop() {
        // On SIGTERM the launcher takes its accessibility bus down with it.
        if (launcher_ && launcher_->signal(SIGTERM)) launcher_->waitForExit(std::chrono::seconds(5));
        launcher_.reset();
        bus_.reset();
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }

private:
    AccessibilityDesktop() {
        std::string pattern = (std::filesystem::temp_directory_path() / "velkora-a11y-XXXXXX").string();
        if (!mkdtemp(pattern.data())) return;
        folder_ = pattern;
        bus_ = std::make_unique<PrivateBus>(folder_ / "bus");
        std::filesystem::create_directories(folder_ / "runtime");
        std::filesystem::permissions(folder_ / "runtime", std::filesystem::perms::owner_all);
        // The registry the launcher's bus starts wants an X display: one of its own, since every program of
        // the run has another.
        if (display_.display().empty()) return;
        launcher_ = std::make_unique<ChildProcess>(
            std::vector<std::string>{"/usr/libexec/at-spi-bus-launcher", "--launch-immediately"},
            std::map<std::string, std::string>{{"DBUS_SESSION_BUS_ADDRESS", bus_->address()},
                                               {"XDG_RUNTIME_DIR", (folder_ / "runtime").string()},
                                               {"DISPLAY", display_.display()}},
            false);
        sd_bus* client = bus_->connect();
        if (!client) return;
        // The launcher's name appears once it serves; its answer is the bus it launched.
        for (int attempt = 0; attempt < 200 && address_.empty(); ++attempt) {
            sd_bus_message* reply = nullptr;
            sd_bus_error error = SD_BUS_ERROR_NULL;
            if (sd_bus_call_method(client, "org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress", &error, &reply, "") >= 0) {
                const char* text = nullptr;
                if (sd_bus_message_read(reply, "s", &text) >= 0 && text) address_ = text;
            } else {
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
            sd_bus_error_free(&error);
            sd_bus_message_unref(reply);
        }
        sd_bus_flush_close_unref(client);
        if (!address_.empty() && !registryAnswers()) address_.clear();
    }

    // Starts the accessibility registry on the accessibility bus and waits until it answers: a program's
    // registration that comes while the registry is still starting is lost.
    bool registryAnswers() const {
        sd_bus* a11y = nullptr;
        sd_bus_new(&a11y);
        sd_bus_set_address(a11y, address_.c_str());
        sd_bus_set_bus_client(a11y, 1);
        bool answered = false;
        if (sd_bus_start(a11y) >= 0) {
            for (int attempt = 0; attempt < 200 && !answered; ++attempt) {
                sd_bus_error error = SD_BUS_ERROR_NULL;
                sd_bus_message* reply = nullptr;
                answered = sd_bus_call_method(a11y, "org.a11y.atspi.Registry", "/org/a11y/atspi/accessible/root",
                                              "org.a11y.atspi.Accessible", "GetChildren", &error, &reply, "") >= 0;
                sd_bus_error_free(&error);
                sd_bus_message_unref(reply);
                if (!answered) std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
        }
        sd_bus_flush_close_unref(a11y);
        return answered;
    }

    std::filesystem::path folder_;
    TestXServer display_ = TestXServer::xvfb(320, 240);
    std::unique_ptr<PrivateBus> bus_;
    std::unique_ptr<ChildProcess> launcher_;
    std::string address_;
};

}  // namespace velkora::testing
