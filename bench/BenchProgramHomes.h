#pragma once
// The folders of a benchmark's sender and receiver programs and of the driver's pairing step, made afresh
// under `folder`. The receiver's hold what a person leaves who switched it to the receiver role: the role,
// its window (not full screen), the menu-bar presentation and its install ID, `receiverID`.
#include <filesystem>
#include <string>

#include "EndToEndRig.h"

namespace velkora::bench {

struct BenchProgramHomes {
    BenchProgramHomes(const std::filesystem::path& folder, const std::string& receiverID)
        : sender(afresh(folder) / "sender"), receiver(folder / "receiver"), driver(folder / "driver") {
        receiver.storeDefaults(R"({"presentation": "menuBar", "receiverModeEnabled": true, "receiverFullscreen": false, "installID": ")" +
                               receiverID + "\"}");
    }

    // Pairs the receiver's folders with the sender's, as the driver's pairing step in the receiver's
    // namespace of `net` does; what went wrong, empty once they are paired, with the sender's ID in
    // `senderID` when one is given.
    std::string pair(const testing::NetworkPair& net, std::string* senderID = nullptr) const {
        auto paired = testing::runDriver(net.receiver, {"pair", sender.root().string(), receiver.root().string()}, driver.environment());
        const size_t named = paired.output.find("sender=");
        if (!paired.ok || (senderID && named == std::string::npos)) return "pairing failed: " + paired.output;
        if (senderID) *senderID = paired.output.substr(named + 7, paired.output.find_first_of(" \n", named + 7) - named - 7);
        return {};
    }

    testing::ProgramHome sender, receiver, driver;

private:
    static const std::filesystem::path& afresh(const std::filesystem::path& folder) {
        std::filesystem::remove_all(folder);
        return folder;
    }
};

}  // namespace velkora::bench
