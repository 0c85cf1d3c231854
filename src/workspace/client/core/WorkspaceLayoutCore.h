#pragma once
// The receiver's own layout of panes and floats for the connected sender, and the input focus among
// them: the one writer of both. It commits edits with undo (a continuous gesture leaves one step),
// stores the layout in the user defaults under "workspace.layout." + the sender and the named layouts
// under "workspace.saved." + the sender, fits it to the video window (the canvas) and publishes it,
// stamps each tile's view with an epoch, and sends it as one "workspaceRequest" 60 ms after the last
// change. Arranging (presets, divider moves, swaps, a pane's own view) and one pane shown alone on this
// computer are edits of it too. What it needs of the sender, the catalog and the gestures it reads
// through `Link`; the other components change the layout only through these operations.
//
// Runs on the main queue the workspace model lives on (its send timer runs there too); holds no lock.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "foundation/Executor.h"
#include "workspace/client/catalog/CatalogItems.h"
#include "workspace/client/messages/WorkspaceMessages.h"
#include "workspace/client/core/WorkspaceSavedLayouts.h"
#include "workspace/layout/WorkspaceArrangement.h"
#include "workspace/layout/WorkspaceHistory.h"
#include "workspace/layout/WorkspaceLayout.h"
#include "workspace/layout/WorkspaceRequestFields.h"

namespace velkora {

class UserDefaults;

class WorkspaceLayoutCore {
public:
    static constexpr Duration kSendDelay = std::chrono::milliseconds(60);
    static constexpr const char* kLayoutKeyPrefix = "workspace.layout.";
    static constexpr const char* kSavedLayoutsKeyPrefix = "workspace.saved.";

    using Edit = std::function<WorkspaceLayout(const WorkspaceLayout&)>;

    // What the layout needs of the workspace around it.
    struct Link {
        virtual ~Link() = default;
        // The connected sender, none before the first; whether this computer shows Window view.
        virtual const std::optional<std::string>& host() const = 0;
        virtual bool windowMode() const = 0;
        // The sender draws floats; this computer's setting allows them; the sender lifts them.
        virtual bool canFloat() const = 0;
        virtual bool floatsAllowedHere() const = 0;
        virtual bool canLiftFloats() const = 0;
        // The tile the sender's last workspace state reports active.
        virtual std::optional<std::string> activeTile() const = 0;
        // The settings store, none before it is given.
        virtual UserDefaults* defaults() const = 0;
        // The layout stored instead of the one shown (an app-first session keeps the one it replaced), or none.
        virtual const WorkspaceLayout* storedInstead() const = 0;
        // The sender's last window catalog, the tiles whose window it no longer lists, the display a
        // source shows, and the generations known for windows.
        virtual const std::optional<WorkspaceCatalogMessage>& catalog() const = 0;
        virtual const std::set<std::string>& missing() const = 0;
        virtual std::optional<CatalogDisplayItem> catalogDisplay(const WorkspaceSource& source) const = 0;
        virtual std::optional<uint64_t> windowGeneration(const WorkspaceSource& source) const = 0;
        virtual void setWindowGeneration(const WorkspaceSource& source, uint64_t generation) = 0;
        virtual bool listedThisConnection(const std::string& windowKey) const = 0;
        // `layout` without the windows the sender reported closed (itself when none were).
        virtual WorkspaceLayout withoutClosedWindows(const WorkspaceLayout& layout) const = 0;
        // A float is being moved by the person; the floats lifted out of the sender's picture.
        virtual bool floatGestureUnderWay() const = 0;
        virtual std::set<std::string> liftedFloats() const = 0;
        virtual bool isLifted(const std::string& tile) const = 0;
        // Every float docks now (floats are not allowed here): a float move under way is forgotten.
        virtual void floatsDocking() = 0;
        // The tiles of the user's layout changed; the layout was published again; an edit was committed.
        virtual void tilesChanged() = 0;
        virtual void refreshed() = 0;
        virtual void edited() = 0;
        virtual bool send(const nlohmann::ordered_json& message) = 0;
        // Tells the observers to read the workspace again.
        virtual void announceChange() = 0;
    };

    WorkspaceLayoutCore(Scheduler& main, std::unique_ptr<Link> link);
    ~WorkspaceLayoutCore();
    WorkspaceLayoutCore(const WorkspaceLayoutCore&) = delete;
    WorkspaceLayoutCore& operator=(const WorkspaceLayoutCore&) = delete;

    // The layouts: the user's own, fitted to the canvas, and the one drawn (with the local full screen);
    // the tiles the canvas had no room for; how many panes it holds.
    const WorkspaceLayout& saved() const { return saved_; }
    const WorkspaceLayout& arranged() const { return arranged_; }
    const WorkspaceLayout& layout() const { return layout_; }
    const std::vector<std::string>& stacked() const { return stacked_; }
    int capacity() const { return capacity_; }
    WorkspaceArrangement arrangement() const;
    bool canUndo() const { return canUndo_; }
    bool canRedo() const { return canRedo_; }
    const WorkspaceHistory& history() const { return history_; }
    int64_t nextTile() const { return nextTile_; }
    int64_t nextViewEpoch() const { return nextViewEpoch_; }
    std::optional<int64_t> viewEpoch(const std::string& tile) const;
    WorkspaceSize size() const { return size_; }
    const std::optional<WorkspaceHinge>& hinge() const { return hinge_; }
    const std::optional<std::string>& localFullscreen() const { return localFullscreen_; }
    const std::vector<WorkspaceSavedLayout>& savedLayouts() const { return savedLayouts_; }
    // A layout send waits for the sender's first window catalog.
    bool awaitingCatalogToSend() const { return awaitingCatalogToSend_; }

    // ---- Commits ----
    // One edit of the layout as the canvas shows it: an edit that changes nothing is dropped; otherwise
    // the user's layout before it is kept for undo, the result is stored, published and sent 60 ms later.
    void edit(const Edit& edit);
    // The same; false when it changed nothing.
    bool commit(const Edit& edit);
    // A continuous gesture: its commits between these two leave one undo step, stored once at its end.
    void beginGesture();
    void endGesture();
    // The user's layout becomes `layout` and is laid out again, with no undo step and not stored.
    void replaceSaved(WorkspaceLayout layout);
    // A float's move ends with `result`: one undo step back to `before` when given and different; stored,
    // laid out again and sent 60 ms later.
    void endFloatMove(WorkspaceLayout result, const std::optional<WorkspaceLayout>& before);
    // The last undo step goes when it holds the user's layout as it is.
    void dropUndoStepIfUnchanged();
    // One undo step: the tile alone, with no pane shown alone; stored and published.
    void showAlone(const WorkspaceTile& tile);
    // One undo step: the user's layout becomes `layout` without its empty tiles, with no pane shown alone;
    // stored and published (sent once Window view asks for it).
    void startFrom(const WorkspaceLayout& layout);
    // One undo step: `layout` with `fullscreen` shown alone comes back; stored, published and sent at once.
    void restore(WorkspaceLayout layout, std::optional<std::string> fullscreen);
    // The catalog named the layout's windows: a changed layout is stored; published again either way.
    void takeNamed(WorkspaceLayout named);
    // Windows closed on the sender left the layout: stored, published and sent at once.
    void dropClosed(WorkspaceLayout layout);
    // The layout stored for `host`, with an empty history and its named layouts.
    void loadFor(const std::string& host);
    // Fits the user's layout to the canvas again and publishes it (no observer is told).
    void refresh();

    // ---- Sending ----
    // The layout goes to the sender 60 ms after the last schedule, or on the next turn when immediate.
    void scheduleSend(bool immediate);
    void sendNow();
    // The next send waits for a window catalog; taking it reports whether one was waiting.
    void awaitCatalog() { awaitingCatalogToSend_ = true; }
    bool takeAwaitingCatalog() { return std::exchange(awaitingCatalogToSend_, false); }
    // The connection ended: nothing more goes out, and the views stamped for it are forgotten.
    void stopSending();
    void forgetViews();

    // ---- New tiles ----
    // The next tile ID ("w" and a number), taken.
    std::string takeTileID();
    WorkspaceTile newTile(const WorkspaceSource& source);

    // ---- Arranging ----
    // The layout with the preset's shape: its tree panes in order, then catalog windows no pane shows
    // (minimized ones skipped) until the preset is full, the others left out; floats stay.
    WorkspaceLayout presetLayout(const WorkspaceLayout& layout, WorkspacePreset preset);
    void applyPreset(WorkspacePreset preset);
    void moveDivider(const WorkspaceDivider& divider, double shift, const std::optional<WorkspaceRect>& safeArea,
                     const std::vector<WorkspaceRect>& obstacles);
    void undo();
    void redo();
    void saveLayoutAs(const std::string& name);
    void applySavedLayout(const std::string& id);
    void deleteSavedLayout(const std::string& id);
    // The pane trades places with the focused pane, else with the tree's last pane.
    void swapTiles(const std::string& tile);
    void removeTile(const std::string& tile);
    bool canAddPane() const;
    // A pane's own view: filling the pane or fitted into it, turned, zoomed.
    bool tileFillsPane(const std::string& tile) const;
    void setTileFill(const std::string& tile, bool fill);
    void resetTileView(const std::string& tile);
    void rotateTile(const std::string& tile);
    // The canvas: a change refits the floats, publishes the layout again and schedules a send.
    void updateScreenGeometry(double width, double height, std::optional<WorkspaceHinge> hinge);

    // ---- One pane alone on this computer ----
    void enterLocalFullscreen(const std::string& tile);
    void exitLocalFullscreen();
    // The local full screen ends when it shows `tile` (nothing is published).
    void leaveLocalFullscreen(const std::string& tile);

    // ---- Focus ----
    // The tile with input focus: the local trackpad focus, else the sender's active tile, else the first
    // trackpad pane on the canvas by ID.
    std::optional<std::string> focusTileID() const;
    const std::optional<std::string>& localTrackpadFocus() const { return localTrackpadFocus_; }
    const std::optional<std::string>& hovered() const { return hovered_; }
    void updateHoveredTile(std::optional<WorkspacePoint> point);
    // Gives a pane the input focus and tells the sender (a trackpad pane is this computer's own).
    void focusTile(const std::string& tile, bool raise);
    // Focus leaves a float just closed: to the topmost other untucked float, else the last focused pane.
    void moveFocusOffFloat(const std::string& tile);
    // The session ended: no focus is asked for or kept locally.
    void forgetSessionFocus();

private:
    void store();
    void finishReplacement(bool tilesChanged);
    void dockAllFloats();
    bool isStackedTrackpadPane(const std::string& tile) const;
    std::string viewSignature(const WorkspaceTile& tile, const std::optional<WorkspaceRect>& frame) const;
    void stampViewEpochs(const std::map<std::string, WorkspaceTile>& tiles, const std::map<std::string, WorkspaceRect>& frames);
    std::vector<std::pair<uint32_t, uint64_t>> watchList(const std::string& host) const;
    void loadSavedLayouts();
    void storeSavedLayouts(std::vector<WorkspaceSavedLayout> list);
    // `nextTile` goes past the largest number of the layout's tile IDs (IDs without one are ignored).
    void raiseNextTileAbove(const WorkspaceLayout& layout);

    Scheduler& main_;
    std::unique_ptr<Link> link_;
    std::shared_ptr<WorkspaceLayoutCore*> self_ = std::make_shared<WorkspaceLayoutCore*>(this);

    WorkspaceLayout saved_;
    WorkspaceLayout arranged_;
    WorkspaceLayout layout_;
    std::vector<std::string> stacked_;
    int capacity_ = 1;
    WorkspaceHistory history_;
    bool gestureUnsaved_ = false;  // the gesture under way changed the layout, which is stored at its end
    bool canUndo_ = false;
    bool canRedo_ = false;
    int64_t nextTile_ = 1;
    WorkspaceSize size_{400, 800};
    std::optional<WorkspaceHinge> hinge_;
    WorkspaceAutoPanWire autoPan_ = WorkspaceAutoPanWire::of(autoPanPolicy());
    std::optional<std::string> localFullscreen_;
    std::vector<WorkspaceSavedLayout> savedLayouts_;

    std::optional<std::string> localTrackpadFocus_;
    std::optional<std::string> lastFocusedPane_;
    std::optional<std::string> requestedFocus_;
    std::optional<std::string> hovered_;

    std::map<std::string, std::string> viewSignatures_;
    std::map<std::string, int64_t> viewEpochs_;
    int64_t nextViewEpoch_ = 1;
    bool awaitingCatalogToSend_ = false;
    Timer sendTimer_;
};

}  // namespace velkora
