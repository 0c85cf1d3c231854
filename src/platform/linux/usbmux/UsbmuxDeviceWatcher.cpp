#include "platform/linux/usbmux/UsbmuxDeviceWatcher.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <nlohmann/json.hpp>
#include <system_error>

#include "foundation/Log.h"

namespace velkora {

std::shared_ptr<UsbmuxDeviceWatcher> UsbmuxDeviceWatcher::start(UsbmuxClient client, Scheduler& main,
                                                                std::function<void(std::vector<UsbmuxDevice>)> onChange,
                                                                Duration nameLimit) {
    std::shared_ptr<UsbmuxDeviceWatcher> watcher(
        new UsbmuxDeviceWatcher(std::move(client), main, std::move(onChange), nameLimit));
    watcher->client_.listDevices(watcher->onMain([](UsbmuxDeviceWatcher& self, Result<std::vector<UsbmuxDevice>, UsbmuxError> listed) {
        self.scanned(std::move(listed));
    }));
    return watcher;
}

UsbmuxDeviceWatcher::~UsbmuxDeviceWatcher() {
    {
        std::lock_guard lock(open_->mutex);
        open_->open = false;
    }
    if (retry_) retry_->cancel();
    if (listening_) listening_->close();
}

void UsbmuxDeviceWatcher::scanned(Result<std::vector<UsbmuxDevice>, UsbmuxError> listed) {
    if (!listed) {
        log("usbmux initial device scan: " + describe(listed.error()));
    } else {
        for (const auto& device : *listed) {
            devices_[device.deviceID] = device;
            log("usbmux initial device: " + device.udid);
            fetchName(device.deviceID);
        }
        if (!listed->empty()) changed();
    }
    listen();
}

void UsbmuxDeviceWatcher::listen() {
    // Where no multiplexer is installed its socket is missing and a connection could only fail as it
    // would here: the failure is known on main, without waking the shared I/O threads every 3 seconds.
    struct stat found {};
    if (::stat(client_.socketPath().c_str(), &found) != 0 && errno == ENOENT)
        return broken(Error{std::error_code(ENOENT, std::system_category()).message(), ENOENT});
    listening_ = client_.listen(
        onMain([](UsbmuxDeviceWatcher& self, nlohmann::json message) { self.handle(message); }),
        onMain([](UsbmuxDeviceWatcher& self, UsbmuxError error) { self.broken(error); }));
}

void UsbmuxDeviceWatcher::handle(const nlohmann::json& message) {
    // Any answer, the listen's own result first, means the service is there.
    if (failure_) {
        log("usbmux watcher: usbmuxd answers again");
        failure_.reset();
    }
    auto id = message.find("DeviceID");
    auto type = message.find("MessageType");
    if (id == message.end() || !id->is_number_integer() || type == message.end() || !type->is_string()) return;
    const int64_t deviceID = id->get<int64_t>();
    const std::string& kind = type->get_ref<const std::string&>();
    if (kind == "Attached") {
        auto properties = message.find("Properties");
        auto device = usbmux::deviceFromProperties(properties != message.end() ? *properties : nlohmann::json::object());
        if (!device) return;
        log("usbmux attached: " + device->udid);
        devices_[deviceID] = *device;
        changed();
        fetchName(deviceID);
    } else if (kind == "Detached") {
        auto found = devices_.find(deviceID);
        if (found == devices_.end()) return;
        log("usbmux detached: " + found->second.udid);
        devices_.erase(found);
        changed();
    }
}

void UsbmuxDeviceWatcher::broken(const UsbmuxError& error) {
    listening_.reset();
    // Without the service every retry fails alike: one line says so, the retries stay quiet.
    std::string text = describe(error);
    if (text != failure_) log("usbmux watcher: " + text + " \u2014 retrying in 3s");
    failure_ = std::move(text);
    if (!devices_.empty()) {
        devices_.clear();
        changed();
    }
    std::weak_ptr<UsbmuxDeviceWatcher> weak = weak_from_this();
    retry_ = main_.schedule(kRetryDelay, [weak] {
        if (auto self = weak.lock()) self->listen();
    });
}

void UsbmuxDeviceWatcher::fetchName(int64_t deviceID) {
    naming_.deviceName(deviceID, onMain([deviceID](UsbmuxDeviceWatcher& self, Result<std::string, UsbmuxError> name) {
        if (!name) return;
        auto found = self.devices_.find(deviceID);
        if (found == self.devices_.end()) return;
        found->second.name = *name;
        self.changed();
    }));
}

void UsbmuxDeviceWatcher::changed() {
    std::vector<UsbmuxDevice> list;
    for (const auto& [id, device] : devices_) list.push_back(device);
    std::stable_sort(list.begin(), list.end(), [](const auto& a, const auto& b) { return a.udid < b.udid; });
    if (onChange_) onChange_(std::move(list));
}

}  // namespace velkora
