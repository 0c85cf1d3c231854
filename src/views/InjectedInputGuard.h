#pragma once
// Keeps made-up input away from windows whose buttons grant something to a device. On X, a program can
// post input through the XTEST extension (which is how a device's own pointer and keys reach this
// desktop) or send a synthetic event to a window; either would let a device answer a question about
// itself. The guard reads every event before the toolkit does and drops, for a guarded window:
// - a pointer or touch press (and its release) that came from an XTEST device or was sent by a client;
// - a core pointer press whose device cannot be told (the toolkit then reads no XInput 2 events);
// - every key: a guarded window is answered by pointer only, so no key can reach its buttons.
// A dropped press is reported through `refused`. Outside X (offscreen, tests) nothing is filtered.
// Main thread only.
#include <QAbstractNativeEventFilter>
#include <QPointer>
#include <cstdint>
#include <functional>
#include <string_view>
#include <utility>
#include <vector>

class QWidget;
struct xcb_connection_t;

namespace velkora {

// What a guarded panel logs when it refuses a made-up press on one of its buttons.
inline constexpr std::string_view kInjectedGrantRefusedLine =
    "SECURITY: a grant button was pressed by injected input; ignored";

// The toolkit's connection to the X server and the XInput extension's major opcode (0 without the
// extension); no connection outside X.
struct ToolkitXInput {
    xcb_connection_t* connection = nullptr;
    uint8_t opcode = 0;
};
ToolkitXInput toolkitXInput();

class InjectedInputGuard final : public QAbstractNativeEventFilter {
public:
    explicit InjectedInputGuard(std::function<void()> refused);
    ~InjectedInputGuard() override;
    InjectedInputGuard(const InjectedInputGuard&) = delete;
    InjectedInputGuard& operator=(const InjectedInputGuard&) = delete;

    // Guards the native window of `window` (a top-level widget) for as long as it lives.
    void guard(QWidget& window);
    // The guard reads the display server's events.
    bool active() const { return connection_ != nullptr; }

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

    // Whether XInput device `deviceid` posts input made up by a client (an XTEST device).
    static bool isXTestDevice(xcb_connection_t* connection, uint16_t deviceid);

private:
    bool isGuarded(uint32_t window) const;

    xcb_connection_t* connection_ = nullptr;
    uint8_t xinputOpcode_ = 0;
    std::vector<QPointer<QWidget>> windows_;
    std::function<void()> refused_;
    std::pair<uint32_t, uint16_t> lastRefused_{0, 0};  // the server time and device of the last refused press
};

}  // namespace velkora
