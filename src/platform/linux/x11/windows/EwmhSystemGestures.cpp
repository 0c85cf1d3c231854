/*
 * Carries out one gesture per call and keeps no state between calls. Unsupported gestures are
 * turned away before any connection is opened; then the connection, the atoms and the desktop
 * numbers are obtained in that order, and a failure at any of these steps is logged and ends the
 * call.
 */
#include "platform/linux/x11/windows/EwmhSystemGestures.h"

#include "platform/linux/x11/windows/EwmhProperties.h"
#include "platform/linux/x11/XServerConnection.h"

namespace velkora {

void EwmhSystemGestures::perform(SystemGesture gesture) {
    const bool switching = gesture == SystemGesture::nextSpace || gesture == SystemGesture::previousSpace;
    if (!switching && gesture != SystemGesture::showDesktop) {
        log_("System gesture skipped: " + std::string(systemGestureName(gesture)) + " is not available on this desktop");
        return;
    }
    auto connection = XServerConnection::open(display_);
    if (!connection) {
        log_("System gesture skipped: " + connection.error().message);
        return;
    }
    const XServerConnection& x = **connection;
    auto ewmh = EwmhProperties::open(x.get(), x.root());
    if (!ewmh) {
        log_("System gesture skipped: the X server did not answer");
        return;
    }
    // An unreadable state counts as not showing, so the request is then to show the desktop.
    if (gesture == SystemGesture::showDesktop) return ewmh->requestShowingDesktop(!ewmh->showingDesktop().value_or(false));
    const auto count = ewmh->numberOfDesktops();
    const auto at = ewmh->currentDesktop();
    if (!count || !at) {
        log_("System gesture skipped: the window manager names no desktops");
        return;
    }
    // Desktops count from 0: with 4 of them, desktop 3 gives 4 < 4 and nothing is sent, so there
    // is no wrap to the first.
    if (gesture == SystemGesture::nextSpace && *at + 1 < *count) ewmh->requestCurrentDesktop(*at + 1);
    // The test for 0 comes first because the unsigned subtraction would wrap. The second bound
    // covers a current index beyond the count: at 5 of 3, 4 < 3 fails.
    if (gesture == SystemGesture::previousSpace && *at > 0 && *at - 1 < *count) ewmh->requestCurrentDesktop(*at - 1);
}

}  // namespace velkora
