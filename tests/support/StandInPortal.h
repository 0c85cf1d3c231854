#pragma once
// The desktop portal of a test: the real xdg-desktop-portal (with its permission store) on a private session
// bus, finding through its portals folder a stand-in backend of ours for screen casts and remote desktops.
// The backend answers the owner's choice as the test scripts it, hands out the streams it is told to (a
// kept grant taken again, the streams it was given with), and records what it was asked: the sources
// selected, the choices shown, the input posted.
// Tests that use it link libsystemd and the platform library.
#include <sys/stat.h>
#include <systemd/sd-bus.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/linux/portal/PortalRequest.h"
#include "support/BusServer.h"
#include "support/ChildProcess.h"
#include "support/PrivateBus.h"

namespace velkora::testing {

// How the stand-in's owner answers the choice a Start shows.
enum class PortalChoice { grant, cancel, refuse, grantNoStreams, neverAnswer };

// A stream the stand-in hands out beside (or instead of) the script's one.
struct StandInStream {
    uint32_t nodeID = 0;
    int32_t width = 0;
    int32_t height = 0;
    uint32_t sourceType = 2;  // 1 monitor, 2 window, 4 virtual
    std::optional<std::string> id;  // the stream's "id" property; none: not sent
    std::optional<std::pair<int32_t, int32_t>> position;  // where a monitor's stream lies; none: not sent
    // What a kept grant's data says of a window, as GNOME's backend keeps it: its application and title.
    std::string appID;
    std::string title;
};

struct StandInPortalScript {
    PortalChoice choice = PortalChoice::grant;
    uint32_t sourceTypes = 1;        // what AvailableSourceTypes offers: 1 monitor, 2 window, 4 virtual
    uint32_t deviceTypes = 1 | 2;    // AvailableDeviceTypes: 1 keyboard, 2 pointer
    uint32_t nodeID = 0;             // the PipeWire node of the stream handed out
    int32_t x = 0;  // where the stream's part of the desktop lies
    int32_t y = 0;
    int32_t width = 1280;
    int32_t height = 720;
    bool keepsGrants = true;         // false: restore data handed back is no longer honoured
    bool remoteDesktop = true;       // false: a backend of screen casts only (no input), as some desktops have
    std::vector<StandInStream> streams;  // when any: the streams handed out instead of the one above
};

struct StandInPortalRecord {
    int selectSources = 0;
    int selectSourcesWithPersist = 0;  // with a persist mode other than 0
    uint32_t selectedTypes = 0;
    uint32_t cursorMode = 0;
    uint32_t persistMode = 0;
    bool multiple = false;  // the last selection asked for several sources
    int selectDevices = 0;
    uint32_t selectedDevices = 0;
    int starts = 0;
    int choicesShown = 0;       // starts that showed the owner a choice
    int restoredStarts = 0;     // starts that took a grant of an earlier session
    int sessionsClosed = 0;
    int questionsWithdrawn = 0;  // unanswered starts whose request was closed: the owner's choice went away
    std::vector<std::string> sessions;  // session handles created, in order
    std::vector<std::string> input;     // the input posted, one line per call ("motion 42 10.5 20")
};

class StandInPortal {
public:
    static constexpr const char* kBackendName = "org.freedesktop.impl.portal.desktop.velkoratest";
    static constexpr const char* kDesktop = "velkoratest";

    // Starts the backend, the permission store and the portal on `bus`, with their folders in `folder`;
    // `runtime` is the portal's XDG_RUNTIME_DIR (where it finds PipeWire), by default one in `folder`.
    StandInPortal(const PrivateBus& bus, const std::filesystem::path& folder, StandInPortalScript script = {},
                  std::optional<std::filesystem::path> runtime = std::nullopt)
        : script_(script) {
        using namespace std::chrono_literals;
        std::filesystem::create_directories(folder / "portals");
        std::filesystem::create_directories(folder / "runtime");
        std::filesystem::create_directories(folder / "data");
        ::chmod((folder / "runtime").c_str(), 0700);
        std::ofstream(folder / "portals" / "velkoratest.portal")
            << "[portal]\nDBusName=" << kBackendName << "\nInterfaces=org.freedesktop.impl.portal.ScreenCast;"
            << (script.remoteDesktop ? "org.freedesktop.impl.portal.RemoteDesktop;" : "") << "\nUseIn=" << kDesktop
            << "\n";
        sd_bus* connection = bus.connect(kBackendName);
        EXPECT_TRUE(connection);
        if (!connection) return;
        EXPECT_GE(sd_bus_add_object_vtable(connection, nullptr, kObject, "org.freedesktop.impl.portal.ScreenCast",
                                           screenCastVtable(), this),
                  0);
        if (script.remoteDesktop) {
            EXPECT_GE(sd_bus_add_object_vtable(connection, nullptr, kObject, "org.freedesktop.impl.portal.RemoteDesktop",
                                               remoteDesktopVtable(), this),
                      0);
        }
        EXPECT_GE(sd_bus_add_fallback_vtable(connection, nullptr, "/org/freedesktop/portal/desktop/session",
                                             "org.freedesktop.impl.portal.Session", sessionVtable(), &findSession, this),
                  0);
        EXPECT_GE(sd_bus_add_fallback_vtable(connection, nullptr, "/org/freedesktop/portal/desktop/request",
                                             "org.freedesktop.impl.portal.Request", requestVtable(), &findQuestion, this),
                  0);
        server_.start(connection);
        std::map<std::string, std::string> env{{"DBUS_SESSION_BUS_ADDRESS", bus.address()},
                                               {"XDG_RUNTIME_DIR", runtime.value_or(folder / "runtime").string()},
                                               {"XDG_DATA_HOME", (folder / "data").string()},
                                               {"XDG_DATA_DIRS", folder.string() + ":/usr/local/share:/usr/share"},
                                               {"XDG_DESKTOP_PORTAL_DIR", (folder / "portals").string()},
                                               {"XDG_CURRENT_DESKTOP", kDesktop}};
        environment_ = env;
        permissionStore_ = std::make_unique<ChildProcess>(
            std::vector<std::string>{"/usr/libexec/xdg-permission-store", "--replace"}, env, false);
        if (!waitForName(bus, "org.freedesktop.impl.portal.PermissionStore", 10s)) return;
        portal_ = std::make_unique<ChildProcess>(std::vector<std::string>{"/usr/libexec/xdg-desktop-portal", "--replace"},
                                                 env, false);
        up_ = waitForName(bus, "org.freedesktop.portal.Desktop", 15s);
    }
    ~StandInPortal() {
        if (portal_) portal_->signal(SIGTERM);
        if (permissionStore_) permissionStore_->signal(SIGTERM);
        if (portal_) portal_->waitForExit(std::chrono::seconds(5));
        if (permissionStore_) permissionStore_->waitForExit(std::chrono::seconds(5));
        server_.run([this](sd_bus*) {
            for (sd_bus_message* m : unanswered_) sd_bus_message_unref(m);
            unanswered_.clear();
        });
        server_.stop();
    }
    StandInPortal(const StandInPortal&) = delete;
    StandInPortal& operator=(const StandInPortal&) = delete;

    bool up() const { return up_; }
    // The environment the portal runs with: a client that should find it uses the same bus.
    const std::map<std::string, std::string>& environment() const { return environment_; }

    void script(const std::function<void(StandInPortalScript&)>& change) {
        std::lock_guard lock(lock_);
        change(script_);
    }
    // The owner ends the sharing through the desktop: every session made so far is closed by the backend.
    void closeSessions() {
        for (const auto& session : record().sessions) closeSession(session);
    }
    // The owner ends the sharing of the session `handle` (one of the record's sessions) alone.
    void closeSession(const std::string& handle) {
        server_.run([&](sd_bus* bus) {
            sd_bus_emit_signal(bus, handle.c_str(), "org.freedesktop.impl.portal.Session", "Closed", "");
            sd_bus_flush(bus);
        });
    }
    StandInPortalRecord record() const {
        std::lock_guard lock(lock_);
        return record_;
    }
    // Waits until `done` holds of the record, or `limit` passes.
    bool waitFor(const std::function<bool(const StandInPortalRecord&)>& done,
                 std::chrono::milliseconds limit = std::chrono::seconds(10)) const {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < deadline) {
            if (done(record())) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return done(record());
    }

private:
    static constexpr const char* kObject = "/org/freedesktop/portal/desktop";
    // The restore data is of the shape GNOME's backend keeps, whose two times stand for the grant's number
    // here: the stand-in knows its grants again by them.
    static constexpr const char* kGrantVendor = "GNOME";

    // The options a call brings, as far as the stand-in reads them.
    struct Options {
        std::map<std::string, uint32_t> numbers;
        std::map<std::string, bool> flags;
        std::optional<std::string> restoreData;  // the grant the restore data names
    };

    static bool waitForName(const PrivateBus& bus, const char* name, std::chrono::milliseconds limit) {
        sd_bus* client = bus.connect();
        if (!client) return false;
        bool owned = false;
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (!owned && std::chrono::steady_clock::now() < deadline) {
            sd_bus_message* reply = nullptr;
            if (sd_bus_call_method(client, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                   "NameHasOwner", nullptr, &reply, "s", name) >= 0) {
                int has = 0;
                sd_bus_message_read(reply, "b", &has);
                owned = has != 0;
            }
            sd_bus_message_unref(reply);
            if (!owned) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        sd_bus_flush_close_unref(client);
        return owned;
    }

    static int readOptions(sd_bus_message* m, Options& options) {
        return platform::linux_bus::forEachPortalEntry(m, [&](const char* key, const char* type) {
            if (std::strcmp(type, "u") == 0) return sd_bus_message_read(m, "v", "u", &options.numbers[key]);
            if (std::strcmp(type, "b") == 0) {
                int flag = 0;
                int r = sd_bus_message_read(m, "v", "b", &flag);
                options.flags[key] = flag != 0;
                return r;
            }
            if (std::strcmp(key, "restore_data") != 0 || std::strcmp(type, "(suv)") != 0) return sd_bus_message_skip(m, "v");
            const char* vendor = nullptr;
            uint32_t version = 0;
            int r = sd_bus_message_enter_container(m, SD_BUS_TYPE_VARIANT, "(suv)");
            if (r >= 0) r = sd_bus_message_enter_container(m, SD_BUS_TYPE_STRUCT, "suv");
            if (r >= 0) r = sd_bus_message_read(m, "su", &vendor, &version);
            if (r >= 0 && vendor && std::strcmp(vendor, kGrantVendor) == 0) {
                int64_t grant = 0;
                r = sd_bus_message_enter_container(m, SD_BUS_TYPE_VARIANT, "(xxa(uuv))");
                if (r >= 0) r = sd_bus_message_enter_container(m, SD_BUS_TYPE_STRUCT, "xxa(uuv)");
                if (r >= 0) r = sd_bus_message_read(m, "x", &grant);
                if (r >= 0) r = sd_bus_message_skip(m, "xa(uuv)");
                if (r >= 0) r = sd_bus_message_exit_container(m);
                if (r >= 0) r = sd_bus_message_exit_container(m);
                if (r >= 0) options.restoreData = "grant-" + std::to_string(grant);
            } else if (r >= 0) {
                r = sd_bus_message_skip(m, "v");
            }
            if (r >= 0) r = sd_bus_message_exit_container(m);
            if (r >= 0) r = sd_bus_message_exit_container(m);
            return r;
        });
    }

    // Reads the handle, session and app id of a request, with the parent window when `withParent`.
    static int readRequest(sd_bus_message* m, bool withParent, std::string& session, Options& options,
                           std::string* request = nullptr) {
        const char* handle = nullptr;
        const char* sessionHandle = nullptr;
        const char* app = nullptr;
        int r = sd_bus_message_read(m, "oos", &handle, &sessionHandle, &app);
        if (r < 0) return r;
        session = sessionHandle;
        if (request) *request = handle;
        if (withParent) {
            const char* parent = nullptr;
            if ((r = sd_bus_message_read(m, "s", &parent)) < 0) return r;
        }
        return readOptions(m, options);
    }

    static int replyEmpty(sd_bus_message* m, uint32_t response) {
        sd_bus_message* reply = nullptr;
        int r = sd_bus_message_new_method_return(m, &reply);
        if (r >= 0) r = sd_bus_message_append(reply, "ua{sv}", response, 0);
        if (r >= 0) r = sd_bus_send(nullptr, reply, nullptr);
        sd_bus_message_unref(reply);
        return r;
    }

    static int createSession(sd_bus_message* m, void* userdata, sd_bus_error*) {
        auto& self = *static_cast<StandInPortal*>(userdata);
        std::string session;
        Options options;
        if (int r = readRequest(m, false, session, options); r < 0) return r;
        {
            std::lock_guard lock(self.lock_);
            self.record_.sessions.push_back(session);
        }
        return replyEmpty(m, 0);
    }

    static int selectSources(sd_bus_message* m, void* userdata, sd_bus_error*) {
        auto& self = *static_cast<StandInPortal*>(userdata);
        std::string session;
        Options options;
        if (int r = readRequest(m, false, session, options); r < 0) return r;
        std::lock_guard lock(self.lock_);
        ++self.record_.selectSources;
        self.record_.selectedTypes = options.numbers["types"];
        self.record_.cursorMode = options.numbers["cursor_mode"];
        self.record_.persistMode = options.numbers["persist_mode"];
        self.record_.multiple = options.flags["multiple"];
        if (self.record_.persistMode != 0) ++self.record_.selectSourcesWithPersist;
        self.persist_[session] = self.record_.persistMode;
        if (options.restoreData) self.restoreData_[session] = *options.restoreData;
        return replyEmpty(m, 0);
    }

    static int selectDevices(sd_bus_message* m, void* userdata, sd_bus_error*) {
        auto& self = *static_cast<StandInPortal*>(userdata);
        std::string session;
        Options options;
        if (int r = readRequest(m, false, session, options); r < 0) return r;
        std::lock_guard lock(self.lock_);
        ++self.record_.selectDevices;
        self.record_.selectedDevices = options.numbers["types"];
        self.devices_[session] = options.numbers["types"];
        if (options.numbers.count("persist_mode")) self.persist_[session] = options.numbers["persist_mode"];
        if (options.restoreData) self.restoreData_[session] = *options.restoreData;
        return replyEmpty(m, 0);
    }

    // A Start of either interface: the owner's choice, or a grant of an earlier session taken again.
    static int start(sd_bus_message* m, void* userdata, bool remoteDesktop) {
        auto& self = *static_cast<StandInPortal*>(userdata);
        std::string session, request;
        Options options;
        if (int r = readRequest(m, true, session, options, &request); r < 0) return r;
        std::unique_lock lock(self.lock_);
        ++self.record_.starts;
        StandInPortalScript script = self.script_;
        const auto restored = self.restoreData_.find(session);
        const bool takesGrant = restored != self.restoreData_.end() && script.keepsGrants &&
                                self.grants_.count(restored->second) > 0;
        PortalChoice choice = PortalChoice::grant;
        if (takesGrant) {
            ++self.record_.restoredStarts;
        } else {
            ++self.record_.choicesShown;
            choice = script.choice;
        }
        if (choice == PortalChoice::neverAnswer) {
            self.unanswered_.push_back(sd_bus_message_ref(m));
            self.questions_.insert(request);
            return 1;
        }
        if (choice == PortalChoice::cancel || choice == PortalChoice::refuse)
            return replyEmpty(m, choice == PortalChoice::cancel ? 1 : 2);
        const uint32_t persist = self.persist_.count(session) ? self.persist_[session] : 0;
        std::string grant = takesGrant ? restored->second : "grant-" + std::to_string(++self.grantsMade_);
        if (persist != 0) self.grants_.insert(grant);
        // A grant taken again brings back the streams it was given with, as a desktop's windows do.
        if (takesGrant && self.grantStreams_.count(grant)) script.streams = self.grantStreams_[grant];
        else if (persist != 0) self.grantStreams_[grant] = script.streams;
        const uint32_t devices = self.devices_.count(session) ? self.devices_[session] : 0;
        lock.unlock();

        sd_bus_message* reply = nullptr;
        int r = sd_bus_message_new_method_return(m, &reply);
        if (r >= 0) r = sd_bus_message_append(reply, "u", 0u);
        if (r >= 0) r = sd_bus_message_open_container(reply, SD_BUS_TYPE_ARRAY, "{sv}");
        if (r >= 0) r = sd_bus_message_open_container(reply, SD_BUS_TYPE_DICT_ENTRY, "sv");
        if (r >= 0) r = sd_bus_message_append(reply, "s", "streams");
        if (r >= 0) r = sd_bus_message_open_container(reply, SD_BUS_TYPE_VARIANT, "a(ua{sv})");
        if (r >= 0) r = sd_bus_message_open_container(reply, SD_BUS_TYPE_ARRAY, "(ua{sv})");
        if (r >= 0 && choice != PortalChoice::grantNoStreams && script.streams.empty())
            r = sd_bus_message_append(reply, "(ua{sv})", script.nodeID, 3, "position", "(ii)", script.x, script.y, "size", "(ii)",
                                      script.width, script.height, "source_type", "u", 1u);
        for (const StandInStream& stream : script.streams) {
            if (r < 0 || choice == PortalChoice::grantNoStreams) break;
            r = sd_bus_message_open_container(reply, SD_BUS_TYPE_STRUCT, "ua{sv}");
            if (r >= 0) r = sd_bus_message_append(reply, "u", stream.nodeID);
            if (r >= 0) r = sd_bus_message_open_container(reply, SD_BUS_TYPE_ARRAY, "{sv}");
            if (r >= 0) r = sd_bus_message_append(reply, "{sv}", "size", "(ii)", stream.width, stream.height);
            if (r >= 0) r = sd_bus_message_append(reply, "{sv}", "source_type", "u", stream.sourceType);
            if (r >= 0 && stream.id) r = sd_bus_message_append(reply, "{sv}", "id", "s", stream.id->c_str());
            if (r >= 0 && stream.position)
                r = sd_bus_message_append(reply, "{sv}", "position", "(ii)", stream.position->first, stream.position->second);
            if (r >= 0) r = sd_bus_message_close_container(reply);
            if (r >= 0) r = sd_bus_message_close_container(reply);
        }
        if (r >= 0) r = sd_bus_message_close_container(reply);
        if (r >= 0) r = sd_bus_message_close_container(reply);
        if (r >= 0) r = sd_bus_message_close_container(reply);
        if (r >= 0 && remoteDesktop) r = sd_bus_message_append(reply, "{sv}", "devices", "u", devices);
        if (r >= 0 && persist != 0) {
            r = sd_bus_message_append(reply, "{sv}", "persist_mode", "u", persist);
            if (r >= 0) r = appendRestoreData(reply, grant, script.streams.empty() ? std::vector<StandInStream>{{.sourceType = 1}} : script.streams);
        }
        if (r >= 0) r = sd_bus_message_close_container(reply);
        if (r >= 0) r = sd_bus_send(nullptr, reply, nullptr);
        sd_bus_message_unref(reply);
        return r;
    }
    // The grant's restore data as GNOME's backend shapes it: ("GNOME", 1, <(created, last used, [(stream
    // id, source type, source)])>), a window's source its application and title; the times are the
    // grant's number.
    static int appendRestoreData(sd_bus_message* reply, const std::string& grant, const std::vector<StandInStream>& streams) {
        const int64_t number = std::strtoll(grant.c_str() + std::strlen("grant-"), nullptr, 10);
        int r = sd_bus_message_open_container(reply, SD_BUS_TYPE_DICT_ENTRY, "sv");
        if (r >= 0) r = sd_bus_message_append(reply, "s", "restore_data");
        if (r >= 0) r = sd_bus_message_open_container(reply, SD_BUS_TYPE_VARIANT, "(suv)");
        if (r >= 0) r = sd_bus_message_open_container(reply, SD_BUS_TYPE_STRUCT, "suv");
        if (r >= 0) r = sd_bus_message_append(reply, "su", kGrantVendor, 1u);
        if (r >= 0) r = sd_bus_message_open_container(reply, SD_BUS_TYPE_VARIANT, "(xxa(uuv))");
        if (r >= 0) r = sd_bus_message_open_container(reply, SD_BUS_TYPE_STRUCT, "xxa(uuv)");
        if (r >= 0) r = sd_bus_message_append(reply, "xx", number, number);
        if (r >= 0) r = sd_bus_message_open_container(reply, SD_BUS_TYPE_ARRAY, "(uuv)");
        for (size_t i = 0; r >= 0 && i < streams.size(); ++i) {
            const StandInStream& stream = streams[i];
            const uint32_t id = stream.id ? uint32_t(std::strtoul(stream.id->c_str(), nullptr, 10)) : uint32_t(i);
            r = sd_bus_message_open_container(reply, SD_BUS_TYPE_STRUCT, "uuv");
            if (r >= 0) r = sd_bus_message_append(reply, "uu", id, stream.sourceType);
            if (r >= 0 && stream.sourceType == 2) r = sd_bus_message_append(reply, "v", "(ss)", stream.appID.c_str(), stream.title.c_str());
            else if (r >= 0 && stream.sourceType == 1) r = sd_bus_message_append(reply, "v", "s", "");
            else if (r >= 0) r = sd_bus_message_append(reply, "v", "b", 1);
            if (r >= 0) r = sd_bus_message_close_container(reply);
        }
        for (int level = 0; r >= 0 && level < 6; ++level) r = sd_bus_message_close_container(reply);
        return r;
    }
    static int startScreenCast(sd_bus_message* m, void* userdata, sd_bus_error*) { return start(m, userdata, false); }
    static int startRemoteDesktop(sd_bus_message* m, void* userdata, sd_bus_error*) { return start(m, userdata, true); }

    // The input calls: the session, the options, then the call's own arguments, recorded as one line.
    static int recordInput(sd_bus_message* m, void* userdata, const std::string& line) {
        auto& self = *static_cast<StandInPortal*>(userdata);
        {
            std::lock_guard lock(self.lock_);
            self.record_.input.push_back(line);
        }
        return sd_bus_reply_method_return(m, "");
    }
    static int skipSessionAndOptions(sd_bus_message* m) {
        int r = sd_bus_message_skip(m, "o");
        if (r >= 0) r = sd_bus_message_skip(m, "a{sv}");
        return r;
    }
    static std::string number(double value) {
        char text[32];
        std::snprintf(text, sizeof text, "%g", value);
        return text;
    }
    static int motionAbsolute(sd_bus_message* m, void* userdata, sd_bus_error*) {
        uint32_t stream = 0;
        double x = 0, y = 0;
        int r = skipSessionAndOptions(m);
        if (r >= 0) r = sd_bus_message_read(m, "udd", &stream, &x, &y);
        if (r < 0) return r;
        return recordInput(m, userdata, "motion " + std::to_string(stream) + " " + number(x) + " " + number(y));
    }
    static int pointerButton(sd_bus_message* m, void* userdata, sd_bus_error*) {
        int32_t button = 0;
        uint32_t state = 0;
        int r = skipSessionAndOptions(m);
        if (r >= 0) r = sd_bus_message_read(m, "iu", &button, &state);
        if (r < 0) return r;
        return recordInput(m, userdata, "button " + std::to_string(button) + " " + std::to_string(state));
    }
    static int pointerAxis(sd_bus_message* m, void* userdata, sd_bus_error*) {
        Options options;
        double dx = 0, dy = 0;
        int r = sd_bus_message_skip(m, "o");
        if (r >= 0) r = readOptions(m, options);
        if (r >= 0) r = sd_bus_message_read(m, "dd", &dx, &dy);
        if (r < 0) return r;
        return recordInput(m, userdata,
                           "axis " + number(dx) + " " + number(dy) + (options.numbers.count("finish") ? " finish" : ""));
    }
    static int pointerAxisDiscrete(sd_bus_message* m, void* userdata, sd_bus_error*) {
        uint32_t axis = 0;
        int32_t steps = 0;
        int r = skipSessionAndOptions(m);
        if (r >= 0) r = sd_bus_message_read(m, "ui", &axis, &steps);
        if (r < 0) return r;
        return recordInput(m, userdata, "discrete " + std::to_string(axis) + " " + std::to_string(steps));
    }
    static int keyboardKeycode(sd_bus_message* m, void* userdata, sd_bus_error*) {
        int32_t code = 0;
        uint32_t state = 0;
        int r = skipSessionAndOptions(m);
        if (r >= 0) r = sd_bus_message_read(m, "iu", &code, &state);
        if (r < 0) return r;
        return recordInput(m, userdata, "key " + std::to_string(code) + " " + std::to_string(state));
    }
    static int keyboardKeysym(sd_bus_message* m, void* userdata, sd_bus_error*) {
        int32_t keysym = 0;
        uint32_t state = 0;
        int r = skipSessionAndOptions(m);
        if (r >= 0) r = sd_bus_message_read(m, "iu", &keysym, &state);
        if (r < 0) return r;
        return recordInput(m, userdata, "keysym " + std::to_string(keysym) + " " + std::to_string(state));
    }

    static int findSession(sd_bus*, const char* path, const char*, void* userdata, void** found, sd_bus_error*) {
        auto& self = *static_cast<StandInPortal*>(userdata);
        std::lock_guard lock(self.lock_);
        for (const auto& session : self.record_.sessions)
            if (session == path) {
                *found = userdata;
                return 1;
            }
        return 0;
    }
    static int closeSession(sd_bus_message* m, void* userdata, sd_bus_error*) {
        auto& self = *static_cast<StandInPortal*>(userdata);
        {
            std::lock_guard lock(self.lock_);
            ++self.record_.sessionsClosed;
        }
        return sd_bus_reply_method_return(m, "");
    }

    // The request of a start whose choice is still shown; the portal closes it when its caller takes the
    // call back, and the choice goes away.
    static int findQuestion(sd_bus*, const char* path, const char*, void* userdata, void** found, sd_bus_error*) {
        auto& self = *static_cast<StandInPortal*>(userdata);
        std::lock_guard lock(self.lock_);
        if (!self.questions_.count(path)) return 0;
        *found = userdata;
        return 1;
    }
    static int closeQuestion(sd_bus_message* m, void* userdata, sd_bus_error*) {
        auto& self = *static_cast<StandInPortal*>(userdata);
        {
            std::lock_guard lock(self.lock_);
            if (self.questions_.erase(sd_bus_message_get_path(m))) ++self.record_.questionsWithdrawn;
        }
        return sd_bus_reply_method_return(m, "");
    }

    static int sourceTypes(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void* userdata,
                           sd_bus_error*) {
        auto& self = *static_cast<StandInPortal*>(userdata);
        std::lock_guard lock(self.lock_);
        return sd_bus_message_append(reply, "u", self.script_.sourceTypes);
    }
    static int deviceTypes(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void* userdata,
                           sd_bus_error*) {
        auto& self = *static_cast<StandInPortal*>(userdata);
        std::lock_guard lock(self.lock_);
        return sd_bus_message_append(reply, "u", self.script_.deviceTypes);
    }
    // A property that never changes.
    template <uint32_t value>
    static int constant(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*, sd_bus_error*) {
        return sd_bus_message_append(reply, "u", value);
    }

    static const sd_bus_vtable* screenCastVtable() {
        static const sd_bus_vtable table[] = {
            SD_BUS_VTABLE_START(0),
            SD_BUS_METHOD("CreateSession", "oosa{sv}", "ua{sv}", &createSession, SD_BUS_VTABLE_UNPRIVILEGED),
            SD_BUS_METHOD("SelectSources", "oosa{sv}", "ua{sv}", &selectSources, SD_BUS_VTABLE_UNPRIVILEGED),
            SD_BUS_METHOD("Start", "oossa{sv}", "ua{sv}", &startScreenCast, SD_BUS_VTABLE_UNPRIVILEGED),
            SD_BUS_PROPERTY("AvailableSourceTypes", "u", &sourceTypes, 0, 0),
            SD_BUS_PROPERTY("AvailableCursorModes", "u", &constant<1u | 2u | 4u>, 0, 0),
            SD_BUS_PROPERTY("version", "u", &constant<4u>, 0, SD_BUS_VTABLE_PROPERTY_CONST),
            SD_BUS_VTABLE_END};
        return table;
    }
    static const sd_bus_vtable* remoteDesktopVtable() {
        static const sd_bus_vtable table[] = {
            SD_BUS_VTABLE_START(0),
            SD_BUS_METHOD("CreateSession", "oosa{sv}", "ua{sv}", &createSession, SD_BUS_VTABLE_UNPRIVILEGED),
            SD_BUS_METHOD("SelectDevices", "oosa{sv}", "ua{sv}", &selectDevices, SD_BUS_VTABLE_UNPRIVILEGED),
            SD_BUS_METHOD("Start", "oossa{sv}", "ua{sv}", &startRemoteDesktop, SD_BUS_VTABLE_UNPRIVILEGED),
            SD_BUS_METHOD("NotifyPointerMotionAbsolute", "oa{sv}udd", "", &motionAbsolute, SD_BUS_VTABLE_UNPRIVILEGED),
            SD_BUS_METHOD("NotifyPointerButton", "oa{sv}iu", "", &pointerButton, SD_BUS_VTABLE_UNPRIVILEGED),
            SD_BUS_METHOD("NotifyPointerAxis", "oa{sv}dd", "", &pointerAxis, SD_BUS_VTABLE_UNPRIVILEGED),
            SD_BUS_METHOD("NotifyPointerAxisDiscrete", "oa{sv}ui", "", &pointerAxisDiscrete, SD_BUS_VTABLE_UNPRIVILEGED),
            SD_BUS_METHOD("NotifyKeyboardKeycode", "oa{sv}iu", "", &keyboardKeycode, SD_BUS_VTABLE_UNPRIVILEGED),
            SD_BUS_METHOD("NotifyKeyboardKeysym", "oa{sv}iu", "", &keyboardKeysym, SD_BUS_VTABLE_UNPRIVILEGED),
            SD_BUS_PROPERTY("AvailableDeviceTypes", "u", &deviceTypes, 0, 0),
            SD_BUS_PROPERTY("version", "u", &constant<1u>, 0, SD_BUS_VTABLE_PROPERTY_CONST),
            SD_BUS_VTABLE_END};
        return table;
    }
    static const sd_bus_vtable* requestVtable() {
        static const sd_bus_vtable table[] = {
            SD_BUS_VTABLE_START(0),
            SD_BUS_METHOD("Close", "", "", &closeQuestion, SD_BUS_VTABLE_UNPRIVILEGED),
            SD_BUS_VTABLE_END};
        return table;
    }
    static const sd_bus_vtable* sessionVtable() {
        static const sd_bus_vtable table[] = {
            SD_BUS_VTABLE_START(0),
            SD_BUS_METHOD("Close", "", "", &closeSession, SD_BUS_VTABLE_UNPRIVILEGED),
            SD_BUS_SIGNAL("Closed", "", 0),
            SD_BUS_PROPERTY("version", "u", &constant<1u>, 0, SD_BUS_VTABLE_PROPERTY_CONST),
            SD_BUS_VTABLE_END};
        return table;
    }

    mutable std::mutex lock_;
    StandInPortalScript script_;
    StandInPortalRecord record_;
    std::map<std::string, uint32_t> persist_;      // by session: the persist mode asked for
    std::map<std::string, uint32_t> devices_;      // by session: the devices selected
    std::map<std::string, std::string> restoreData_;  // by session: the grant its restore data names
    std::set<std::string> grants_;                 // grants the owner gave to keep
    std::map<std::string, std::vector<StandInStream>> grantStreams_;  // the streams each kept grant was given with
    int grantsMade_ = 0;
    std::vector<sd_bus_message*> unanswered_;      // starts the owner never answers (serving thread only)
    std::set<std::string> questions_;              // the requests of those whose choice is still shown
    BusServer server_;
    std::unique_ptr<ChildProcess> permissionStore_;
    std::unique_ptr<ChildProcess> portal_;
    std::map<std::string, std::string> environment_;
    bool up_ = false;
};

}  // namespace velkora::testing
