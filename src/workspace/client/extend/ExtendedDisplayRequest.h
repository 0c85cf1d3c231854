#pragma once
// This device's own display on the sender, asked for in Window view: one request at a time (create or
// remove, named by a token the sender's answer echoes), the display the sender made for it with the pane
// it goes into, until a catalog lists it as this device's, and a notice when the sender could not do it.
// Main actor only.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "foundation/Executor.h"
#include "workspace/layout/WorkspaceSource.h"

namespace velkora {

class ExtendedDisplayRequest {
public:
    // How long the sender may take to answer.
    static constexpr Duration kLimit = std::chrono::seconds(20);
    static constexpr const char* kFailedNotice = "The other computer couldn\u2019t update the extended display.";

    struct Link {
        // False when the message did not go out.
        std::function<bool(const nlohmann::ordered_json&)> send;
        std::function<void()> announceChange;
    };
    // The display the sender made, waiting for a catalog that lists it as this device's.
    struct Placement {
        uint32_t display = 0;
        std::string uuid;
        std::optional<std::string> pane;
    };
    // What an answer asks of the layout.
    enum class Outcome { nothing, place, removed };

    ExtendedDisplayRequest(Scheduler& main, Link link);
    ~ExtendedDisplayRequest();
    ExtendedDisplayRequest(const ExtendedDisplayRequest&) = delete;
    ExtendedDisplayRequest& operator=(const ExtendedDisplayRequest&) = delete;

    // Asks for a display of `width` x `height` points to show in `pane`; false while another request
    // runs or when it could not go out.
    bool create(std::optional<std::string> pane, int width, int height);
    // Asks for the display to go; false without one or while another request runs.
    bool remove();
    // The sender's answer ("workspaceExtendedDisplayState"); answers to other requests are dropped.
    Outcome apply(const std::string& request, const std::string& status, std::optional<uint32_t> display,
                  const std::optional<std::string>& uuid, const std::optional<std::string>& host);
    // The catalog lists the display as `source`: panes show it so.
    void listedAs(WorkspaceSource source) { source_ = std::move(source); }
    // The request ends: its placement goes, and with `failed` the notice says so.
    void end(bool failed);
    // The person read the notice.
    void dismissNotice();
    // The display went with the mode, the features or the connection.
    void forget();

    bool busy() const { return busy_; }
    const std::optional<std::string>& notice() const { return notice_; }
    const std::optional<Placement>& placement() const { return placement_; }
    // What a pane shows of the display once the sender made it.
    const std::optional<WorkspaceSource>& source() const { return source_; }

private:
    bool start(const nlohmann::ordered_json& message, std::optional<std::string> pane);

    Scheduler& main_;
    Link link_;
    std::optional<std::string> token_;
    std::optional<std::string> pane_;
    std::optional<Placement> placement_;
    std::optional<WorkspaceSource> source_;
    bool busy_ = false;
    std::optional<std::string> notice_;
    Timer timeout_;
    std::shared_ptr<ExtendedDisplayRequest*> self_ = std::make_shared<ExtendedDisplayRequest*>(this);
};

}  // namespace velkora
