#pragma once
// What the window picker reads of the workspace and does to it: the sender's windows and apps as listed,
// with their stills and icons, the pane being replaced, the presets, placing a picked window, dragging a
// window or an app out of the picker, and opening one of the sender's apps (from the picker or from an
// app dropped on the picture) with its questions. The workspace model implements it; the picker, its drag
// source and the app-opening dialogs see nothing else of the model. Main actor only.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "wire/WireEnumerations.h"
#include "workspace/client/actions/WorkspaceSenderActions.h"
#include "workspace/client/catalog/CatalogItems.h"
#include "workspace/client/drag/WorkspaceDrag.h"
#include "workspace/client/faces/WorkspaceDragSource.h"
#include "workspace/client/messages/WorkspaceMessages.h"
#include "workspace/client/opening/WorkspaceAppOpening.h"
#include "workspace/client/pictures/WorkspacePictures.h"
#include "workspace/layout/WorkspaceArrangement.h"
#include "workspace/layout/WorkspaceGeometry.h"
#include "workspace/layout/WorkspaceLayout.h"

namespace velkora {

class WindowPickerSource : public virtual WorkspaceDragSource {
public:
    using LeaveExtendRequest = WorkspaceSenderActions::LeaveExtendRequest;

    ~WindowPickerSource() override = default;

    // The session's input: allowed at all, and the state of its control.
    virtual bool sessionInputAllowed() const = 0;
    virtual SessionInputWireState sessionControlState() const = 0;

    // The picker's own switches, and the pane it was opened for.
    virtual bool overviewOpen() const = 0;
    virtual void setOverviewOpen(bool open) = 0;
    virtual const std::optional<std::string>& replacingTile() const = 0;
    virtual void setReplacingTile(std::optional<std::string> tile) = 0;
    virtual const std::optional<LeaveExtendRequest>& leaveExtendRequest() const = 0;

    // What the sender lists, with the stills and icons of it.
    virtual const std::optional<WorkspaceCatalogMessage>& catalog() const = 0;
    virtual const std::vector<SenderAppItem>& apps() const = 0;
    virtual const WorkspacePictures& pictures() const = 0;
    virtual void setThumbnailPriority(std::vector<uint32_t> windows) = 0;
    virtual void requestIcons(const std::vector<std::string>& bundles) = 0;
    virtual bool askForMoreWindows() = 0;
    virtual bool askingForMoreWindows() const = 0;

    // The layout the picked windows go into.
    virtual bool windowMode() const = 0;
    virtual int capacity() const = 0;
    virtual const WorkspaceLayout& layout() const = 0;
    virtual const std::vector<std::string>& stacked() const = 0;
    virtual std::optional<RemoteTileItem> remoteTile(const std::string& tile) const = 0;
    virtual void swapTiles(const std::string& tile) = 0;
    virtual void applyPreset(WorkspacePreset preset) = 0;
    virtual void pickWindow(const CatalogWindowItem& item, bool newPane) = 0;
    virtual void placePickedWindow(const CatalogWindowItem& item) = 0;
    virtual std::optional<bool> showOnSenderOffer(const CatalogWindowItem& window) const = 0;
    virtual void showWindowOnSender(const CatalogWindowItem& window, std::optional<std::string> pane) = 0;

    // Opening one of the sender's apps, from the picker or dropped on the picture.
    virtual const std::optional<WorkspaceAppOpening>& appOpening() const = 0;
    virtual bool appOpeningSlow() const = 0;
    virtual int appOpeningRound() const = 0;
    virtual void confirmAppFromPicker(const SenderAppItem& app, bool requestControl) = 0;
    virtual void requestAppFirst(const std::string& bundleID, const std::string& name, bool reveal) = 0;
    virtual void pickOpenedWindow(uint32_t windowID, uint64_t generation) = 0;
    virtual void retryAppOpening(bool reveal) = 0;
    virtual void cancelAppOpening() = 0;
    virtual const std::optional<WorkspaceAppDrop>& appDrop() const = 0;
    virtual void openDroppedApp(bool requestControl) = 0;
    virtual void dismissAppDrop() = 0;

    // Observers are told after every change of what is read here.
    virtual uint64_t observe(std::function<void()> observer) = 0;
    virtual void unobserve(uint64_t id) = 0;
};

}  // namespace velkora
