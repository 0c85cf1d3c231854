#pragma once
// The last stage of a test's input chain: records each synthetic event as a short line ("key 30 down",
// "button left up", "move 640,400", "char U+00E9", "scroll 0,-3", "wheel 0,-1", "pen down
// 640,400 p32768 tilt 1,0 click 1", "proximity in 640,400", "releaseAll").
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "platform/input/SyntheticEventSink.h"

namespace velkora::testing {

class RecordingEventSink final : public SyntheticEventSink {
public:
    void movePointer(ScreenPoint p) override { add("move " + number(p.x) + "," + number(p.y)); }
    void button(MouseButton b, bool down) override {
        add(std::string("button ") + (b == MouseButton::left ? "left" : "right") + (down ? " down" : " up"));
    }
    void key(uint32_t code, bool down) override { add("key " + std::to_string(code) + (down ? " down" : " up")); }
    void typeCharacter(char32_t c) override {
        char text[16];
        std::snprintf(text, sizeof text, "char U+%04X", unsigned(c));
        add(text);
    }
    void scroll(int32_t dx, int32_t dy) override { add("scroll " + std::to_string(dx) + "," + std::to_string(dy)); }
    void wheel(int32_t x, int32_t y) override { add("wheel " + std::to_string(x) + "," + std::to_string(y)); }
    // "pen down 640,400 p32768 tilt 1,0 click 1"
    void pen(PenAction action, ScreenPoint p, const TabletReading& r) override {
        static constexpr const char* kNames[] = {"down", "drag", "up", "hover"};
        add(std::string("pen ") + kNames[int(action)] + " " + number(p.x) + "," + number(p.y) + " p" +
            std::to_string(r.pressure) + " tilt " + number(r.tiltX) + "," + number(r.tiltY) + " click " +
            std::to_string(r.clickState));
    }
    void penProximity(bool entering, ScreenPoint p) override {
        add(std::string("proximity ") + (entering ? "in " : "out ") + number(p.x) + "," + number(p.y));
    }
    void releaseAll() override {
        ++releases;
        add("releaseAll");
    }

    // The events so far, emptied.
    std::vector<std::string> take() { return std::exchange(events, {}); }

    std::vector<std::string> events;
    int releases = 0;

private:
    void add(std::string line) { events.push_back(std::move(line)); }
    static std::string number(double v) {
        char text[32];
        std::snprintf(text, sizeof text, "%g", v);
        return text;
    }
};

}  // namespace velkora::testing
