#pragma once
// Keeps the list of devices attached by USB as the multiplexer reports them: one listing at start, then a
// connection in listening mode for attachments and detachments, a name asked of each new device, and a
// new connection 3 seconds after the service could not be reached or the connection broke (the list is
// emptied meanwhile). A name fetch gives up after `nameLimit` (a device whose lockdown stays silent
// would hold its tunnel for ever) and leaves the device nameless. Every change hands the whole list, sorted by UDID, to `onChange`. A failure is logged
// once: the retries after it stay quiet until the service answers again, which is logged too.
//
// The list and `onChange` belong to `main`; the multiplexer's answers hop onto it. Runs until destroyed.
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "foundation/Executor.h"
#include "platform/linux/usbmux/UsbmuxClient.h"

namespace velkora {

class UsbmuxDeviceWatcher : public std::enable_shared_from_this<UsbmuxDeviceWatcher> {
public:
    static constexpr Duration kRetryDelay = std::chrono::seconds(3);

    static std::shared_ptr<UsbmuxDeviceWatcher> start(UsbmuxClient client, Scheduler& main,
                                                      std::function<void(std::vector<UsbmuxDevice>)> onChange,
                                                      Duration nameLimit = UsbmuxClient::kCallLimit);
    ~UsbmuxDeviceWatcher();

private:
    UsbmuxDeviceWatcher(UsbmuxClient client, Scheduler& main, std::function<void(std::vector<UsbmuxDevice>)> onChange,
                        Duration nameLimit)
        : client_(std::move(client)), naming_(client_.withTimeLimit(nameLimit)), main_(main), onChange_(std::move(onChange)) {}
    void scanned(Result<std::vector<UsbmuxDevice>, UsbmuxError> listed);
    void listen();
    void handle(const nlohmann::json& message);
    void broken(const UsbmuxError& error);
    void fetchName(int64_t deviceID);
    void changed();
    // Runs `step` on the main actor while the watcher lives. An answer that comes after the watcher is gone
    // is not posted at all: `main` need only outlive the watcher, not the multiplexer's answers.
    template <class F>
    auto onMain(F step) {
        std::weak_ptr<UsbmuxDeviceWatcher> weak = weak_from_this();
        Scheduler* main = &main_;
        return [weak, main, open = open_, step = std::move(step)](auto value) mutable {
            std::lock_guard lock(open->mutex);
            if (!open->open) return;
            main->post([weak, step, value = std::move(value)]() mutable {
                if (auto self = weak.lock()) step(*self, std::move(value));
            });
        };
    }
    // Whether answers may still be posted to `main`; closed by the destructor, which waits out a post under way.
    struct OpenFlag {
        std::mutex mutex;
        bool open = true;
    };

    UsbmuxClient client_;
    UsbmuxClient naming_;  // the client with the name fetch's time limit
    Scheduler& main_;
    std::function<void(std::vector<UsbmuxDevice>)> onChange_;
    std::map<int64_t, UsbmuxDevice> devices_;
    std::shared_ptr<UsbmuxListening> listening_;
    Timer retry_;
    std::optional<std::string> failure_;  // the failure last logged, until the service answers again
    std::shared_ptr<OpenFlag> open_ = std::make_shared<OpenFlag>();
};

}  // namespace velkora
