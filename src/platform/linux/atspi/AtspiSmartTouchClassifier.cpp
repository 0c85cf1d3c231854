/*
 * Classifies a screen point by going down the accessibility tree and up again. windowAt() picks
 * the top-level window, deepestAt() descends to the innermost element under the point, and
 * classify() climbs through the parents, turning each raw role into a SmartTouchRole. That chain,
 * innermost first, goes to classifySmartTouchChain() together with facts about the window and the
 * point's height. classify() takes the shared lock once at its start, and the helpers rely on it
 * being held.
 */
#include "platform/linux/atspi/AtspiSmartTouchClassifier.h"

#include "platform/linux/atspi/AtspiAccess.h"

#include <cmath>
#include <cstdlib>
#include <vector>

namespace velkora {
namespace {

// Bounds the descent, so a program whose elements keep answering with further children cannot hold
// the shared lock without end.
constexpr int kDeepestLevel = 64;

template <class T>
using Ref = AtspiRef<T>;
using CallError = AtspiCallError;

// Folds the toolkit's many roles into the few the classifier tells apart. A role not listed
// becomes other, which still takes a place in the chain.
SmartTouchRole roleOf(AtspiRole role) {
    switch (role) {
    case ATSPI_ROLE_SCROLL_PANE: return SmartTouchRole::scrollArea;
    case ATSPI_ROLE_DOCUMENT_WEB: return SmartTouchRole::webArea;
    case ATSPI_ROLE_SLIDER:
    case ATSPI_ROLE_SCROLL_BAR:
    case ATSPI_ROLE_SPIN_BUTTON:
    case ATSPI_ROLE_SEPARATOR:
    case ATSPI_ROLE_COLOR_CHOOSER:
    case ATSPI_ROLE_LEVEL_BAR:
    case ATSPI_ROLE_DIAL: return SmartTouchRole::control;
    case ATSPI_ROLE_FRAME:
    case ATSPI_ROLE_WINDOW:
    case ATSPI_ROLE_DIALOG: return SmartTouchRole::window;
    case ATSPI_ROLE_APPLICATION:
    case ATSPI_ROLE_DESKTOP_FRAME: return SmartTouchRole::boundary;
    case ATSPI_ROLE_TOOL_BAR: return SmartTouchRole::toolbar;
    case ATSPI_ROLE_PANEL:
    case ATSPI_ROLE_FILLER:
    case ATSPI_ROLE_SPLIT_PANE: return SmartTouchRole::group;
    case ATSPI_ROLE_LABEL:
    case ATSPI_ROLE_STATIC: return SmartTouchRole::staticText;
    default: return SmartTouchRole::other;
    }
}

// An element that returns no state set counts as not having the state, so windowAt() skips such a
// window.
bool hasState(AtspiAccessible* element, AtspiStateType state) {
    Ref<AtspiStateSet> states(atspi_accessible_get_state_set(element));
    return states && atspi_state_set_contains(states.get(), state);
}

// Gives nothing when the element has no component interface or the call fails. The rectangle
// belongs to the caller and is freed on both paths.
std::optional<ScreenRect> extentsOf(AtspiAccessible* element) {
    Ref<AtspiComponent> component(atspi_accessible_get_component_iface(element));
    if (!component) return std::nullopt;
    CallError e;
    AtspiRect* rect = atspi_component_get_extents(component.get(), ATSPI_COORD_TYPE_SCREEN, &e.error);
    if (!rect || e.failed()) {
        g_free(rect);
        return std::nullopt;
    }
    ScreenRect out{double(rect->x), double(rect->y), double(rect->width), double(rect->height)};
    g_free(rect);
    return out;
}

// The showing top-level window containing the point; an active one wins over the others.
Ref<AtspiAccessible> windowAt(int x, int y) {
    Ref<AtspiAccessible> desktop(atspi_get_desktop(0));
    if (!desktop) return Ref<AtspiAccessible>();
    Ref<AtspiAccessible> found;
    CallError e;
    const int applications = atspi_accessible_get_child_count(desktop.get(), &e.error);
    for (int a = 0; a < applications && !e.failed(); ++a) {
        CallError ea;
        Ref<AtspiAccessible> application(atspi_accessible_get_child_at_index(desktop.get(), a, &ea.error));
        if (!application) continue;
        const int windows = atspi_accessible_get_child_count(application.get(), &ea.error);
        for (int w = 0; w < windows && !ea.failed(); ++w) {
            CallError ew;
            Ref<AtspiAccessible> window(atspi_accessible_get_child_at_index(application.get(), w, &ew.error));
            if (!window || !hasState(window.get(), ATSPI_STATE_SHOWING)) continue;
            Ref<AtspiComponent> component(atspi_accessible_get_component_iface(window.get()));
            if (!component || !atspi_component_contains(component.get(), x, y, ATSPI_COORD_TYPE_SCREEN, &ew.error))
                continue;
            // An active window ends the search at once; otherwise the first match in the desktop's
            // order is kept, and later inactive matches do not replace it.
            if (hasState(window.get(), ATSPI_STATE_ACTIVE)) return window;
            if (!found) found = std::move(window);
        }
    }
    return found;
}

// The deepest element under the point inside `window`.
Ref<AtspiAccessible> deepestAt(Ref<AtspiAccessible> element, int x, int y) {
    for (int level = 0; level < kDeepestLevel; ++level) {
        Ref<AtspiComponent> component(atspi_accessible_get_component_iface(element.get()));
        if (!component) break;
        CallError e;
        Ref<AtspiAccessible> child(
            atspi_component_get_accessible_at_point(component.get(), x, y, ATSPI_COORD_TYPE_SCREEN, &e.error));
        // An element may name itself as the one under the point, which would repeat until the
        // level limit. On an error or no child, the element reached so far is the answer.
        if (!child || e.failed() || child.get() == element.get()) break;
        element = std::move(child);
    }
    return element;
}

}  // namespace

std::optional<SmartTouchVerdict> AtspiSmartTouchClassifier::classify(ScreenPoint point) {
    std::lock_guard guard(atspiLock());
    // The lock is already held here because atspiConnected() needs it. The finite checks must
    // precede the conversion below, since turning NaN or infinity into an int is undefined.
    if (!std::isfinite(point.x) || !std::isfinite(point.y) || !atspiConnected(addresses_)) return std::nullopt;
    // Rounds down rather than toward zero, so points left of or above the origin land in the right
    // pixel: -0.5 becomes -1, where a plain cast would give 0.
    const int x = int(std::floor(point.x)), y = int(std::floor(point.y));
    Ref<AtspiAccessible> window = windowAt(x, y);
    if (!window) return std::nullopt;
    Ref<AtspiAccessible> element = deepestAt(Ref<AtspiAccessible>(ATSPI_ACCESSIBLE(g_object_ref(window.get()))), x, y);

    std::vector<SmartTouchRole> chain;
    Ref<AtspiAccessible> top;
    // Climbs from the innermost element until the chain is ended by a role, the limit is reached,
    // a parent is missing or a call fails. In the last three cases top stays empty and the roles
    // gathered so far are still classified.
    for (Ref<AtspiAccessible> current(ATSPI_ACCESSIBLE(g_object_ref(element.get())));
         current && int(chain.size()) < kSmartTouchChainLimit;) {
        CallError e;
        const AtspiRole raw = atspi_accessible_get_role(current.get(), &e.error);
        if (e.failed()) break;
        const SmartTouchRole role = roleOf(raw);
        chain.push_back(role);
        // The second argument is true only for the innermost element, whose role was pushed just
        // above.
        if (endsSmartTouchChain(role, chain.size() == 1)) {
            // The move empties current, so the loop has to be left straight away.
            top = std::move(current);
            break;
        }
        Ref<AtspiAccessible> parent(atspi_accessible_get_parent(current.get(), &e.error));
        if (e.failed()) break;
        current = std::move(parent);
    }

    SmartTouchWindow about;
    // Window facts are filled in only if the climb really ended at a window; otherwise the
    // defaults of SmartTouchWindow go to the classifier.
    if (!chain.empty() && chain.back() == SmartTouchRole::window && top) {
        CallError e;
        // Asks for the raw role again because roleOf() merged frame, window and dialog into one
        // value, and only a frame counts as standard. The error is tested after the call, as &&
        // evaluates left to right.
        about.standard = atspi_accessible_get_role(top.get(), &e.error) == ATSPI_ROLE_FRAME && !e.failed();
        // Top-level windows are moved by the window manager, which also draws their title bars: the
        // program's own tree has no close button to measure a title band by.
        about.movable = true;
        about.frame = extentsOf(top.get());
    }
    return classifySmartTouchChain(chain, about, point.y);
}

}  // namespace velkora
