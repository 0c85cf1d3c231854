// The structured values a defaults.json file keeps, read back from a damaged or foreign file: the remote
// endpoint hints, the wake data and the tailnet endpoints peers reported (both roles' keys), the peers'
// input, lock-screen and incoming-session policies, the senders asked for control on their own, and
// remembered display placements. The input is the
// file. Every reading gives values or nothing, never a crash; the hints read back the same after being
// written again, and what a role wrote again reads under the same peers.
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <string_view>

#include "../MemoryStores.h"
#include "../PrivateFolders.h"
#include "devices/consent/PeerPolicyStore.h"
#include "discovery/AutomaticRemoteEndpointStore.h"
#include "discovery/RemoteEndpointStore.h"
#include "discovery/WakeMetadata.h"
#include "displays/virtual/DisplayPlacementMemory.h"
#include "foundation/Paths.h"
#include "foundation/UserDefaults.h"
#include "receiver/control/InputAutoRequestPeers.h"

using namespace velkora;
using fuzzing::MemoryDefaults;

namespace {

std::filesystem::path workFolder;

template <class Map>
std::set<std::string> peersOf(const Map& entries) {
    std::set<std::string> peers;
    for (const auto& [peer, entry] : entries) peers.insert(peer);
    return peers;
}

// The peer IDs and placement keys the file names, where the stores would look for them.
std::set<std::string> namesIn(const UserDefaults& defaults) {
    std::set<std::string> names{"P"};
    for (const auto& key : defaults.keys()) {
        if (key.rfind("displayOrigin.", 0) == 0) names.insert(key.substr(14));
        auto value = defaults.value(key);
        if (value && value->is_object())
            for (const auto& [name, entry] : value->items()) names.insert(name);
    }
    return names;
}

void readBack(const UserDefaults& file) {
    for (bool receiverRole : {false, true}) {
        const auto hints = RemoteEndpointStore::loadHints(file, receiverRole);
        MemoryDefaults again;
        RemoteEndpointStore::saveHints(again, hints, receiverRole);
        if (RemoteEndpointStore::loadHints(again, receiverRole) != hints) std::abort();

        const auto wake = WakeMetadata::loadHints(file, receiverRole);
        WakeMetadata::saveHints(again, wake, receiverRole);
        if (peersOf(WakeMetadata::loadHints(again, receiverRole)) != peersOf(wake)) std::abort();

        auto& writable = const_cast<UserDefaults&>(file);  // `load` only reads
        const auto automatic = AutomaticRemoteEndpointStore(writable, receiverRole).load();
        AutomaticRemoteEndpointStore copy(again, receiverRole);
        copy.save(automatic);
        if (peersOf(copy.load()) != peersOf(automatic)) std::abort();
        (void)AutomaticRemoteEndpointStore(writable, receiverRole).isEnabled();

        // The list of senders asked for control on their own is always written back as a sorted array of
        // strings, whatever was stored.
        const std::string autoRequestKey = receiverRole ? "receiver.inputAutoRequestPeers.v1" : "inputAutoRequestPeers.v1";
        MemoryDefaults peers;
        if (auto stored = file.value(autoRequestKey)) peers.set(autoRequestKey, *stored);
        updateInputAutoRequestPeers(peers, receiverRole, "P", false);
        auto written = peers.value(autoRequestKey);
        if (!written || !written->is_array()) std::abort();
        for (size_t i = 0; i < written->size(); ++i)
            if (!(*written)[i].is_string() || (i > 0 && (*written)[i - 1].get<std::string>() >= (*written)[i].get<std::string>()))
                std::abort();
    }
    for (const auto& name : namesIn(file)) {
        // Resolving only reads; the name stands in for the peer's pinned key.
        (void)resolveRemoteEndpoint(const_cast<UserDefaults&>(file), name, name,
                                    std::chrono::system_clock::time_point(std::chrono::seconds(1'700'000'000)));
        (void)WakeMetadata::hintForPeer(file, name, false);
        (void)peerpolicy::inputPolicy(file, name);
        (void)peerpolicy::lockScreenControlAllowed(file, name);
        (void)peerpolicy::incomingSessionPolicy(file, name, false);
        (void)peerpolicy::incomingSessionPolicy(file, name, true);
        (void)loadDisplayPlacement(file, name);
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    workFolder = fuzzing::usePrivateFolders("stored-values");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto path = workFolder / "defaults.json";
    if (!paths::writeFileAtomically(path, std::string_view(reinterpret_cast<const char*>(data), size))) std::abort();
    {
        JsonDefaultsStore file(path);
        readBack(file);
    }
    std::error_code ec;
    std::filesystem::remove(path, ec);
    std::filesystem::remove(path.string() + ".corrupt", ec);
    return 0;
}
