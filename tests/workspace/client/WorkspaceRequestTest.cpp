/*
 * Builds requests straight from plain inputs, with no model, clock or connection, and checks the
 * JSON that comes out. One shared set of inputs mixes tiles that go on the wire with tiles that
 * drop out; each test takes a fresh copy, changes what it needs and compares the remaining tile
 * IDs or the whole dumped text. Comparing text works because ordered_json keeps fields in the
 * order they were added, so field order is checked along with the values.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "workspace/client/messages/WorkspaceRequest.h"

namespace velkora {
namespace {

// The source names host "A", the same host inputs() gives the request; a tile whose source names
// another host is left out.
WorkspaceTile tileShowing(const std::string& id, uint32_t window) {
    WorkspaceTile tile;
    tile.id = id;
    tile.source = WorkspaceSource{"A", window, std::nullopt, WorkspaceSource::Follow::window, std::nullopt};
    return tile;
}

// Panes p1 (window 5), p2 (display 3), p3 (the trackpad), p4 (a collapsed pane) and floats f1, f2, f3
// (f2 has no frame).
WorkspaceRequestInputs inputs() {
    WorkspaceRequestInputs in;
    in.host = "A";
    // Displays and the trackpad travel in the same windowID field as real windows, under the IDs
    // that displayWindowID and kTrackpadID supply.
    for (auto [id, window] : std::vector<std::pair<std::string, uint32_t>>{
             {"p1", 5}, {"p2", WorkspaceSource::displayWindowID(3)}, {"p3", WorkspaceSource::kTrackpadID}, {"p4", 6}})
        in.layout = in.layout.adding(tileShowing(id, window), true);
    for (auto [id, window] : std::vector<std::pair<std::string, uint32_t>>{{"f1", 7}, {"f2", 8}, {"f3", 9}})
        in.layout = in.layout.floatingTile(tileShowing(id, window), {0.1, 0.1, 0.2, 0.2});
    // p4 has a frame of zero width while f2 has no entry at all, so both ways of having no area
    // are covered.
    in.frames = {{"p1", {0, 0, 0.25, 1}}, {"p2", {0.25, 0, 0.25, 1}}, {"p3", {0.5, 0, 0.5, 1}}, {"p4", {1, 0, 0, 1}},
                 {"f1", {0.1, 0.1, 0.2, 0.2}}, {"f3", {0.3, 0.3, 0.2, 0.2}}};
    in.floatsAllowed = true;
    in.lifted = {"f3"};
    // The request takes its "display" number from the item returned here, so p2 is sent as display
    // 3 and not under its windowID.
    in.catalogDisplay = [](const WorkspaceSource& source) -> std::optional<CatalogDisplayItem> {
        CatalogDisplayItem display;
        display.id = 3;
        if (source.windowID == WorkspaceSource::displayWindowID(3)) return display;
        return std::nullopt;
    };
    in.viewEpoch = [](const std::string& tile) -> std::optional<int64_t> {
        if (tile == "p1") return 11;
        return std::nullopt;
    };
    // Only window 5 has a known generation; f3, showing window 9, must therefore go out without a
    // "gen" field.
    in.windowGeneration = [](const WorkspaceSource& source) -> std::optional<uint64_t> {
        if (source.windowID == 5) return 40;
        return std::nullopt;
    };
    return in;
}

// Reads the tiles in array order, so comparing the result checks their order as well as which ones
// were sent.
std::vector<std::string> ids(const nlohmann::ordered_json& request) {
    std::vector<std::string> out;
    for (const auto& tile : request["tiles"]) out.push_back(tile["id"]);
    return out;
}

// Four of the seven tiles are sent: p3 is the trackpad, p4 has no width and f2 has no frame.
TEST(WorkspaceRequest, SendsWhatTheSenderCanComposeInTileOrder) {
    const auto request = makeWorkspaceRequest(inputs());
    EXPECT_EQ(ids(request), (std::vector<std::string>{"p1", "p2", "f1", "f3"}));
    const auto& p1 = request["tiles"][0];
    EXPECT_EQ(p1.dump(), R"({"id":"p1","host":"A","x":0.0,"y":0.0,"w":0.25,"h":1.0,"follow":"window","rotation":0,)"
                         R"("fit":"fit","window":5,"gen":40,"view":11})");
    EXPECT_EQ(request["tiles"][1]["display"], 3);
    // Floats count their z among the floats sent; only a lifted one says so.
    EXPECT_EQ(request["tiles"][2]["z"], 0);
    EXPECT_FALSE(request["tiles"][2].contains("lift"));
    // f3 is the third float added but gets 1, because f2, added before it, is not sent and takes
    // up no number.
    EXPECT_EQ(request["tiles"][3]["z"], 1);
    EXPECT_EQ(request["tiles"][3]["lift"], true);
    EXPECT_FALSE(request["tiles"][3].contains("gen"));
}

TEST(WorkspaceRequest, LeavesOutWhatCannotBeShown) {
    struct Case {
        const char* name;
        std::function<void(WorkspaceRequestInputs&)> change;
        // The tile IDs that must remain, in order, after the one change.
        std::vector<std::string> sent;
    } cases[] = {
        {"floats not allowed", [](auto& in) { in.floatsAllowed = false; }, {"p1", "p2"}},
        {"display gone", [](auto& in) { in.catalogDisplay = nullptr; }, {"p1", "f1", "f3"}},
        {"another host's window", [](auto& in) { in.layout.tiles["p1"].source->host = "B"; }, {"p2", "f1", "f3"}},
        {"no source", [](auto& in) { in.layout.tiles["p1"].source.reset(); }, {"p2", "f1", "f3"}},
    };
    // The display case clears the lookup itself, so a callback that is not set has to count as
    // finding no display.
    for (const auto& c : cases) {
        auto in = inputs();
        c.change(in);
        EXPECT_EQ(ids(makeWorkspaceRequest(in)), c.sent) << c.name;
    }
}

TEST(WorkspaceRequest, FocusWatchAndAutoPan) {
    auto in = inputs();
    in.focus = "p3";  // a trackpad pane is never named
    // 130 equal entries come out as 128, which shows the limit and also that repeats are not
    // merged at this step.
    in.watch.assign(130, {5, 40});
    auto request = makeWorkspaceRequest(in);
    EXPECT_FALSE(request.contains("focus"));
    EXPECT_EQ(request["watch"].size(), 128u);
    EXPECT_EQ(request["watch"][0].dump(), R"({"window":5,"gen":40})");
    EXPECT_FALSE(request.contains("autoPan"));
    in.focus = "p1";
    in.autoPan = WorkspaceAutoPanWire{true, false, true};
    request = makeWorkspaceRequest(in);
    EXPECT_EQ(request["focus"], "p1");
    EXPECT_EQ(request["autoPan"].dump(), R"({"panes":true,"overview":false,"floats":true})");
    // With nothing to compose, "tiles" stays as an empty array while the focus, watch and autoPan
    // keys are left out.
    WorkspaceRequestInputs trackpadOnly;
    trackpadOnly.host = "A";
    trackpadOnly.layout = trackpadOnly.layout.adding(tileShowing("t", WorkspaceSource::kTrackpadID), true);
    trackpadOnly.frames = {{"t", {0, 0, 1, 1}}};
    trackpadOnly.focus = "t";
    EXPECT_EQ(makeWorkspaceRequest(trackpadOnly).dump(), R"({"type":"workspaceRequest","tiles":[]})");
}

TEST(WorkspaceRequest, OtherAsksCarryOnlyWhatTheyAreGivenCutToTheSendersLimits) {
    // Each list is longer than its limit: 30 windows are cut to 24, 50 icons to 48 and 10 displays
    // to 8. The numbered values show that the front of each list is kept.
    std::vector<uint32_t> windows(30), displays(10);
    std::vector<std::string> bundles(50);
    for (size_t k = 0; k < windows.size(); ++k) windows[k] = uint32_t(100 + k);
    for (size_t k = 0; k < displays.size(); ++k) displays[k] = uint32_t(k + 1);
    for (size_t k = 0; k < bundles.size(); ++k) bundles[k] = "app" + std::to_string(k);
    OverviewDisplayDetailRequest detail;
    detail.id = 2;
    detail.maxSide = 1280;
    const auto full = makeWindowThumbnailRequest({windows, 320, bundles, displays, detail});
    EXPECT_EQ(full["ids"], nlohmann::ordered_json(std::vector<uint32_t>(windows.begin(), windows.begin() + 24)));
    EXPECT_EQ(full["icons"].size(), 48u);
    EXPECT_EQ(full["icons"].back(), "app47");
    EXPECT_EQ(full["displays"], nlohmann::ordered_json(std::vector<uint32_t>{1, 2, 3, 4, 5, 6, 7, 8}));
    EXPECT_EQ(full["detail"].dump(), R"({"id":2,"maxSide":1280})");

    struct Case {
        const char* name;
        nlohmann::ordered_json request;
        // "ids" is written even when empty, whereas empty icons and displays lose their key.
        // "raise" appears only when it is false.
        const char* wire;
    } cases[] = {
        {"stills only", makeWindowThumbnailRequest({{7}, 560, {}, {}, std::nullopt}),
         R"({"type":"windowThumbnailRequest","ids":[7],"max":560})"},
        {"icons only", makeWindowThumbnailRequest({{}, 320, {"a"}, {}, std::nullopt}),
         R"({"type":"windowThumbnailRequest","ids":[],"max":320,"icons":["a"]})"},
        {"app list held", makeAppCatalogRequest(12), R"({"type":"appCatalogRequest","rev":12})"},
        {"no app list", makeAppCatalogRequest(std::nullopt), R"({"type":"appCatalogRequest"})"},
        {"focus and raise", makeWorkspaceFocus("w2", true), R"({"type":"workspaceFocus","tile":"w2"})"},
        {"focus without raising", makeWorkspaceFocus("w2", false),
         R"({"type":"workspaceFocus","tile":"w2","raise":false})"},
        {"no tile", makeWorkspaceFocus(std::nullopt, true), R"({"type":"workspaceFocus"})"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.request.dump(), c.wire) << c.name;
}

}  // namespace
}  // namespace velkora
