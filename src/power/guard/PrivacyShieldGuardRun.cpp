// The guard's own process: waits for the program's word or its death, then covers and locks.
#include <poll.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include "platform/linux/x11/XWindowTree.h"
#include "platform/lock/ScreenLocker.h"
#include "power/guard/PrivacyShieldGuard.h"

namespace velkora {
namespace {

using namespace std::chrono_literals;

constexpr int kProgram = 3;  // the program's pidfd
constexpr int kWord = STDIN_FILENO;
// How often the held cover is raised again and the session's lock looked at.
constexpr int kHoldTickMs = 500;
// How often, while the program started again puts up its own covers, the guard looks for them.
constexpr int kHandOverTickMs = 50;
// Once the program's covers are on the screen, the guard's stays this long more, so that no moment shows
// the screen between the two; should they not come this long after the program recorded them, the guard
// leaves the screen to the program and the session's lock.
constexpr auto kHandOver = 250ms;
constexpr auto kHandOverLimit = 15s;
// The program's covers: its windows that bypass the window manager and fill a monitor, never smaller
// than this (its panels are).
constexpr int kCoverAtLeast = 320;

void say(const std::string& line) { std::fprintf(stderr, "privacy shield guard: %s\n", line.c_str()); }

// One black window over the whole X screen (every monitor), made at the start and shown only when asked,
// above every other window.
class ScreenCover {
public:
    explicit ScreenCover(const char* display) {
        if (!display || !*display) return;
        int number = 0;
        connection_ = xcb_connect(display, &number);
        if (xcb_connection_has_error(connection_)) return;
        xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection_));
        for (int i = 0; i < number && screens.rem; ++i) xcb_screen_next(&screens);
        if (!screens.rem) return;
        const xcb_screen_t* screen = screens.data;
        root_ = screen->root;
        window_ = xcb_generate_id(connection_);
        const uint32_t values[] = {screen->black_pixel, 1, XCB_EVENT_MASK_EXPOSURE};
        xcb_create_window(connection_, XCB_COPY_FROM_PARENT, window_, root_, 0, 0, screen->width_in_pixels,
                          screen->height_in_pixels, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                          XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT | XCB_CW_EVENT_MASK, values);
        // The root's size follows the monitors: the cover follows the root.
        const uint32_t rootEvents[] = {XCB_EVENT_MASK_STRUCTURE_NOTIFY};
        xcb_change_window_attributes(connection_, root_, XCB_CW_EVENT_MASK, rootEvents);
        xcb_flush(connection_);
        made_ = true;
    }
    ~ScreenCover() {
        if (connection_) xcb_disconnect(connection_);
    }
    ScreenCover(const ScreenCover&) = delete;
    ScreenCover& operator=(const ScreenCover&) = delete;

    bool ok() const { return made_ && !xcb_connection_has_error(connection_); }
    int descriptor() const { return ok() ? xcb_get_file_descriptor(connection_) : -1; }

    void show() {
        if (!ok()) return;
        xcb_map_window(connection_, window_);
        raise();
    }
    void raise() {
        if (!ok()) return;
        const uint32_t above[] = {XCB_STACK_MODE_ABOVE};
        xcb_configure_window(connection_, window_, XCB_CONFIG_WINDOW_STACK_MODE, above);
        xcb_flush(connection_);
    }
    // Takes the server's events; false once the connection is gone.
    bool takeEvents() {
        if (!connection_) return false;
        while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) {
            if ((event->response_type & 0x7f) == XCB_CONFIGURE_NOTIFY) {
                const auto* configured = reinterpret_cast<const xcb_configure_notify_event_t*>(event);
                if (configured->window == root_) {
                    const uint32_t size[] = {configured->width, configured->height};
                    xcb_configure_window(connection_, window_, XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, size);
                    xcb_flush(connection_);
                }
            }
            std::free(event);
        }
        return !xcb_connection_has_error(connection_);
    }

    // Whether process `pid` shows a cover of its own: a window of the root that is viewable, bypasses the
    // window manager and is at least kCoverAtLeast pixels each way, its _NET_WM_PID naming the process.
    bool showsCoverOf(pid_t pid) {
        if (!ok()) return false;
        // Asked for once: the hand-over looks every few dozen milliseconds.
        if (pidAtom_ == XCB_ATOM_NONE) {
            xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(connection_, xcb_intern_atom(connection_, 0, 11, "_NET_WM_PID"), nullptr);
            if (atom) pidAtom_ = atom->atom;
            std::free(atom);
        }
        const xcb_atom_t pidAtom = pidAtom_;
        if (pidAtom == XCB_ATOM_NONE) return false;
        bool shown = false;
        for (const xcb_window_t child : childWindows(connection_, root_)) {
            if (child == window_) continue;
            xcb_get_window_attributes_reply_t* attributes =
                xcb_get_window_attributes_reply(connection_, xcb_get_window_attributes(connection_, child), nullptr);
            const bool candidate = attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE && attributes->override_redirect;
            std::free(attributes);
            if (!candidate) continue;
            xcb_get_geometry_reply_t* geometry = xcb_get_geometry_reply(connection_, xcb_get_geometry(connection_, child), nullptr);
            const bool large = geometry && geometry->width >= kCoverAtLeast && geometry->height >= kCoverAtLeast;
            std::free(geometry);
            if (!large) continue;
            xcb_get_property_reply_t* property =
                xcb_get_property_reply(connection_, xcb_get_property(connection_, 0, child, pidAtom, XCB_ATOM_CARDINAL, 0, 1), nullptr);
            shown = property && xcb_get_property_value_length(property) == 4 &&
                    *static_cast<const uint32_t*>(xcb_get_property_value(property)) == uint32_t(pid);
            std::free(property);
            if (shown) break;
        }
        return shown;
    }

private:
    xcb_connection_t* connection_ = nullptr;
    xcb_window_t root_ = 0, window_ = 0;
    xcb_atom_t pidAtom_ = XCB_ATOM_NONE;  // _NET_WM_PID, once asked for
    bool made_ = false;
};

enum class Outcome { lifted, died, displayGone };

// Until the program's word ("lift"), its death, or the end of the display the cover was made on.
Outcome watch(ScreenCover& cover) {
    std::string word;
    while (true) {
        pollfd fds[] = {{kProgram, POLLIN, 0}, {kWord, POLLIN, 0}, {cover.descriptor(), POLLIN, 0}};
        if (::poll(fds, cover.ok() ? 3 : 2, -1) < 0) {
            if (errno == EINTR) continue;
            return Outcome::died;  // nothing to wait on: the safe side
        }
        if (fds[0].revents) return Outcome::died;
        if (fds[1].revents) {
            char buffer[64];
            const ssize_t n = ::read(kWord, buffer, sizeof buffer);
            if (n > 0) {
                word.append(buffer, size_t(n));
                if (word.find("lift\n") != std::string::npos) return Outcome::lifted;
                continue;
            }
            if (n < 0 && errno == EINTR) continue;
            // The program's end of the channel closed without a word: only its end does that.
            pollfd program{kProgram, POLLIN, 0};
            (void)::poll(&program, 1, 1000);
            return Outcome::died;
        }
        if (cover.ok() && fds[2].revents && !cover.takeEvents()) return Outcome::displayGone;
    }
}

// The covers' record changed (rewritten by the program started again, or removed): watched from the
// program's death on. None when it cannot be watched.
std::optional<int> watchRecord(const std::string& record) {
    const int watcher = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    if (watcher < 0) return std::nullopt;
    if (::inotify_add_watch(watcher, record.c_str(), IN_CLOSE_WRITE | IN_DELETE_SELF | IN_MOVE_SELF) < 0) {
        ::close(watcher);
        return std::nullopt;
    }
    return watcher;
}

// Reads what the watch of the record has seen, so that the next poll waits for what comes next.
void drainEvents(int watcher) {
    alignas(inotify_event) char buffer[4096];
    while (::read(watcher, buffer, sizeof buffer) > 0) {
    }
}

// The process the covers' record names (the program that covers the screens); none once it is gone.
std::optional<pid_t> recordedProgram(const std::string& record) {
    std::ifstream in(record);
    long pid = 0;
    if (!(in >> pid) || pid <= 0) return std::nullopt;
    return pid_t(pid);
}

// The process of the program's pidfd, read while it lives; none when the system does not say.
std::optional<pid_t> guardedProgram() {
    std::ifstream in("/proc/self/fdinfo/" + std::to_string(kProgram));
    for (std::string line; std::getline(in, line);)
        if (line.rfind("Pid:", 0) == 0) {
            const long pid = std::strtol(line.c_str() + 4, nullptr, 10);
            return pid > 0 ? std::optional(pid_t(pid)) : std::nullopt;
        }
    return std::nullopt;
}

}  // namespace

int runPrivacyShieldGuard(const std::vector<std::string>& arguments) {
    if (arguments.size() != 1) {
        say("expects the covers' record as its one argument");
        return 2;
    }
    const std::string& record = arguments[0];
    const std::optional<pid_t> program = guardedProgram();
    ScreenCover cover(std::getenv("DISPLAY"));
    // From here on a death of the program is seen (its pidfd reads readable even if it died already).
    (void)::send(kWord, kPrivacyShieldGuardStanding.data(), kPrivacyShieldGuardStanding.size(), MSG_NOSIGNAL);
    const Outcome outcome = watch(cover);
    if (outcome == Outcome::lifted) return 0;
    if (outcome == Outcome::displayGone) return 0;  // nothing left to cover

    cover.show();
    say("the program ended while covering the screens; covered them and locking the session");
    std::unique_ptr<platform::ScreenLocker> locker;
    if (auto opened = platform::openScreenLocker(); opened.ok()) {
        locker = std::move(opened).value();
        if (auto locked = locker->lock(); !locked.ok()) say("the session did not lock: " + locked.error().message);
    } else {
        say("no screen lock: " + opened.error().message);
    }
    if (!cover.ok()) return 0;

    const std::optional<int> watched = watchRecord(record);
    // The program started again, from the moment it recorded its covers, and until when it may take.
    std::optional<pid_t> successor;
    std::chrono::steady_clock::time_point handOverBy;
    // A run started again may have rewritten the record while the session was being locked, before the
    // watch began: then nothing more comes to the watch, and the record is read once as it stands. (A
    // record missing then is one the killed run never wrote, not covers lifted.)
    // Only a guard that knows the killed run's process tells a rewritten record from the killed run's own.
    bool firstLook = watched.has_value() && program.has_value();
    while (true) {
        pollfd fds[] = {{watched.value_or(-1), POLLIN, 0}, {cover.descriptor(), POLLIN, 0}};
        const bool looking = std::exchange(firstLook, false);
        if (!looking) (void)::poll(fds, 2, successor ? kHandOverTickMs : kHoldTickMs);
        if (fds[0].revents || looking) {
            if (fds[0].revents) drainEvents(*watched);
            const std::optional<pid_t> recorded = recordedProgram(record);
            if (!recorded && !looking) {
                say("the program lifted the covers; leaving");
                return 0;
            }
            // The killed run's own record is no hand-over.
            if (recorded && recorded != program) {
                if (recorded != successor) handOverBy = std::chrono::steady_clock::now() + kHandOverLimit;
                successor = recorded;
            }
        }
        if (successor && cover.showsCoverOf(*successor)) {
            std::this_thread::sleep_for(kHandOver);
            say("the program covers the screens again; leaving");
            return 0;
        }
        if (successor && std::chrono::steady_clock::now() > handOverBy) {
            say("the program recorded its covers but none showed; leaving");
            return 0;
        }
        if (!cover.takeEvents()) return 0;
        if (locker && locker->isLocked() == true) {
            say("the session is locked; leaving");
            return 0;
        }
        cover.raise();
    }
}

}  // namespace velkora
