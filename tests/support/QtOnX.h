#pragma once
// Qt on a test's own X server, and reading that server back: the application made for the display, one
// pixel of a window, and running the event loop until something happened.
#include <stdlib.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <QApplication>
#include <QThread>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace velkora::testing {

// The process's application, on X display `display` (which becomes $DISPLAY). `sessionBus`: the
// address of a test's own session bus; none: no bus at all.
inline std::unique_ptr<QApplication> startQtOnX(const std::string& display, const std::string& sessionBus = {}) {
    setenv("DISPLAY", display.c_str(), 1);
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    // Qt on xcb asks for the session bus. Without an address, libdbus would fork from Qt's bus
    // thread to launch one for this display, and under the sanitizers the forked child can block
    // for ever on an allocator lock another thread held at the fork. An address that leads nowhere
    // makes it fail at once, and keeps the tests off the user's own bus.
    const auto noBus = std::filesystem::temp_directory_path() / ("velkora-test-no-bus-" + std::to_string(getpid()));
    setenv("DBUS_SESSION_BUS_ADDRESS", sessionBus.empty() ? ("unix:path=" + noBus.string()).c_str() : sessionBus.c_str(), 1);
    static int argc = 1;
    static char name[] = "velkora-tests";
    static char* argv[] = {name, nullptr};
    return std::make_unique<QApplication>(argc, argv);
}

struct Rgb {
    int r = 0, g = 0, b = 0;
};

// The colour of one pixel of `window` (its own coordinates), read from the server.
inline std::optional<Rgb> pixelOf(xcb_connection_t* connection, uint32_t window, int x, int y) {
    auto* reply = xcb_get_image_reply(connection, xcb_get_image(connection, XCB_IMAGE_FORMAT_Z_PIXMAP, window, int16_t(x),
                                                               int16_t(y), 1, 1, ~0u),
                                      nullptr);
    if (!reply) return std::nullopt;
    std::optional<Rgb> colour;
    if (xcb_get_image_data_length(reply) >= 4) {
        const uint8_t* p = xcb_get_image_data(reply);
        colour = Rgb{p[2], p[1], p[0]};
    }
    std::free(reply);
    return colour;
}

// Runs the Qt event loop and `step` until `done` or about `seconds`.
template <class Done, class Step>
bool spinUntil(Done done, Step step, int seconds = 20) {
    for (int i = 0; i < seconds * 200 && !done(); ++i) {
        step();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(2);
    }
    return done();
}

inline bool near(const Rgb& a, const Rgb& b, int tolerance) {
    return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance && std::abs(a.b - b.b) <= tolerance;
}

}  // namespace velkora::testing
