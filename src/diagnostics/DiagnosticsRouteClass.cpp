/*
 * Reduces an optional connection route to its diagnostics class; a missing route is unknown, and
 * remote and relay share one class.
 */
#include "diagnostics/DiagnosticsRouteClass.h"

namespace velkora {

DiagnosticsRouteClass diagnosticsRouteClass(std::optional<ConnectionRoute> route) {
    if (!route) return DiagnosticsRouteClass::unknown;
    switch (*route) {
    case ConnectionRoute::usb: return DiagnosticsRouteClass::usb;
    case ConnectionRoute::awdl: return DiagnosticsRouteClass::awdl;
    case ConnectionRoute::lan: return DiagnosticsRouteClass::lan;
    case ConnectionRoute::remote:
    case ConnectionRoute::relay: return DiagnosticsRouteClass::remote;
    }
    // Reached only when the stored value matches none of the cases.
    return DiagnosticsRouteClass::unknown;
}

}  // namespace velkora
