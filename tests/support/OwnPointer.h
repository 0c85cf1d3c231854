#pragma once
// This computer's own pointer on a dummy Xorg started with `TestXServer::dummyXorgWithPointer`: the X
// server's test input driver makes it a real input device of the server, so a click through it is the
// owner's hand, where a click through XTEST is input another program made up. It is moved by messages
// written to the driver's socket (its protocol: each message a length and a type, then its fields, as a
// C compiler lays them out). Positions are in pixels of the whole screen, which grows with its monitors.
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

namespace velkora::testing {

class OwnPointer {
public:
    // Connects to the driver at `socket` (made once the server enabled the device) and to the server at
    // `display`, whose screen size places the pointer.
    OwnPointer(const std::string& socketPath, const std::string& display) : x_(xcb_connect(display.c_str(), nullptr)) {
        for (int attempt = 0; attempt < 200 && fd_ < 0; ++attempt) {
            int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            std::strncpy(address.sun_path, socketPath.c_str(), sizeof address.sun_path - 1);
            if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
                fd_ = fd;
                break;
            }
            if (fd >= 0) ::close(fd);
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        if (fd_ < 0 || xcb_connection_has_error(x_)) return;
        Version version{{sizeof(Version), kClientVersion}, 1, 1};
        Version answer{};
        ok_ = send(version) && receive(answer) && answer.header.type == kServerVersion && answer.major == 1;
    }
    ~OwnPointer() {
        if (fd_ >= 0) ::close(fd_);
        xcb_disconnect(x_);
    }
    OwnPointer(const OwnPointer&) = delete;
    OwnPointer& operator=(const OwnPointer&) = delete;

    bool ok() const { return ok_; }

    // Moves to (x, y) of the screen; true once the server has taken the move in.
    bool moveTo(int x, int y) {
        auto* screen = xcb_setup_roots_iterator(xcb_get_setup(x_)).data;
        auto* geometry = xcb_get_geometry_reply(x_, xcb_get_geometry(x_, screen->root), nullptr);
        if (!geometry) return false;
        const double width = geometry->width, height = geometry->height;
        std::free(geometry);
        Motion motion{};
        motion.header = {sizeof(Motion), kMotion};
        motion.absolute = 1;
        motion.valuators.mask[0] = 0b11;
        // The device's axes run from 0 to 65535 across the whole screen.
        motion.valuators.values[0] = (x + 0.5) * 65535.0 / width;
        motion.valuators.values[1] = (y + 0.5) * 65535.0 / height;
        return send(motion) && sync();
    }
    // Presses and releases the left button at (x, y).
    bool click(int x, int y) { return moveTo(x, y) && pressAndRelease(1); }
    // Turns the wheel `notches` clicks at (x, y), down or up.
    bool wheel(int x, int y, bool down, int notches) {
        if (!moveTo(x, y)) return false;
        for (int notch = 0; notch < notches; ++notch)
            if (!pressAndRelease(down ? 5 : 4)) return false;
        return true;
    }

private:
    // The driver's message types, in its protocol's order.
    enum Type : uint32_t { kClientVersion = 0, kWaitForSync = 1, kMotion = 2, kButton = 4 };
    enum Answer : uint32_t { kServerVersion = 0, kSyncFinished = 1 };
    struct Header {
        uint32_t length;  // of the whole message, this header included
        uint32_t type;
    };
    struct Valuators {
        uint32_t unaccelerated;
        uint8_t mask[8];
        double values[64];
        double unacceleratedValues[64];
    };
    struct Version {
        Header header;
        uint16_t major, minor;
    };
    struct Motion {
        Header header;
        uint32_t absolute;
        Valuators valuators;
    };
    struct Button {
        Header header;
        int32_t absolute;
        int32_t button;
        uint32_t press;
        Valuators valuators;
    };

    bool pressAndRelease(int32_t number) {
        for (uint32_t press : {1u, 0u}) {
            Button button{};
            button.header = {sizeof(Button), kButton};
            button.button = number;
            button.press = press;
            if (!send(button) || !sync()) return false;
        }
        return true;
    }
    template <class Message>
    bool send(const Message& message) const {
        return ::write(fd_, &message, sizeof message) == ssize_t(sizeof message);
    }
    template <class Message>
    bool receive(Message& message) const {
        size_t got = 0;
        while (got < sizeof message) {
            const ssize_t n = ::read(fd_, reinterpret_cast<char*>(&message) + got, sizeof message - got);
            if (n <= 0) return false;
            got += size_t(n);
        }
        return true;
    }
    // Waits until the server has handled everything sent before.
    bool sync() const {
        Header wait{sizeof(Header), kWaitForSync}, done{};
        return send(wait) && receive(done) && done.type == kSyncFinished;
    }

    xcb_connection_t* x_;
    int fd_ = -1;
    bool ok_ = false;
};

}  // namespace velkora::testing
