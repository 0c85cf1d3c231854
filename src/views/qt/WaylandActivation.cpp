#include "views/qt/WaylandActivation.h"

#include <wayland-client.h>

#include <qpa/qplatformnativeinterface.h>
#include <QGuiApplication>
#include <QWindow>

#include <cerrno>
#include <cstring>

#include "xdg-activation-v1-client-protocol.h"

namespace velkora {
namespace {

// Far below what one Wayland message holds: a longer string would make the library end the process.
constexpr size_t kLongestActivationToken = 1024;

void bindActivationGlobal(void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t) {
    auto* activation = static_cast<xdg_activation_v1**>(data);
    if (*activation || std::strcmp(interface, xdg_activation_v1_interface.name) != 0) return;
    *activation = static_cast<xdg_activation_v1*>(wl_registry_bind(registry, name, &xdg_activation_v1_interface, 1));
}

const wl_registry_listener activationRegistryListener = {
    bindActivationGlobal,
    [](void*, wl_registry*, uint32_t) {},
};

}  // namespace

Result<void> activateWaylandWindow(QWindow& window, const std::string& token) {
    if (token.empty() || token.size() > kLongestActivationToken) return failure("no usable activation token");
    QPlatformNativeInterface* native = QGuiApplication::platformNativeInterface();
    auto* display = native ? static_cast<wl_display*>(native->nativeResourceForIntegration("wl_display")) : nullptr;
    if (!display) return failure("no Wayland connection");
    auto* surface = static_cast<wl_surface*>(native->nativeResourceForWindow("surface", &window));
    if (!surface) return failure("the window has no Wayland surface");

    // The registry, and the activation bound from it, on a queue of their own: one round trip lists the
    // compositor's globals to them alone.
    wl_event_queue* queue = wl_display_create_queue(display);
    auto* onQueue = static_cast<wl_display*>(wl_proxy_create_wrapper(display));
    wl_proxy_set_queue(reinterpret_cast<wl_proxy*>(onQueue), queue);
    wl_registry* registry = wl_display_get_registry(onQueue);
    wl_proxy_wrapper_destroy(onQueue);
    xdg_activation_v1* activation = nullptr;
    wl_registry_add_listener(registry, &activationRegistryListener, &activation);

    Result<void> result;
    if (wl_display_roundtrip_queue(display, queue) < 0) {
        result = failure("the Wayland connection failed", wl_display_get_error(display));
    } else if (!activation) {
        result = failure("the compositor offers no window activation");
    } else {
        xdg_activation_v1_activate(activation, token.c_str(), surface);
    }
    if (activation) xdg_activation_v1_destroy(activation);
    wl_registry_destroy(registry);
    wl_event_queue_destroy(queue);
    // What a full socket keeps back goes with Qt's next flush.
    if (result.ok() && wl_display_flush(display) < 0 && errno != EAGAIN)
        result = failure("the activation request could not be sent", errno);
    return result;
}

}  // namespace velkora
