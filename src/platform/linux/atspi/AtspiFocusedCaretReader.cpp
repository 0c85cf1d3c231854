/*
 * Finds the text caret on screen by walking the accessibility tree from the desktop through
 * applications and windows to a focused element, then asking that element's text for character
 * boxes. focusedCaret() holds the shared lock for the whole walk, since the helpers call the
 * library without locking. A child that fails to answer is skipped, and without a focused element
 * there is no caret. The choice between the boxes sits in caretFromExtents(), which makes no bus
 * call and works on plain values.
 */
#include "platform/linux/atspi/AtspiFocusedCaretReader.h"

#include <cmath>

#include "platform/linux/atspi/AtspiAccess.h"

namespace velkora {
namespace {

// How far into a window the search for the focused element goes, in levels and in elements.
constexpr int kCaretSearchDepth = 32;
// One budget for the whole search, not one per window: focusedElement() passes the same counter to
// each window, so a huge first window leaves less for the later ones.
constexpr int kCaretSearchElements = 4000;

bool caretHasState(AtspiAccessible* element, AtspiStateType state) {
    AtspiRef<AtspiStateSet> states(atspi_accessible_get_state_set(element));
    return states && atspi_state_set_contains(states.get(), state);
}

// The finite checks come first because an infinite width would pass the comparison below. A height
// of 400 is accepted and 401 is not; a width of 0 is fine, as only an edge of the box is used.
bool usableCaretRect(const ScreenRect& r) {
    return std::isfinite(r.x) && std::isfinite(r.y) && std::isfinite(r.width) && std::isfinite(r.height) &&
           r.height > 0 && r.height <= 400 && r.width >= 0;
}

// The focused element under `element`, depth first; `budget` counts the elements looked at.
AtspiRef<AtspiAccessible> focusedUnder(AtspiAccessible* element, int depth, int& budget) {
    // The last unit of budget still pays for an element: 1 drops to 0 and the element is examined,
    // the next call gets -1 and returns empty. The window itself is depth 0.
    if (--budget < 0 || depth > kCaretSearchDepth) return AtspiRef<AtspiAccessible>();
    AtspiRef<AtspiStateSet> states(atspi_accessible_get_state_set(element));
    if (!states) return AtspiRef<AtspiAccessible>();
    // Tested before the showing state, so a focused element is returned even when it does not
    // report itself as showing. The extra reference is for the returned holder; the caller's
    // holder keeps its own.
    if (atspi_state_set_contains(states.get(), ATSPI_STATE_FOCUSED))
        return AtspiRef<AtspiAccessible>(ATSPI_ACCESSIBLE(g_object_ref(element)));
    // Hidden parts of a window hold no focus worth following.
    if (depth > 0 && !atspi_state_set_contains(states.get(), ATSPI_STATE_SHOWING)) return AtspiRef<AtspiAccessible>();
    AtspiCallError e;
    const int children = atspi_accessible_get_child_count(element, &e.error);
    for (int i = 0; i < children && !e.failed() && budget > 0; ++i) {
        AtspiCallError ec;
        AtspiRef<AtspiAccessible> child(atspi_accessible_get_child_at_index(element, i, &ec.error));
        // One child that does not answer is passed over without ending the search of its siblings,
        // which is why each child has its own error object.
        if (!child || ec.failed()) continue;
        if (auto found = focusedUnder(child.get(), depth + 1, budget)) return found;
    }
    return AtspiRef<AtspiAccessible>();
}

// The focused element of the programs' windows: in an active window when one has it, else in any.
AtspiRef<AtspiAccessible> focusedElement() {
    AtspiRef<AtspiAccessible> desktop(atspi_get_desktop(0));
    if (!desktop) return AtspiRef<AtspiAccessible>();
    int budget = kCaretSearchElements;
    AtspiRef<AtspiAccessible> inactive;
    AtspiCallError e;
    const int applications = atspi_accessible_get_child_count(desktop.get(), &e.error);
    for (int a = 0; a < applications && !e.failed() && budget > 0; ++a) {
        AtspiCallError ea;
        AtspiRef<AtspiAccessible> application(atspi_accessible_get_child_at_index(desktop.get(), a, &ea.error));
        if (!application || ea.failed()) continue;
        const int windows = atspi_accessible_get_child_count(application.get(), &ea.error);
        for (int w = 0; w < windows && !ea.failed() && budget > 0; ++w) {
            AtspiCallError ew;
            AtspiRef<AtspiAccessible> window(atspi_accessible_get_child_at_index(application.get(), w, &ew.error));
            if (!window || ew.failed()) continue;
            auto found = focusedUnder(window.get(), 0, budget);
            if (!found) continue;
            // Activity is asked only of windows that hold a focused element, so an active window
            // without one does not end the search.
            if (caretHasState(window.get(), ATSPI_STATE_ACTIVE)) return found;
            // Keeps the first match from an inactive window and goes on looking for an active one.
            // If the budget runs out meanwhile, this match is the answer.
            if (!inactive) inactive = std::move(found);
        }
    }
    return inactive;
}

std::optional<ScreenRect> characterExtents(AtspiText* text, int offset) {
    AtspiCallError e;
    AtspiRect* rect = atspi_text_get_character_extents(text, offset, ATSPI_COORD_TYPE_SCREEN, &e.error);
    // The rectangle is heap memory owned by the caller, so each path frees it; g_free accepts
    // null.
    if (!rect || e.failed()) {
        g_free(rect);
        return std::nullopt;
    }
    const ScreenRect out{double(rect->x), double(rect->y), double(rect->width), double(rect->height)};
    g_free(rect);
    return out;
}

}  // namespace

std::optional<ScreenRect> AtspiFocusedCaretReader::caretFromExtents(bool password, std::optional<ScreenRect> atCaret,
                                                                   std::optional<ScreenRect> before) {
    if (password) return std::nullopt;  // passwords are never followed
    if (atCaret && usableCaretRect(*atCaret)) return ScreenRect{atCaret->x, atCaret->y, 0, atCaret->height};
    // With the caret after the last character, a box before it of x 100, y 20, width 8, height 16
    // gives a caret at x 108, y 20, width 0, height 16.
    if (before && usableCaretRect(*before)) return ScreenRect{before->x + before->width, before->y, 0, before->height};
    return std::nullopt;
}

std::optional<ScreenRect> AtspiFocusedCaretReader::focusedCaret() {
    std::lock_guard guard(atspiLock());
    if (!atspiConnected(addresses_)) return std::nullopt;
    AtspiRef<AtspiAccessible> element = focusedElement();
    if (!element) return std::nullopt;
    AtspiCallError e;
    const AtspiRole role = atspi_accessible_get_role(element.get(), &e.error);
    // Leaving here also keeps the error object empty for its second use below: GLib calls must not
    // be given an error that is already set.
    if (e.failed()) return std::nullopt;
    AtspiRef<AtspiText> text(atspi_accessible_get_text_iface(element.get()));
    if (!text) return std::nullopt;
    const int offset = atspi_text_get_caret_offset(text.get(), &e.error);
    if (e.failed() || offset < 0) return std::nullopt;
    const auto atCaret = characterExtents(text.get(), offset);
    // At offset 0 there is no earlier character, so in an empty text an unusable box at the caret
    // means no caret at all.
    const auto before = offset > 0 ? characterExtents(text.get(), offset - 1) : std::nullopt;
    return caretFromExtents(role == ATSPI_ROLE_PASSWORD_TEXT, atCaret, before);
}

}  // namespace velkora
