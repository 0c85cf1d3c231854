#pragma once
// What the workspace model hears of the sender, one event at a time in the order it came: what the
// receiver session tells (the welcome's features, the lock state, the privacy shield, the display mode,
// the start and end of a session) and each workspace message the decoder read (catalogs, the workspace
// state, pictures and icons, the answers to requests, files and clipboard messages, menus, view epochs
// and backdrops). Every list and text in an event is within the bounds its decoder cuts it to.
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "displays/arrangement/DisplayArrangeMessages.h"
#include "wire/InputGestureMessages.h"
#include "wire/TrackpadLayout.h"
#include "wire/WireEnumerations.h"
#include "workspace/client/menus/AppMenuReply.h"
#include "workspace/client/catalog/CatalogItems.h"
#include "workspace/client/messages/RemoteFilesReply.h"
#include "workspace/client/messages/WorkspaceMessages.h"

namespace velkora {

struct WorkspaceEvent {
    using Bytes = std::vector<uint8_t>;

    // The welcome's feature names (at most 20, each cut to 32 characters; with "window", the first 8
    // "workspaceFeatures" as well).
    struct Features {
        std::set<std::string> names;
        bool operator==(const Features&) const = default;
    };
    // The sender's "macLockState": locked for every state but unlocked.
    struct SenderLock {
        bool locked = false;
        bool operator==(const SenderLock&) const = default;
    };
    struct PrivacyShield {
        bool on = false;
        bool operator==(const PrivacyShield&) const = default;
    };
    // Every "displayModeState": whether the sender shows its windows one by one.
    struct Mode {
        bool window = false;
        bool operator==(const Mode&) const = default;
    };
    struct Catalog {
        WorkspaceCatalogMessage catalog;
        bool operator==(const Catalog&) const = default;
    };
    struct State {
        WorkspaceStateMessage state;
        bool operator==(const State&) const = default;
    };
    // A window's still; no data when the picture was too large or did not decode.
    struct Thumbnail {
        uint32_t windowID = 0;
        uint64_t generation = 0;
        std::optional<Bytes> jpeg;
        bool stale = false;
        bool operator==(const Thumbnail&) const = default;
    };
    struct Icon {
        std::string bundleID;
        Bytes png;
        bool operator==(const Icon&) const = default;
    };
    struct DisplayThumbnail {
        uint32_t displayID = 0;
        Bytes jpeg;
        bool operator==(const DisplayThumbnail&) const = default;
    };
    // The sharper still of a display the overview asked for.
    struct DisplayDetail {
        OverviewDisplayDetailRequest request;
        Bytes jpeg;
        bool operator==(const DisplayDetail&) const = default;
    };
    // The app list at `revision`; no apps: unchanged since the revision this receiver named.
    struct AppCatalog {
        int64_t revision = 0;
        std::optional<std::vector<SenderAppItem>> apps;
        bool operator==(const AppCatalog&) const = default;
    };
    // Answers to a trackpad peek, named by its token.
    struct TrackpadCatalog {
        std::string peek;
        WorkspaceCatalogMessage catalog;
        bool operator==(const TrackpadCatalog&) const = default;
    };
    struct TrackpadApps {
        std::string peek;
        int64_t revision = 0;
        std::optional<std::vector<SenderAppItem>> apps;
        bool operator==(const TrackpadApps&) const = default;
    };
    struct TrackpadIcon {
        std::string peek;
        std::string bundleID;
        Bytes png;
        bool operator==(const TrackpadIcon&) const = default;
    };
    struct ExtendedDisplay {
        std::string request;  // a UUID
        std::string status;
        std::optional<uint32_t> display;
        std::optional<std::string> uuid;  // upper case
        bool operator==(const ExtendedDisplay&) const = default;
    };
    struct LaunchResult {
        std::string bundleID;
        bool ok = false;
        std::optional<bool> window;
        bool operator==(const LaunchResult&) const = default;
    };
    struct CloseResult {
        uint32_t windowID = 0;
        WindowCloseResult result = WindowCloseResult::closed;
        bool operator==(const CloseResult&) const = default;
    };
    struct LockResult {
        LockHostResult result = LockHostResult::failed;
        std::optional<int64_t> req;  // the request answered, when the sender names it
        bool operator==(const LockResult&) const = default;
    };
    struct FrameResult {
        WindowFrameReply reply;
        bool operator==(const FrameResult&) const = default;
    };
    struct DisplayArrange {
        DisplayArrangeStateMessage state;
        bool operator==(const DisplayArrange&) const = default;
    };
    struct CursorMoved {
        OverviewCursor cursor;
        bool operator==(const CursorMoved&) const = default;
    };
    // One decoded "files" message.
    struct Files {
        RemoteFilesReply reply;
        bool operator==(const Files&) const = default;
    };
    // One "clip" message of the sender, as it arrived.
    struct Clipboard {
        std::string message;
        bool operator==(const Clipboard&) const = default;
    };
    struct Menu {
        AppMenuReply reply;
        bool operator==(const Menu&) const = default;
    };
    struct MenuResult {
        bool ok = false;
        std::optional<std::string> error;
        bool operator==(const MenuResult&) const = default;
    };
    // The view epoch the sender has composed for each tile.
    struct View {
        std::map<std::string, int64_t> epochs;
        bool operator==(const View&) const = default;
    };
    struct Backdrop {
        std::string tile;
        uint32_t windowID = 0;
        Bytes jpeg;
        bool stale = false;
        bool operator==(const Backdrop&) const = default;
    };
    // A session with the sender `peerID` was admitted.
    struct Connected {
        std::string peerID;
        bool operator==(const Connected&) const = default;
    };
    struct Disconnected {
        bool operator==(const Disconnected&) const = default;
    };

    std::variant<Features, SenderLock, PrivacyShield, Mode, Catalog, State, Thumbnail, Icon, DisplayThumbnail,
                 DisplayDetail, AppCatalog, TrackpadCatalog, TrackpadApps, TrackpadIcon, ExtendedDisplay, LaunchResult,
                 CloseResult, LockResult, FrameResult, DisplayArrange, CursorMoved, Files, Clipboard, Menu, MenuResult,
                 View, Backdrop, Connected, Disconnected>
        value;
    bool operator==(const WorkspaceEvent&) const = default;
};

}  // namespace velkora
