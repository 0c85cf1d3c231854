#pragma once
// A Window-mode workspace for input tests: answers every pointer question with one scripted point (or no
// window), says whether keys may be typed, scales scroll deltas by two, and records what it was asked
// ("target 2 at 0.5,0.25", "target 4", "keyboard", "probe 0.5,0.5", "clear", "autoPan on",
// "desktop trackpad"); this computer's pointer shows where the test says.
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "input/InputTargetMapper.h"

namespace velkora::testing {

inline std::string mapperLine(const char* format, double a, double b) {
    char line[64];
    std::snprintf(line, sizeof line, format, a, b);
    return line;
}

// A workspace that answers with one scripted point (or no window) and records what it was asked.
class FakeTargetMapper final : public InputTargetMapper {
public:
    std::optional<Point> targetPointer(const PointerEvent& event) override {
        std::string line = "target " + std::to_string(int(event.phase));
        if (event.at) line += mapperLine(" at %g,%g", event.at->x, event.at->y);
        if (event.by) line += mapperLine(" by %g,%g", event.by->x, event.by->y);
        calls.push_back(line);
        return answer;
    }
    bool checkKeyboardTarget() override {
        calls.push_back("keyboard");
        return deliverKeys;
    }
    Point mapScrollDelta(double dx, double dy) override { return {dx * 2, dy * 2}; }  // a tile shown at half size
    std::optional<Point> mapProbePoint(double x, double y) override {
        calls.push_back(mapperLine("probe %g,%g", x, y));
        return answer;
    }
    void clearPointerTarget() override { calls.push_back("clear"); }
    void setAutoPan(bool autoPan) override { calls.push_back(autoPan ? "autoPan on" : "autoPan off"); }
    void markDesktopTrackpadUse() override { calls.push_back("desktop trackpad"); }

    std::optional<PaneCursor> cursorInPane(bool, const Point&) override { return pane; }
    std::optional<OffPaneCursor> offPaneCursor(bool, const Point&) override { return offPane; }

    std::optional<Point> answer = Point{300, 200};
    std::optional<PaneCursor> pane;  // where the pointer shows, whatever it is asked
    std::optional<OffPaneCursor> offPane;
    bool deliverKeys = true;
    std::vector<std::string> calls;
};

}  // namespace velkora::testing
