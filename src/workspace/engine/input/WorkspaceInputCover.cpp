/*
 * Settles whether a point is covered in stages, cheapest first. The windows above the target are
 * reduced to those that show at the point and are not exempt, then read front to back for one that
 * decides the answer alone. Only when nothing but raised, display-filling surfaces remain, and the
 * point lies on the target or an exempt window, is the window manager asked. Nothing is kept
 * between calls; a service left unset counts as a no or as no answer.
 */
#include "workspace/engine/input/WorkspaceInputCover.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace velkora::WorkspaceInputCover {

namespace {

// The comparisons are strict, so an opacity of exactly 0.01 already counts as transparent. The
// same limit applies to a window's cover and to the target's own dialogs.
constexpr double kTransparent = 0.01;
// Side of the square around the point for which a covered answer from the hit test is reported.
constexpr double kHitSquare = 80;

// Compares position and size, not containment: both origins and both extents may each differ by up
// to `tolerance`.
bool within(const WorkspaceRect& a, const WorkspaceRect& b, double tolerance) {
    return std::abs(a.x - b.x) <= tolerance && std::abs(a.y - b.y) <= tolerance && std::abs(a.width - b.width) <= tolerance &&
           std::abs(a.height - b.height) <= tolerance;
}

Verdict covered(uint32_t by, const WorkspaceRect& cache) { return {Verdict::Kind::covered, by, cache}; }

}  // namespace

std::optional<Window> fromWindowInfo(const ListedWindow& listed) {
    if (listed.frame.width <= 0 || listed.frame.height <= 0) return std::nullopt;
    Window window;
    window.id = listed.windowID;
    window.owner = listed.wmClass;
    // Stacking is reduced to two levels because the verdict only asks whether a window is raised.
    // Docks and windows of kind `other` count as raised even without the `above` flag.
    window.layer = listed.above || listed.kind == WindowKind::dock || listed.kind == WindowKind::other ? 1 : 0;
    window.bounds = {double(listed.frame.x), double(listed.frame.y), double(listed.frame.width), double(listed.frame.height)};
    window.alpha = listed.opacity;
    // An unknown process becomes -1, which `panelOverlays` skips, so such a window is never
    // exempted as a file chooser.
    window.pid = listed.processID > 0 ? listed.processID : -1;
    return window;
}

std::string Verdict::description() const {
    switch (kind) {
    case Kind::clear: return "clear";
    case Kind::outside: return "outside";
    case Kind::covered: break;
    }
    char text[160];
    // The casts cut fractions off, so a cache starting at 10.9 is printed as 10; the text is for
    // reading, not for comparing areas.
    std::snprintf(text, sizeof text, "covered(by=%s cache=%d,%d %dx%d)", by ? std::to_string(*by).c_str() : "none", int(cache.x),
                  int(cache.y), int(cache.width), int(cache.height));
    return text;
}

std::set<uint32_t> panelOverlays(const Inputs& inputs, const Services& services, bool& asked) {
    std::set<uint32_t> overlays;
    // The list runs front to back, so entry i + 1 is the window directly behind entry i. A chooser
    // is recognised only when it lies straight on the target or one of its own windows; with any
    // other window between them it gets no reference.
    for (size_t i = 0; i < inputs.above.size(); ++i) {
        const Window& window = inputs.above[i];
        if (window.id == 0 || window.pid <= 0 || window.layer != 0 || !(window.alpha > kTransparent)) continue;
        std::optional<WorkspaceRect> reference;
        if (i + 1 < inputs.above.size()) {
            const Window& next = inputs.above[i + 1];
            if (next.id == inputs.target || inputs.ownWindows.contains(next.id)) reference = next.bounds;
        } else {
            // Nothing listed lies behind the last entry, so it is measured against the target
            // itself: with a target at 100,100 of 800x600, a window at 100,101 of the same size
            // matches.
            reference = inputs.targetFrame;
        }
        if (!reference || !within(window.bounds, *reference, 1)) continue;
        // The flag is only ever set here, never cleared, so the caller has to start it at false.
        // The process is looked up last, once the cheaper checks on layer, opacity and position
        // have passed.
        asked = true;
        if (services.isVerifiedOpenSavePanelService && services.isVerifiedOpenSavePanelService(window.pid)) overlays.insert(window.id);
    }
    return overlays;
}

Evaluation verdict(const Inputs& inputs, const Services& services) {
    Evaluation evaluation;
    std::set<uint32_t> exempt = panelOverlays(inputs, services, evaluation.askedOpenSavePanel);
    exempt.insert(inputs.ownWindows.begin(), inputs.ownWindows.end());
    std::vector<const Window*> candidates;
    for (const auto& window : inputs.above)
        if (!exempt.contains(window.id) && window.alpha > kTransparent && window.bounds.contains(inputs.point))
            candidates.push_back(&window);
    for (const Window* candidate : candidates) {
        // An ordinary window covers even when it is as large as the display; only raised surfaces
        // get the display-filling exception below.
        if (candidate->layer <= 0) {
            evaluation.verdict = covered(candidate->id, candidate->bounds);
            return evaluation;
        }
        // On a 1920x1080 display a raised 1920x30 bar fails this test and covers, while a raised
        // 1920x1080 surface passes and leaves the decision to the windows behind it or to the hit
        // test.
        const bool fillsDisplay = std::any_of(inputs.displays.begin(), inputs.displays.end(), [&](const auto& display) {
            return display.contains(inputs.point) && within(display, candidate->bounds, 0.5);
        });
        if (!fillsDisplay) {
            evaluation.verdict = covered(candidate->id, candidate->bounds);
            return evaluation;
        }
    }
    // A dialog can reach past the target's frame, so a point on one counts as the target's even
    // there.
    const bool onOwn = std::any_of(inputs.above.begin(), inputs.above.end(), [&](const Window& window) {
        return exempt.contains(window.id) && window.alpha > kTransparent && window.bounds.contains(inputs.point);
    });
    const bool onTarget = inputs.targetFrame && inputs.targetFrame->contains(inputs.point);
    // Tested after the covering windows, so a point off the target but under another window is
    // reported as covered, not as outside.
    if (!onOwn && !onTarget) {
        evaluation.verdict = {Verdict::Kind::outside, std::nullopt, {}};
        return evaluation;
    }
    if (candidates.empty()) {
        evaluation.verdict = {Verdict::Kind::clear, std::nullopt, {}};
        return evaluation;
    }
    // Only surfaces filling a display lie over the point: the window manager says what is under it.
    evaluation.usedHitTest = true;
    evaluation.hit = services.windowAtPoint ? services.windowAtPoint(inputs.point) : std::nullopt;
    // No answer from the window manager falls through to covered: the event is withheld rather
    // than sent to an unknown window.
    if (evaluation.hit && (*evaluation.hit == inputs.target || exempt.contains(*evaluation.hit))) {
        evaluation.verdict = {Verdict::Kind::clear, std::nullopt, {}};
        return evaluation;
    }
    const double half = kHitSquare / 2;
    // The hit test spoke for one point only, so the cache is a small square and not the whole
    // surface: for 500,300 it is 460,260 80x80. `by` names the front-most surface, not the window
    // the hit test returned.
    evaluation.verdict = covered(candidates.front()->id, {inputs.point.x - half, inputs.point.y - half, kHitSquare, kHitSquare});
    return evaluation;
}

// The whole path has to match one folder and name pair, so a longer name or the same program in
// another folder is refused.
bool isOpenSavePanelService(const std::string& path) {
    static const char* const kFolders[] = {"/usr/libexec/", "/usr/lib/", "/usr/lib/x86_64-linux-gnu/", "/usr/lib/aarch64-linux-gnu/"};
    static const char* const kNames[] = {"xdg-desktop-portal-gtk", "xdg-desktop-portal-gnome", "xdg-desktop-portal-kde"};
    for (const char* folder : kFolders)
        for (const char* name : kNames)
            if (path == std::string(folder) + name) return true;
    return false;
}

}  // namespace velkora::WorkspaceInputCover
