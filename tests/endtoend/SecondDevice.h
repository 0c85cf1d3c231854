#pragma once
// A second paired device beside the end-to-end receiver: the driver plays it in a third network namespace
// of its own, joined to the sender's by a link of its own, with folders of its own and another install
// identifier. It is paired with the sender by the driver before it asks anything, or pairs through the
// sender's own pairing listener.
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "EndToEndRig.h"
#include "support/FreshNamespace.h"

namespace velkora::testing {

class SecondDevice {
public:
    static constexpr const char* kID = "0C4D7B19-5E2A-4F63-B8D0-7A91E3C5F264";

    // Joined to the sender's namespace `senderNamespace`; its folders under `root`.
    SecondDevice(const std::string& senderNamespace, const fs::path& root) : home_(root) {
        const std::string id = std::to_string(getpid());
        name_ = "vke2ed" + id;
        link_ = "vke2d" + id;
        const std::string subnet = "172." + std::to_string(16 + getpid() % 16) + "." + std::to_string(getpid() / 16 % 250) + ".";
        senderAddress_ = subnet + "1";
        const std::string s = "ip -n " + senderNamespace + " ", d = "ip -n " + name_ + " ";
        ok_ = shell(freshNamespace(name_) + " && " + d + "link set lo up && " + s + "link add " + link_ + " type veth peer name " +
                    link_ + "d netns " + name_ + " && " + s + "addr add " + senderAddress_ + "/24 dev " + link_ + " && " + d +
                    "addr add " + subnet + "2/24 dev " + link_ + "d && " + s + "link set " + link_ + " up && " + d + "link set " +
                    link_ + "d up") == 0;
        home_.storeDefaults(std::string(R"({"receiverModeEnabled": true, "installID": ")") + kID + "\"}");
    }
    ~SecondDevice() { shell("ip netns del " + name_ + " 2>/dev/null"); }
    SecondDevice(const SecondDevice&) = delete;
    SecondDevice& operator=(const SecondDevice&) = delete;

    bool ok() const { return ok_; }
    const ProgramHome& home() const { return home_; }

    // Pairs the device with the sender whose folders are `senderHome`; the driver's output when that failed.
    std::string pairWith(const fs::path& senderHome) const {
        auto paired = runDriver(name_, {"pair", senderHome.string(), home_.root().string()}, home_.environment());
        return paired.ok ? std::string() : "pairing failed: " + paired.output;
    }
    // The driver's device asking the sender `asks` (its "device" command's words after the identifier):
    // it asks to be dialled back over its own link, and answers the invitation.
    std::unique_ptr<ChildProcess> ask(const std::vector<std::string>& asks) const {
        std::vector<std::string> command{"/usr/bin/ip", "netns", "exec", name_, ENDTOEND_DRIVER, "device", senderAddress_, kID};
        command.insert(command.end(), asks.begin(), asks.end());
        return std::make_unique<ChildProcess>(command, home_.environment());
    }

    // The driver's device pairing with the sender through the sender's pairing listener on `port`.
    std::unique_ptr<ChildProcess> pair(uint16_t port) const {
        return std::make_unique<ChildProcess>(std::vector<std::string>{"/usr/bin/ip", "netns", "exec", name_, ENDTOEND_DRIVER, "remote-pair",
                                                                       senderAddress_, home_.root().string(), std::to_string(port)},
                                              home_.environment());
    }

private:
    ProgramHome home_;
    std::string name_, link_, senderAddress_;
    bool ok_ = false;
};

}  // namespace velkora::testing
