#pragma once
// Two windows the owner of a GNOME Wayland desktop shares with a device: the desktop portal's stand-in
// backend plays the owner choosing them, and each is a test source of its own on the desktop's PipeWire
// that draws itself anew in a flat colour of its own while it runs, as a desktop's window streams do. The
// program names them "Shared window 1" and "Shared window 2", in the order the owner's choice hands them
// out.
// Tests that use it link libsystemd, libpipewire and the platform library.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <thread>

#include "EndToEndRig.h"
#include "support/HeadlessMutter.h"
#include "support/PipeWireTestProducer.h"
#include "support/StandInPortal.h"

namespace velkora::testing {

class SharedWindowsOnMutter {
public:
    // The first window (the "editor", 320x240, the portal's window "11") and the second (the "clock",
    // 200x150, "12"), each in its colour (0xRRGGBB).
    static constexpr uint32_t kEditorColour = 0x00c04020;
    static constexpr uint32_t kClockColour = 0x002060c0;
    static constexpr uint32_t kEditorWindow = 11, kClockWindow = 12;

    // The portal and its folders in `folder`, on `desktop`'s bus and PipeWire.
    SharedWindowsOnMutter(const HeadlessMutter& desktop, const std::filesystem::path& folder)
        : editor_(desktop.pipewire().connect(), 320, 240), clock_(desktop.pipewire().connect(), 200, 150) {
        const uint32_t editorNode = editor_.waitForNode(), clockNode = clock_.waitForNode();
        if (editorNode == 0 || clockNode == 0) return;
        StandInPortalScript script{.sourceTypes = 1 | 2,
                                   .streams = {{.nodeID = editorNode, .width = 320, .height = 240, .id = std::to_string(kEditorWindow)},
                                               {.nodeID = clockNode, .width = 200, .height = 150, .id = std::to_string(kClockWindow)}}};
        portal_ = std::make_unique<StandInPortal>(desktop.bus(), folder, script, desktop.pipewire().runtime());
        drawing_ = std::jthread([this](std::stop_token stop) {
            while (!stop.stop_requested()) {
                editor_.send({.pixel = kEditorColour});
                clock_.send({.pixel = kClockColour});
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
        });
    }
    ~SharedWindowsOnMutter() {
        // The sources stop drawing before the portal and they go.
        drawing_.request_stop();
        if (drawing_.joinable()) drawing_.join();
    }
    SharedWindowsOnMutter(const SharedWindowsOnMutter&) = delete;
    SharedWindowsOnMutter& operator=(const SharedWindowsOnMutter&) = delete;

    // Whether both sources have nodes and the portal came up.
    bool up() const { return portal_ && portal_->up(); }
    StandInPortal& portal() { return *portal_; }

    // Pixels of `image` within a few levels of `rgb` (0xRRGGBB), counted on every other row and column.
    static size_t colouredPixels(const Image& image, uint32_t rgb) {
        size_t count = 0;
        const int r = int(rgb >> 16), g = int((rgb >> 8) & 0xff), b = int(rgb & 0xff);
        for (int y = 0; y < image.height; y += 2)
            for (int x = 0; x < image.width; x += 2) {
                const uint8_t* p = image.at(x, y);
                count += std::abs(p[0] - r) <= 12 && std::abs(p[1] - g) <= 12 && std::abs(p[2] - b) <= 12;
            }
        return count * 4;
    }

private:
    PipeWireTestProducer editor_, clock_;
    std::unique_ptr<StandInPortal> portal_;
    std::jthread drawing_;
};

}  // namespace velkora::testing
