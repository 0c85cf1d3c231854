#pragma once
// A GNOME Wayland desktop without a screen, for tests: a private session bus, a private runtime folder,
// PipeWire with its session manager, and `mutter --headless --wayland --no-x11 --virtual-monitor WxH` on
// them (software rendering). Its screen-cast, remote-desktop and display-config services are on the
// private bus; Wayland clients find it through `environment()`. With Xwayland, the compositor serves X
// clients too, on the X display `x11Display()` names. Stopped with the object; `kill` and
// `restart` take the compositor away and bring it back while the rest stays.
#include <signal.h>
#include <systemd/sd-bus.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "support/ChildProcess.h"
#include "support/PrivateBus.h"
#include "support/PrivatePipeWire.h"

namespace velkora::testing {

class HeadlessMutter {
public:
    enum class X11 { none, xwayland };
    HeadlessMutter(const std::filesystem::path& folder, int width = 1920, int height = 1080, X11 x11 = X11::none)
        : folder_(folder), size_(std::to_string(width) + "x" + std::to_string(height)), x11_(x11), bus_(folder / "bus"),
          pipewire_(folder / "runtime", bus_) {
        start();
    }
    ~HeadlessMutter() { kill(); }
    HeadlessMutter(const HeadlessMutter&) = delete;
    HeadlessMutter& operator=(const HeadlessMutter&) = delete;

    // True once the compositor's services are on the bus and its Wayland socket takes clients.
    bool up() const { return up_; }
    const PrivateBus& bus() const { return bus_; }
    const PrivatePipeWire& pipewire() const { return pipewire_; }
    std::filesystem::path waylandSocket() const { return folder_ / "runtime" / "wayland-0"; }
    // The X display of its Xwayland (":N") and the file with the key its X clients show; empty without one.
    std::string x11Display() const { return x11Written(0); }
    std::string x11Authority() const { return x11Written(1); }

    // What a program needs to be a client of this desktop, and nothing of an X display.
    std::map<std::string, std::string> environment() const {
        return {{"DBUS_SESSION_BUS_ADDRESS", bus_.address()},
                {"PIPEWIRE_RUNTIME_DIR", pipewire_.runtime().string()},
                {"WAYLAND_DISPLAY", waylandSocket().string()},
                {"XDG_SESSION_TYPE", "wayland"},
                {"XDG_CURRENT_DESKTOP", "GNOME"}};
    }

    // Ends the compositor at once, as a crash would.
    void kill() {
        up_ = false;
        if (mutter_) {
            mutter_->signal(SIGKILL);
            mutter_->waitForExit(std::chrono::seconds(5));
            mutter_.reset();
        }
    }
    bool restart() {
        kill();
        std::filesystem::remove(waylandSocket());
        std::filesystem::remove(folder_ / "runtime" / "wayland-0.lock");
        start();
        return up_;
    }

private:
    void start() {
        using namespace std::chrono_literals;
        auto env = pipewire_.environment();
        env["XDG_SESSION_TYPE"] = "wayland";
        env["DISPLAY"] = "";
        env["WAYLAND_DISPLAY"] = "";
        // Settings of its own, without animations: a window shows its final picture at once, and the
        // screen stands still once the test's client has drawn.
        std::filesystem::create_directories(folder_ / "config" / "glib-2.0" / "settings");
        std::ofstream(folder_ / "config" / "glib-2.0" / "settings" / "keyfile")
            << "[org/gnome/desktop/interface]\nenable-animations=false\n";
        env["GSETTINGS_BACKEND"] = "keyfile";
        env["XDG_CONFIG_HOME"] = (folder_ / "config").string();
        std::vector<std::string> command{"/usr/bin/mutter", "--headless", "--wayland", "--virtual-monitor", size_};
        if (x11_ == X11::none) command.insert(command.begin() + 3, "--no-x11");
        // With Xwayland: the command the compositor runs in its session writes down the X display it was
        // given, and stays until the compositor is gone (the compositor ends with its command).
        const std::filesystem::path written = folder_ / "x11-display";
        std::filesystem::remove(written);
        if (x11_ == X11::xwayland)
            command.insert(command.end(), {"--", "/bin/sh", "-c",
                                           "echo \"$DISPLAY $XAUTHORITY\" > '" + written.string() +
                                               "'; while kill -0 $PPID 2>/dev/null; do sleep 1; done"});
        mutter_ = std::make_unique<ChildProcess>(command, env, false);
        for (auto until = std::chrono::steady_clock::now() + 30s; std::chrono::steady_clock::now() < until;) {
            if (std::filesystem::exists(waylandSocket()) && nameOwned("org.gnome.Mutter.ScreenCast") &&
                nameOwned("org.gnome.Mutter.DisplayConfig") && (x11_ == X11::none || !x11Display().empty())) {
                up_ = true;
                return;
            }
            std::this_thread::sleep_for(50ms);
        }
    }

    std::string x11Written(size_t word) const {
        std::ifstream in(folder_ / "x11-display");
        std::vector<std::string> words;
        for (std::string found; in >> found;) words.push_back(found);
        return word < words.size() ? words[word] : std::string();
    }

    bool nameOwned(const char* name) const {
        sd_bus* bus = bus_.connect();
        if (!bus) return false;
        sd_bus_message* reply = nullptr;
        sd_bus_error error = SD_BUS_ERROR_NULL;
        int has = 0;
        if (sd_bus_call_method(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
                               &error, &reply, "s", name) >= 0)
            sd_bus_message_read(reply, "b", &has);
        sd_bus_message_unref(reply);
        sd_bus_error_free(&error);
        sd_bus_flush_close_unref(bus);
        return has != 0;
    }

    std::filesystem::path folder_;
    std::string size_;
    X11 x11_;
    PrivateBus bus_;
    PrivatePipeWire pipewire_;
    std::unique_ptr<ChildProcess> mutter_;
    bool up_ = false;
};

}  // namespace velkora::testing
