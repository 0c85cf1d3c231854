/*
 * Answers questions about the desktop's windows and sends requests about them, over one X
 * connection that is opened at the first call that needs it. The public calls take the lock, let
 * connected() find or remake the connection, and then use the EWMH helper, the window reader or a
 * plain map request. When no connection can be had they return none, false or failed.
 */
#include "platform/linux/x11/EwmhHostWindows.h"

#include <algorithm>

#include "platform/linux/x11/EwmhProperties.h"
#include "platform/linux/x11/XServerConnection.h"

namespace velkora {

EwmhHostWindows::EwmhHostWindows(std::string display) : display_(std::move(display)) {}

EwmhHostWindows::~EwmhHostWindows() {
    ewmh_.reset();  // before the connection it reads
}

// Runs under the lock its callers hold. The members are set after both opens succeed, so a failure
// leaves them empty and the next call tries again. Atoms are interned anew, since another server
// may number them differently.
bool EwmhHostWindows::connected() {
    if (connection_ && ewmh_ && !xcb_connection_has_error(connection_->get())) return true;
    ewmh_.reset();
    connection_.reset();
    auto opened = XServerConnection::open(display_);
    if (!opened) return false;
    auto ewmh = EwmhProperties::open((*opened)->get(), (*opened)->root());
    if (!ewmh) return false;
    connection_ = std::move(opened).value();
    ewmh_ = std::move(ewmh);
    atoms_ = internListingAtoms(connection_->get());
    return true;
}

std::optional<std::vector<ListedWindow>> EwmhHostWindows::stacking() {
    std::lock_guard guard(lock_);
    if (!connected()) return std::nullopt;
    const auto windows = ewmh_->clientListStacking();
    // An empty list is reported as none, just like a list that could not be had.
    if (windows.empty()) return std::nullopt;
    ShareableContentSnapshot snapshot;
    readListedWindows(connection_->get(), connection_->root(), windows, atoms_, snapshot);
    return std::move(snapshot.windows);
}

std::optional<ListedWindow> EwmhHostWindows::describe(uint32_t window) {
    std::lock_guard guard(lock_);
    if (!connected()) return std::nullopt;
    ShareableContentSnapshot snapshot;
    // The window is passed as a stacking list of one, so at most one entry comes back, while
    // `existing` is still filled from the manager's client list.
    readListedWindows(connection_->get(), connection_->root(), {window}, atoms_, snapshot);
    // Only a window the manager manages: a frame or a child of one is not a window of the desktop.
    if (snapshot.windows.empty() || !snapshot.existing || !snapshot.existing->contains(window)) return std::nullopt;
    return std::move(snapshot.windows.front());
}

std::optional<uint32_t> EwmhHostWindows::activeWindow() {
    std::lock_guard guard(lock_);
    if (!connected()) return std::nullopt;
    return ewmh_->activeWindow();
}

bool EwmhHostWindows::showAgain(uint32_t window) {
    std::lock_guard guard(lock_);
    if (!connected()) return false;
    // A minimised client goes back to its normal state when mapped again.
    const auto cookie = xcb_map_window_checked(connection_->get(), window);
    // The check waits for the server's answer, so a window that is gone gives false here.
    if (auto* error = xcb_request_check(connection_->get(), cookie)) {
        std::free(error);
        return false;
    }
    return true;
}

bool EwmhHostWindows::activate(uint32_t window) {
    std::lock_guard guard(lock_);
    if (!connected()) return false;
    ewmh_->requestActiveWindow(window);
    return true;
}

HostWindows::CloseAsk EwmhHostWindows::askToClose(uint32_t window) {
    std::lock_guard guard(lock_);
    if (!connected()) return CloseAsk::failed;
    const auto takes = ewmh_->takesDeleteWindow(window);
    if (!takes) return CloseAsk::failed;
    // A program without the polite request would only be killed by its manager: that is no close button.
    if (!*takes) return CloseAsk::noCloseButton;
    ewmh_->requestCloseWindow(window);
    return CloseAsk::sent;
}

bool EwmhHostWindows::minimise(uint32_t window) {
    std::lock_guard guard(lock_);
    if (!connected()) return false;
    ewmh_->requestIconic(window);
    return true;
}

}  // namespace velkora
