#pragma once
// The receiver window's tests run Qt on a private Xvfb of 1440 x 875 that the test run starts: one
// server and one application for the process, both taken down at its end (the application first, so
// it never sees its server go). Pixels are read back from the server with GetImage.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <QApplication>
#include <QThread>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "support/TestXServer.h"

namespace velkora::testing {

class XDisplayEnvironment final : public ::testing::Environment {
public:
    static constexpr int kWidth = 1440, kHeight = 875;

    void SetUp() override {
        server_ = std::make_unique<TestXServer>(TestXServer::xvfb(kWidth, kHeight));
        ASSERT_FALSE(server_->display().empty()) << "Xvfb did not start";
        setenv("DISPLAY", server_->display().c_str(), 1);
        setenv("QT_QPA_PLATFORM", "xcb", 1);
        // Qt on xcb asks for the session bus. Without an address, libdbus would fork from Qt's bus
        // thread to launch one for this display, and under the sanitizers the forked child can block
        // for ever on an allocator lock another thread held at the fork. An address that leads nowhere
        // makes it fail at once, and keeps the tests off the user's own bus.
        const auto noBus = std::filesystem::temp_directory_path() / ("velkora-test-no-bus-" + std::to_string(getpid()));
        setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + noBus.string()).c_str(), 1);
        static int argc = 1;
        static char name[] = "velkora-tests";
        static char* argv[] = {name, nullptr};
        application_ = std::make_unique<QApplication>(argc, argv);
        connection_ = xcb_connect(server_->display().c_str(), nullptr);
    }
    void TearDown() override {
        if (connection_) xcb_disconnect(connection_);
        application_.reset();
        server_.reset();
    }

    static XDisplayEnvironment& shared() {
        static auto* environment = static_cast<XDisplayEnvironment*>(::testing::AddGlobalTestEnvironment(new XDisplayEnvironment));
        return *environment;
    }
    const std::string& display() const { return server_->display(); }
    xcb_connection_t* connection() const { return connection_; }

private:
    std::unique_ptr<TestXServer> server_;
    std::unique_ptr<QApplication> application_;
    xcb_connection_t* connection_ = nullptr;
};

// Registered with GoogleTest when the program starts, so the server is up before the first test.
inline const XDisplayEnvironment& displayEnvironment = XDisplayEnvironment::shared();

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
