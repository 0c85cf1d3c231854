// A device's requests on the window browser's own route, against a browser that lists three windows (one
// minimised) and two monitors: "windowClose", "windowAction", "cursorToDisplay", "overviewCursorWatch" and
// "displayIdentify". The input's first byte says whether the device may give input (bit 0), whether it
// holds control at the moment of a move or close (bit 1), whether the session asks at all (bit 2) and
// whether the browser is a peek's (bit 3); the rest is one message or an array of them, read as the
// sender reads a device's message. A message whose "type" is none of those five is sent as the one its
// place picks. The clock moves 90 ms after each message.
// Whatever arrives: every close answer names a window a close asked for, comes at most once per request
// and says "control" when the device may not give input, and only a listed window is ever closed; only a
// listed window is brought forward, and outside a peek only one off screen; the pointer moves only with input
// allowed and control held, to the middle of a listed monitor; labels show at most once every 2 s, one per
// listed monitor; pointer reports come only while a watch is on, at most one per 0.1 s; and nothing else
// is sent but listings.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "../ControlMessage.h"
#include "../PrivateFolders.h"
#include "support/ManualScheduler.h"
#include "workspace/catalog/DesktopAppIdentities.h"
#include "workspace/catalog/WindowCatalogService.h"

namespace {

using namespace velkora;

constexpr const char* kTypes[] = {"windowClose", "windowAction", "cursorToDisplay", "overviewCursorWatch", "displayIdentify"};
constexpr size_t kMaxMessages = 48;
constexpr auto kStep = std::chrono::milliseconds(90);

void require(bool holds) {
    if (!holds) std::abort();
}

// A pointer that drifts a little every time it is read, so a watch has something to report.
struct DriftingPointer final : DesktopPointer {
    std::map<uint32_t, DisplayRect> monitors;
    std::vector<std::pair<uint32_t, DisplayPoint>> moves;
    double x = 10;
    std::optional<DisplayPoint> location() override {
        x += 7;
        if (x > 3000) x = 10;
        return DisplayPoint{x, 20};
    }
    bool moveTo(uint32_t id, DisplayPoint point) override {
        moves.emplace_back(id, point);
        return monitors.contains(id) && monitors.at(id).contains(point);
    }
};

ShareableContentSnapshot desktop(DriftingPointer& pointer) {
    ShareableContentSnapshot content;
    content.existing.emplace();
    for (uint32_t i = 0; i < 3; ++i) {
        ListedWindow window;
        window.windowID = 500 + i;
        window.processID = int32_t(10 + i);
        window.wmInstance = "editor";
        window.wmClass = "Editor";
        window.title = "Notes " + std::to_string(i);
        window.onScreen = i != 2;
        window.minimised = i == 2;
        window.frame = {int32_t(40 * i), 30, 640, 480};
        content.windows.push_back(window);
        (*content.existing)[window.windowID] = window.processID;
    }
    int x = 0;
    for (uint32_t i = 0; i < 2; ++i) {
        MonitorDescription monitor;
        monitor.displayID = 100 + i;
        monitor.name = i == 0 ? "Built-in" : " Side \n";
        monitor.primary = i == 0;
        const int width = i == 0 ? 1440 : 1920, height = i == 0 ? 900 : 1080;
        monitor.pixels = monitor.bounds = {x, 0, width, height};
        content.displays.push_back(monitor);
        pointer.monitors[monitor.displayID] = DisplayRect{double(x), 0, double(width), double(height)};
        x += width;
    }
    return content;
}

double seconds(const testing::ManualScheduler& queue) { return queue.uptimeSeconds(); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const auto folders = fuzzing::usePrivateFolders("window-catalog");
    if (size == 0) return 0;
    const bool inputAllowed = data[0] & 1, holdsControl = data[0] & 2, asksControl = data[0] & 4, peek = data[0] & 8;
    const auto input = fuzzing::controlMessage(data + 1, size - 1);
    if (input.is_discarded()) return 0;
    std::vector<nlohmann::json> messages;
    if (input.is_array()) {
        for (const auto& message : input)
            if (messages.size() < kMaxMessages) messages.push_back(message);
    } else {
        messages.push_back(input);
    }

    auto queue = std::make_shared<testing::ManualScheduler>();
    auto pointer = std::make_shared<DriftingPointer>();
    std::vector<WindowCatalogEntry> closed;
    std::vector<WindowCatalogEntry> forward;
    std::vector<std::pair<double, std::map<uint32_t, DisplayIdentifyLabel>>> labels;
    std::vector<std::pair<double, nlohmann::ordered_json>> sent;
    const auto listing = desktop(*pointer);

    WindowCatalogService::Services services;
    services.queue = queue;
    services.list = [&listing](auto done) { done(listing); };
    services.apps = std::make_shared<DesktopAppIdentities>(std::vector<std::string>{(folders / "data").string()}, "",
                                                           [](int32_t) { return std::string(); });
    services.ownPid = 99;
    services.pointer = pointer;
    services.showIdentifyLabels = [&](std::map<uint32_t, DisplayIdentifyLabel> shown, double) {
        labels.emplace_back(seconds(*queue), std::move(shown));
    };
    services.closeWindow = [&](const WindowCatalogEntry& window, std::function<bool()> hasControl,
                               std::function<void(WindowCloseResult)> done) {
        closed.push_back(window);
        done(hasControl && !hasControl() ? WindowCloseResult::control : WindowCloseResult::closed);
    };
    services.bringForward = [&](const WindowCatalogEntry& window, std::function<bool()>, std::function<void()> done) {
        forward.push_back(window);
        done();
    };
    auto service = WindowCatalogService::make("host-1", !peek, services);
    service->sendMessage = [&](const nlohmann::ordered_json& message) { sent.emplace_back(seconds(*queue), message); };
    service->handleRequest({{"type", "windowCatalogRequest"}}, {}, true, {});
    queue->drain();

    // What the device saw listed: the windows by number with their generations, and the monitors.
    std::map<uint32_t, uint64_t> listedWindows;
    for (const auto& [at, message] : sent)
        if (message.value("type", "") == "windowCatalog")
            for (const auto& window : message.value("windows", nlohmann::ordered_json::array()))
                listedWindows[window.at("id").get<uint32_t>()] = window.at("gen").get<uint64_t>();
    require(listedWindows.size() == 3);
    const size_t beforeRequests = sent.size();

    std::multiset<uint32_t> closeAsked;
    std::vector<std::pair<double, double>> watches;  // from when to when a watch was on (until the next off)
    std::optional<double> watchingSince;
    for (size_t i = 0; i < messages.size(); ++i) {
        auto& message = messages[i];
        if (message.is_object()) {
            const auto type = message.find("type");
            const bool known = type != message.end() && type->is_string() &&
                               std::find(std::begin(kTypes), std::end(kTypes), type->get<std::string>()) != std::end(kTypes);
            if (!known) message["type"] = kTypes[i % std::size(kTypes)];
            if (message["type"] == "windowClose") {
                const auto window = message.find("window");
                if (window != message.end() && window->is_number_integer() && window->get<int64_t>() >= 0 &&
                    window->get<int64_t>() <= int64_t(UINT32_MAX))
                    closeAsked.insert(uint32_t(window->get<int64_t>()));
            }
            if (message["type"] == "overviewCursorWatch") {
                const auto on = message.find("on");
                if (on != message.end() && on->is_boolean()) {
                    if (on->get<bool>() && !watchingSince) watchingSince = seconds(*queue);
                    if (!on->get<bool>() && watchingSince) {
                        watches.emplace_back(*watchingSince, seconds(*queue));
                        watchingSince.reset();
                    }
                }
            }
        }
        std::function<bool()> hasControl;
        if (asksControl) hasControl = [holdsControl] { return holdsControl; };
        service->handleRequest(message, {}, inputAllowed, hasControl);
        queue->drain();
        queue->advance(kStep);
    }
    if (watchingSince) watches.emplace_back(*watchingSince, seconds(*queue) + 1);
    service->stop();
    queue->drain();

    const bool mayAct = inputAllowed && (!asksControl || holdsControl);
    // Closes and what the device was told of them.
    for (const auto& window : closed) {
        require(inputAllowed && listedWindows.contains(window.windowID));
        require(listedWindows.at(window.windowID) == window.generation);
    }
    std::multiset<uint32_t> answered;
    std::optional<double> lastReport;
    for (size_t i = beforeRequests; i < sent.size(); ++i) {
        const auto& [at, message] = sent[i];
        const std::string type = message.value("type", "");
        if (type == "windowCloseResult") {
            const uint32_t window = message.at("window").get<uint32_t>();
            answered.insert(window);
            require(answered.count(window) <= closeAsked.count(window));
            if (!inputAllowed) require(message.at("result") == "control");
            if (!listedWindows.contains(window)) require(!inputAllowed || message.at("result") == "stale");
        } else if (type == "overviewCursor") {
            require(std::any_of(watches.begin(), watches.end(), [at = at](const auto& watch) {
                return at >= watch.first && at <= watch.second;
            }));
            // At most one report per 0.1 s (a tick may come a hair early on the clock's rounding).
            if (lastReport) require(at - *lastReport >= 0.099);
            lastReport = at;
        } else {
            require(type == "windowCatalog");
        }
    }
    // Windows brought forward.
    for (const auto& window : forward) {
        require(inputAllowed && listedWindows.contains(window.windowID));
        if (!peek) require(window.availability == WindowAvailability::offscreen);
    }
    // Pointer moves: only when the device may act, to the middle of a listed monitor.
    for (const auto& [display, point] : pointer->moves) {
        require(mayAct && pointer->monitors.contains(display));
        require(pointer->monitors.at(display).contains(point));
    }
    // Labels: one per listed monitor, at most once every 2 s.
    for (size_t i = 0; i < labels.size(); ++i) {
        require(!labels[i].second.empty() && labels[i].second.size() <= pointer->monitors.size());
        for (const auto& [display, label] : labels[i].second) require(pointer->monitors.contains(display) && !label.text.empty());
        if (i > 0) require(labels[i].first - labels[i - 1].first >= WindowCatalogService::kIdentifySpacing);
    }
    return 0;
}
