#pragma once
// Keeps made-up input away from windows whose buttons grant something to a device. On X, a program can
// post input through the XTEST extension (which is how a device's own pointer and keys reach this
// desktop) or send a synthetic event to a window; either would let a device answer a question about
// itself. The guard reads every event before the toolkit does and drops, for a guarded window:
// - a pointer or touch press (and its release) that came from an XTEST device or was sent by a client;
// - a core pointer press whose device cannot be told (the toolkit then reads no XInput 2 events);
// - every key: a guarded window is answered by pointer only, so no key can reach its buttons.
// A dropped press is reported through `refused`. Outside X (offscreen, tests) nothing is filtered.
// A window guarded with a `grantAt` test is guarded only where it grants: made-up pointer input passes
// everywhere else (a device may always refuse), and keys pass (its grant buttons take no keys).
// Main thread only.
#include <QAbstractNativeEventFilter>
#include <QPoint>
#include <QPointer>
#include <cstdint>
#include <functional>
#include <string_view>
#include <utility>
#include <vector>

#include "input/ArmedGrants.h"

class QWidget;
struct xcb_connection_t;

namespace velkora {

// The toolkit's connection to the X server and the XInput extension's major opcode (0 without the
// extension); no connection outside X.
struct ToolkitXInput {
    xcb_connection_t* connection = nullptr;
    uint8_t opcode = 0;
};
ToolkitXInput toolkitXInput();

// Whether `at` (in `window`'s coordinates) lies on one of the shown `grants`: the `grantAt` test of a
// panel whose grants are buttons. A grant that is gone or hidden grants nothing.
bool anyGrantAt(const QWidget& window, const std::vector<QWidget*>& grants, QPoint at);

class InjectedInputGuard final : public QAbstractNativeEventFilter {
public:
    explicit InjectedInputGuard(std::function<void()> refused);
    ~InjectedInputGuard() override;
    InjectedInputGuard(const InjectedInputGuard&) = delete;
    InjectedInputGuard& operator=(const InjectedInputGuard&) = delete;

    // Guards the native window of `window` (a top-level widget) for as long as it lives.
    void guard(QWidget& window);
    // Guards only the places of `window` (in its own coordinates) for which `grantAt` is true.
    void guard(QWidget& window, std::function<bool(QPoint)> grantAt);
    // The guard reads the display server's events.
    bool active() const { return connection_ != nullptr; }

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

    // Whether XInput device `deviceid` posts input made up by a client (an XTEST device).
    static bool isXTestDevice(xcb_connection_t* connection, uint16_t deviceid);

private:
    struct Guarded {
        QPointer<QWidget> window;
        std::function<bool(QPoint)> grantAt;  // empty: the whole window grants
    };
    const Guarded* guarded(uint32_t window) const;
    // Whether a press at `pixel` of the guarded window would reach something that grants.
    static bool grants(const Guarded& w, QPoint pixel);

    xcb_connection_t* connection_ = nullptr;
    uint8_t xinputOpcode_ = 0;
    std::vector<Guarded> windows_;
    std::function<void()> refused_;
    std::pair<uint32_t, uint16_t> lastRefused_{0, 0};  // the server time and device of the last refused press
};

}  // namespace velkora
