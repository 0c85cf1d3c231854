#pragma once
// The receiver's menu bar for the app behind the focused tile: the app's top-level menus, the stack of
// menus opened from them, and the press of an item, each asked of the sender ("menuRequest",
// "menuPress") and matched to its answer ("menu", "menuResult") by request number, tile and path. Late
// or foreign answers are dropped; a top level naming another app than expected is asked again up to three
// times, 0.4 s apart; a failed press shows its reason for 2.5 s. Whether the bar shows is the user's
// choice, kept in "workspace.menuBar". Main actor only; owned by the workspace model.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "foundation/Executor.h"
#include "workspace/client/menus/AppMenuReply.h"

namespace velkora {

class UserDefaults;

class AppMenuModel {
public:
    static constexpr int64_t kMaxRequestNumber = 1'000'000'000;
    static constexpr int kStaleRetries = 3;

    // One open menu: the path and titles from the bar down to the item that opens it.
    struct Level {
        std::vector<int64_t> path;
        std::vector<std::string> titles;
        std::string title;
        std::vector<AppMenuEntry> items;
        bool loading = true;
        std::optional<std::string> error;
        bool operator==(const Level&) const = default;
    };

    explicit AppMenuModel(Scheduler& main);
    ~AppMenuModel();
    AppMenuModel(const AppMenuModel&) = delete;
    AppMenuModel& operator=(const AppMenuModel&) = delete;

    // Sends one message to the sender; false when it was not sent. None: nothing is sent.
    std::function<bool(const nlohmann::ordered_json&)> send;
    // Runs after anything the bar shows changed.
    std::function<void()> changed;

    // The store of the bar's switch; read now (shown unless stored off), written on every change.
    void setDefaults(UserDefaults* defaults);
    // The sender offers menus ("menus" among its features); off or at the end of a connection: reset.
    void setAvailable(bool available);
    void setBarShown(bool shown);

    // The focused tile, its app and whether a bar should show now: asks for the app's top level when
    // any of them changed, forgets the menus when none should show.
    void requestMenu(std::optional<std::string> tile, const std::string& bundle, std::optional<std::string> app,
                     bool wanted);
    void refreshTopMenu();
    // A top-level menu opens (a second press on the open one closes it).
    void openTopMenu(const AppMenuEntry& entry);
    void openSubmenu(const AppMenuEntry& entry);
    void closeLevel();
    // Presses an enabled item of the deepest open menu that opens no submenu; the menus close.
    void pressItem(const AppMenuEntry& entry);
    void handleReply(const AppMenuReply& reply);
    void handlePressResult(bool ok, const std::optional<std::string>& error);
    void reset();

    bool available() const { return available_; }
    bool barShown() const { return barShown_; }
    const std::optional<std::string>& tile() const { return tile_; }
    const std::string& app() const { return app_; }
    const std::vector<AppMenuEntry>& top() const { return top_; }
    const std::optional<std::string>& topError() const { return topError_; }
    const std::vector<Level>& open() const { return open_; }
    const std::optional<std::string>& failed() const { return failed_; }
    int64_t lastRequestNumber() const { return req_; }
    // For tests: the counter continues from `number`.
    void setLastRequestNumber(int64_t number) { req_ = number; }

private:
    int64_t nextRequest();
    void openLevel(std::vector<int64_t> path, std::vector<std::string> titles, std::string title);
    void sendRequest(const std::vector<int64_t>& path, int64_t req);
    void announce();

    Scheduler& main_;
    UserDefaults* defaults_ = nullptr;
    bool available_ = false;
    bool barShown_ = true;
    std::optional<std::string> tile_;
    std::string app_;
    std::vector<AppMenuEntry> top_;
    std::optional<std::string> topError_;
    std::vector<Level> open_;
    std::optional<std::string> failed_;
    std::optional<std::string> bundle_;
    int64_t req_ = 0;
    std::optional<int64_t> topReq_;
    std::optional<int64_t> levelReq_;
    Timer failedClear_;
    Timer staleRetry_;
    std::optional<std::string> expectedApp_;
    int staleRetries_ = 0;
    // Cleared when the model goes, so timers that fire later do nothing.
    std::shared_ptr<AppMenuModel*> self_;
};

}  // namespace velkora
