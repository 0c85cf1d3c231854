#pragma once
// What the end-to-end tests run the real program with: two network namespaces joined by one veth link (the
// sender's and the receiver's own network), a private home per program (the program's XDG folders, its
// defaults and its log), the program started inside its namespace, and the pixels of both X servers.
#include <sys/stat.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/ChildProcess.h"
#include "support/FreshNamespace.h"
#include "support/ProcText.h"
#include "support/ShapedLink.h"

namespace velkora::testing {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

inline int shell(const std::string& command) { return std::system(command.c_str()); }

// Two namespaces, "s" and "r", joined by one link: the sender at 10.<a>.<b>.1, the receiver at .2. The link
// is a veth pair, or a shaped link (`ShapedLink`: TAP devices of the same names, carried by this process,
// clean until its conditions are set).
class NetworkPair {
public:
    enum class Link { veth, shaped };
    explicit NetworkPair(Link kind = Link::veth) {
        const std::string id = std::to_string(getpid());
        sender = "vke2es" + id;
        receiver = "vke2er" + id;
        const int a = 200 + getpid() % 50, b = getpid() / 50 % 250;
        senderAddress = "10." + std::to_string(a) + "." + std::to_string(b) + ".1";
        receiverAddress = "10." + std::to_string(a) + "." + std::to_string(b) + ".2";
        link_ = "vke2e" + id;
        const std::string s = "ip -n " + sender + " ", r = "ip -n " + receiver + " ";
        ok = shell(freshNamespace(sender) + " && " + freshNamespace(receiver) + " && " + s + "link set lo up && " + r +
                   "link set lo up") == 0;
        if (ok && kind == Link::shaped) {
            shaped_ = std::make_unique<ShapedLink>(ShapedLink::End{link_, sender}, ShapedLink::End{link_ + "r", receiver});
            ok = shaped_->ok();
        } else if (ok) {
            ok = shell(s + "link add " + link_ + " type veth peer name " + link_ + "r netns " + receiver) == 0;
        }
        ok = ok && shell(s + "addr add " + senderAddress + "/24 dev " + link_ + " && " + r + "addr add " + receiverAddress +
                         "/24 dev " + link_ + "r && " + s + "link set " + link_ + " up && " + r + "link set " + link_ +
                         "r up") == 0;
    }
    ~NetworkPair() {
        shaped_.reset();  // its devices go with it, before their namespaces
        shell("ip netns del " + sender + " 2>/dev/null");
        shell("ip netns del " + receiver + " 2>/dev/null");
    }
    NetworkPair(const NetworkPair&) = delete;
    NetworkPair& operator=(const NetworkPair&) = delete;

    // Takes the sender's end of the link down or up again.
    bool setSenderLink(bool up) const {
        return shell("ip -n " + sender + " link set " + link_ + (up ? " up" : " down")) == 0;
    }

    // Each end of the link, for more addresses on either side.
    const std::string& senderLink() const { return link_; }
    std::string receiverLink() const { return link_ + "r"; }
    // The shaped link (its "a" end the sender's); none on a veth pair.
    ShapedLink* shaper() const { return shaped_.get(); }

    std::string sender, receiver, senderAddress, receiverAddress;
    bool ok = false;

private:
    std::string link_;
    std::unique_ptr<ShapedLink> shaped_;
};

// One program's private folders under `root`: data (0700, as the receiver lock wants), config, state and
// runtime, its defaults file and its log.
class ProgramHome {
public:
    explicit ProgramHome(fs::path root) : root_(std::move(root)) {
        for (const char* folder : {"data", "config/Velkora", "state", "runtime"}) fs::create_directories(root_ / folder);
        chmod((root_ / "data").c_str(), 0700);
        chmod((root_ / "runtime").c_str(), 0700);
        writeAccounts();
    }
    const fs::path& root() const { return root_; }
    // The system's password database with this user's home moved to `root`, for the program's own view.
    fs::path accounts() const { return root_ / "passwd"; }
    void storeDefaults(const std::string& json) const { std::ofstream(root_ / "config" / "Velkora" / "defaults.json") << json; }
    std::map<std::string, std::string> environment() const {
        return {{"HOME", root_.string()},
                {"XDG_STATE_HOME", (root_ / "state").string()},
                {"XDG_DATA_HOME", (root_ / "data").string()},
                {"XDG_CONFIG_HOME", (root_ / "config").string()},
                {"XDG_RUNTIME_DIR", (root_ / "runtime").string()},
                {"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (root_ / "no-bus").string()},
                {"DBUS_SYSTEM_BUS_ADDRESS", "unix:path=" + (root_ / "no-bus").string()},
                {"PULSE_SERVER", "unix:" + (root_ / "no-sound").string()}};
    }
    std::string log() const { return logFile("ferrowinkle.log"); }
    // The log with the part the program rotated out of it (the older part first).
    std::string wholeLog() const { return logFile("ferrowinkle-previous.log") + logFile("ferrowinkle.log"); }
    size_t count(const std::string& text) const {
        const std::string all = log();
        size_t n = 0;
        for (size_t at = all.find(text); at != std::string::npos; at = all.find(text, at + 1)) ++n;
        return n;
    }
    // Waits until the log holds `text` at least `times` times.
    bool waitForLog(const std::string& text, std::chrono::milliseconds limit, size_t times = 1) const {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (count(text) < times) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::sleep_for(50ms);
        }
        return true;
    }

private:
    std::string logFile(const char* name) const {
        std::ifstream in(root_ / "state" / "Velkora" / name);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    void writeAccounts() const {
        std::ifstream system("/etc/passwd");
        std::ofstream out(accounts());
        const std::string uid = std::to_string(getuid());
        for (std::string line; std::getline(system, line);) {
            // name:password:uid:gid:information:home:shell
            std::vector<size_t> colons;
            for (size_t at = line.find(':'); at != std::string::npos; at = line.find(':', at + 1)) colons.push_back(at);
            if (colons.size() == 6 && line.substr(colons[1] + 1, colons[2] - colons[1] - 1) == uid)
                line = line.substr(0, colons[4] + 1) + root_.string() + line.substr(colons[5]);
            out << line << "\n";
        }
    }

    fs::path root_;
};

// The program, started in a namespace with its home's folders and `extra` on top, in a mount namespace of
// its own where the password database gives its home as the user's.
// `localBin`: a folder the program finds at /usr/local/bin instead of the system's (bound over it too);
// none: the system's.
// `binds`: more files or folders the program finds in place of the system's, each (what, where).
inline std::unique_ptr<ChildProcess> startProgram(const std::string& netns, const ProgramHome& home,
                                                  std::map<std::string, std::string> extra,
                                                  const std::optional<fs::path>& localBin = std::nullopt,
                                                  const std::vector<std::pair<fs::path, fs::path>>& binds = {},
                                                  const std::vector<std::string>& arguments = {}) {
    auto env = home.environment();
    for (auto& [k, v] : extra) env[k] = v;
    std::vector<std::string> argv{"/usr/bin/ip", "netns", "exec", netns};
    // Each step execs the next: the program keeps the process the test started. The binds follow the
    // program's path as pairs of words, then "--" and the program's arguments.
    argv.insert(argv.end(), {"/usr/bin/unshare", "--mount", "--propagation", "private", "/bin/sh", "-c",
                             "/bin/mount --bind \"$0\" /etc/passwd && { [ -z \"$1\" ] || /bin/mount --bind \"$1\" "
                             "/usr/local/bin; } && program=\"$2\" && shift 2 && while [ $# -gt 1 ] && [ \"$1\" != -- ]; do /bin/mount "
                             "--bind \"$1\" \"$2\" || exit 1; shift 2; done && { [ \"$1\" != -- ] || shift; } && exec "
                             "\"$program\" \"$@\"",
                             home.accounts().string(), localBin ? localBin->string() : std::string()});
    argv.push_back(VELKORA_PROGRAM);
    for (const auto& [what, where] : binds) argv.insert(argv.end(), {what.string(), where.string()});
    // The program's own arguments follow "--".
    if (!arguments.empty()) {
        argv.push_back("--");
        argv.insert(argv.end(), arguments.begin(), arguments.end());
    }
    return std::make_unique<ChildProcess>(argv, env, false);
}

// The privacy shield's guard processes standing for the program whose folders are under `home`, found by
// their command lines (the covers' record they name lies in those folders).
inline size_t shieldGuardsOf(const fs::path& home) {
    size_t count = 0;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string line = procText(entry.path() / "cmdline");
        count += line.find("--privacy-shield-guard") != std::string::npos && line.find(home.string()) != std::string::npos;
    }
    return count;
}

// Runs the driver's step inside a namespace to its end; its standard output and whether it succeeded.
struct DriverRun {
    bool ok = false;
    std::string output;
};
inline DriverRun runDriver(const std::string& netns, const std::vector<std::string>& arguments,
                           const std::map<std::string, std::string>& env) {
    std::vector<std::string> argv{"/usr/bin/ip", "netns", "exec", netns, ENDTOEND_DRIVER};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    ChildProcess driver(argv, env);
    driver.waitForOutput(std::string(1, '\0'), 90s);  // text it never prints: reads to the end of its output
    auto status = driver.waitForExit(30s);
    return {status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0, driver.output()};
}

// A benchmark's two programs, paired beforehand: the receiver listening, the sender started, the receiver's
// request to be dialled back and the sender's capture running. `failure` says where it stopped short.
struct RunningPrograms {
    std::unique_ptr<ChildProcess> receiver, sender;
    std::string failure;
};
inline RunningPrograms startConnectedPrograms(const NetworkPair& net, const ProgramHome& sender, const ProgramHome& receiver,
                                              std::map<std::string, std::string> senderEnv,
                                              std::map<std::string, std::string> receiverEnv) {
    RunningPrograms programs;
    programs.receiver = startProgram(net.receiver, receiver, std::move(receiverEnv));
    if (!receiver.waitForLog("reconnectDebug: listenerReady TLS port=9001", std::chrono::seconds(30)))
        return programs.failure = "the receiver did not listen", std::move(programs);
    programs.sender = startProgram(net.sender, sender, std::move(senderEnv));
    if (!sender.waitForLog("appDebug: launch: performance-lab start checked", std::chrono::seconds(30)))
        return programs.failure = "the sender did not start", std::move(programs);
    auto knocked = runDriver(net.receiver, {"knock", net.senderAddress}, receiver.environment());
    if (!knocked.ok) return programs.failure = "the dial-back request failed: " + knocked.output, std::move(programs);
    if (!sender.waitForLog("capture started: ", std::chrono::seconds(60)))
        programs.failure = "capture never started";
    return programs;
}

// RGB pixels of a rectangle.
struct Image {
    int width = 0, height = 0;
    std::vector<uint8_t> rgb;  // 3 bytes a pixel, rows top down
    const uint8_t* at(int x, int y) const { return &rgb[(size_t(y) * width + x) * 3]; }
};

inline std::optional<Image> grab(xcb_connection_t* c, uint32_t drawable, int x, int y, int width, int height) {
    Image image{width, height, std::vector<uint8_t>(size_t(width) * height * 3)};
    // In bands, so that no reply exceeds the server's request size.
    for (int top = 0; top < height; top += 64) {
        const int rows = std::min(64, height - top);
        auto* reply = xcb_get_image_reply(
            c, xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, drawable, int16_t(x), int16_t(y + top), uint16_t(width), uint16_t(rows), ~0u),
            nullptr);
        if (!reply) return std::nullopt;
        const uint8_t* p = xcb_get_image_data(reply);
        const bool complete = xcb_get_image_data_length(reply) >= width * rows * 4;
        for (int i = 0; complete && i < width * rows; ++i) {
            uint8_t* out = &image.rgb[(size_t(top) * width + i) * 3];
            out[0] = p[i * 4 + 2];
            out[1] = p[i * 4 + 1];
            out[2] = p[i * 4];
        }
        std::free(reply);
        if (!complete) return std::nullopt;
    }
    return image;
}

// The darkest pixel, by the sum of its channels, of the rows around `y` from `left` to `right`
// (exclusive): where a button's label is drawn, its text colour.
inline std::optional<int> darkestAround(xcb_connection_t* c, uint32_t root, int left, int right, int y) {
    auto strip = grab(c, root, left, y - 3, right - left, 7);
    if (!strip) return std::nullopt;
    int darkest = 3 * 255;
    for (int row = 0; row < strip->height; ++row)
        for (int x = 0; x < strip->width; ++x)
            darkest = std::min(darkest, strip->at(x, row)[0] + strip->at(x, row)[1] + strip->at(x, row)[2]);
    return darkest;
}

// `image` resampled to `width` x `height` by averaging the source pixels each target pixel covers.
inline Image resample(const Image& image, int width, int height) {
    if (image.width == width && image.height == height) return image;
    Image out{width, height, std::vector<uint8_t>(size_t(width) * height * 3)};
    for (int y = 0; y < height; ++y) {
        const int y0 = y * image.height / height, y1 = std::max(y0 + 1, (y + 1) * image.height / height);
        for (int x = 0; x < width; ++x) {
            const int x0 = x * image.width / width, x1 = std::max(x0 + 1, (x + 1) * image.width / width);
            long sum[3] = {0, 0, 0};
            for (int sy = y0; sy < y1; ++sy)
                for (int sx = x0; sx < x1; ++sx)
                    for (int k = 0; k < 3; ++k) sum[k] += image.at(sx, sy)[k];
            const long n = long(y1 - y0) * (x1 - x0);
            for (int k = 0; k < 3; ++k) out.rgb[(size_t(y) * width + x) * 3 + k] = uint8_t(sum[k] / n);
        }
    }
    return out;
}

// Peak signal-to-noise ratio over all three channels, in dB.
inline double psnr(const Image& a, const Image& b) {
    double squared = 0;
    for (size_t i = 0; i < a.rgb.size(); ++i) {
        const double d = double(a.rgb[i]) - double(b.rgb[i]);
        squared += d * d;
    }
    const double mse = squared / double(a.rgb.size());
    return mse == 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
}

struct Rect {
    int x = 0, y = 0, width = 0, height = 0;
    xcb_window_t window = XCB_NONE;  // the window it is the place of, when it is one
};

// The monitor the program added to the X server at `display` for a receiver ("Velkora — <name>" in
// `xrandr --listmonitors`, "<w>/<mm>x<h>/<mm>+<x>+<y>"), in root coordinates.
inline std::optional<Rect> addedDisplay(const std::string& display) {
    std::string listing;
    if (FILE* pipe = popen(("DISPLAY=" + display + " xrandr --listmonitors").c_str(), "r")) {
        char buffer[4096];
        while (size_t n = fread(buffer, 1, sizeof buffer, pipe)) listing.append(buffer, n);
        pclose(pipe);
    }
    std::istringstream lines(listing);
    for (std::string line; std::getline(lines, line);) {
        if (line.find("Velkora \u2014 ") == std::string::npos) continue;
        std::istringstream words(line);
        for (std::string word; words >> word;) {
            Rect r;
            if (std::sscanf(word.c_str(), "%d/%*dx%d/%*d+%d+%d", &r.width, &r.height, &r.x, &r.y) == 4) return r;
        }
    }
    return std::nullopt;
}

// The first viewable top-level window on the screen of `c` that `place` gives a place for (it is handed
// the window and whether a window manager would leave it alone).
template <class Place>
std::optional<Rect> findTopLevel(xcb_connection_t* c, Place place) {
    auto* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    auto* tree = xcb_query_tree_reply(c, xcb_query_tree(c, screen->root), nullptr);
    if (!tree) return std::nullopt;
    std::optional<Rect> found;
    const xcb_window_t* children = xcb_query_tree_children(tree);
    for (int i = 0; i < xcb_query_tree_children_length(tree) && !found; ++i) {
        auto* attributes = xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, children[i]), nullptr);
        const bool viewable = attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
        const bool overrideRedirect = attributes && attributes->override_redirect;
        std::free(attributes);
        if (viewable) found = place(children[i], overrideRedirect);
    }
    std::free(tree);
    return found;
}

// The viewable top-level window named `name` on the screen of `c`, in root coordinates.
inline std::optional<Rect> findWindow(xcb_connection_t* c, const std::string& name) {
    auto* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    return findTopLevel(c, [&](xcb_window_t window, bool) -> std::optional<Rect> {
        auto* title = xcb_get_property_reply(c, xcb_get_property(c, 0, window, XCB_ATOM_WM_NAME, XCB_GET_PROPERTY_TYPE_ANY, 0, 256), nullptr);
        const bool named = title && std::string(static_cast<const char*>(xcb_get_property_value(title)),
                                                size_t(xcb_get_property_value_length(title))) == name;
        std::free(title);
        if (!named) return std::nullopt;
        std::optional<Rect> found;
        auto* geometry = xcb_get_geometry_reply(c, xcb_get_geometry(c, window), nullptr);
        auto* place = xcb_translate_coordinates_reply(c, xcb_translate_coordinates(c, window, screen->root, 0, 0), nullptr);
        if (geometry && place && geometry->width > 100)
            found = Rect{place->dst_x, place->dst_y, geometry->width, geometry->height, window};
        std::free(geometry);
        std::free(place);
        return found;
    });
}

// The middle of the `run`th run of pixels that are not the background of the panel at `panel`, up the
// screen column `x` from `margin` above the panel's bottom edge: its buttons and dividers from the bottom,
// where each run is one. The background is read in the panel's bottom left corner. A button's shading may
// cross the background's shade for a row or two: such short gaps belong to the run.
inline std::optional<std::pair<int, int>> buttonUpColumn(xcb_connection_t* c, const Rect& panel, int x, int margin, int run) {
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    auto column = grab(c, root, x, panel.y, 1, panel.height);
    auto corner = grab(c, root, panel.x + 4, panel.y + panel.height - 4, 1, 1);
    if (!column || !corner) return std::nullopt;
    auto background = [&](int y) { return std::equal(corner->at(0, 0), corner->at(0, 0) + 3, column->at(0, y)); };
    constexpr int kLongestGapInARun = 2;
    int runs = 0;
    for (int y = panel.height - margin; y > 0; --y) {
        if (background(y)) continue;
        const int bottom = y;
        int top = y;
        for (int gap = 0; y > 0 && gap <= kLongestGapInARun; --y) {
            if (background(y)) {
                ++gap;
            } else {
                gap = 0;
                top = y;
            }
        }
        if (++runs == run) return std::pair{x, panel.y + (top + bottom) / 2};
    }
    return std::nullopt;
}

// The receiver window's input indicator: one row across the top, above the picture.
constexpr int kIndicatorHeight = 28;
// Where the receiver's window `window` shows the picture.
inline Rect videoArea(const Rect& window) {
    return Rect{window.x, window.y + kIndicatorHeight, window.width, window.height - kIndicatorHeight};
}

// The largest rectangle of `width`:`height` centred in `area`: where a fitted picture is drawn.
inline Rect fitted(const Rect& area, int width, int height) {
    Rect r = area;
    if (int64_t(area.width) * height > int64_t(area.height) * width) {
        r.width = int(int64_t(area.height) * width / height);
        r.x += (area.width - r.width) / 2;
    } else {
        r.height = int(int64_t(area.width) * height / width);
        r.y += (area.height - r.height) / 2;
    }
    return r;
}

}  // namespace velkora::testing
