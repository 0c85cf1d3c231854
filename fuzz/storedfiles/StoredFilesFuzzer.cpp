// Files the program wrote earlier and reads back at start, damaged or written by someone else: a pin
// record, the identity items, the defaults file (with the peers' saved and shared addresses in it), the bundle information, the autostart entry and the
// record that this program turned sleep off, and the stored clipboard policies. The
// first byte picks the file, the rest is its content. Each read either gives values or reads as nothing;
// none may crash, overflow or leave an invalid date behind.
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "../MemoryStores.h"
#include "../PrivateFolders.h"
#include "clipboard/ClipboardDevicePolicy.h"
#include "discovery/AutomaticRemoteEndpointStore.h"
#include "discovery/RemoteEndpointStore.h"
#include "foundation/BundleInfo.h"
#include "foundation/DepthBoundedJSON.h"
#include "pairing/identity/KeychainStore.h"
#include "foundation/Paths.h"
#include "foundation/UserDefaults.h"
#include "pairing/trust/TrustStore.h"
#include "power/ClosedLidOwnership.h"
#include "shell/LoginItem.h"

using namespace velkora;
using fuzzing::MemoryDefaults;
using fuzzing::MemoryKeychain;

namespace {

std::filesystem::path workFolder;

void writeFile(const std::filesystem::path& path, std::string_view bytes) {
    if (!paths::writeFileAtomically(path, bytes)) std::abort();
}

void readPinRecord(std::string_view record) {
    MemoryKeychain keychain;
    MemoryDefaults defaults;
    TrustStore store(TrustStore::Namespace::sender(), keychain, defaults,
                     [] { return std::chrono::system_clock::time_point(std::chrono::seconds(1'700'000'000)); });
    const auto pins = TrustStore::Namespace::sender().pinService;
    keychain.write(pins, "peer", std::string(record));
    auto pinned = store.pin("peer");
    auto peers = store.pinnedPeers();
    auto dates = store.pinCreationDates();
    if (peers.size() > 1 || dates.size() > peers.size()) std::abort();
    if (pinned.has_value() != !peers.empty()) std::abort();
    for (const auto& [peer, date] : dates)
        if (peer != "peer") std::abort();
}

// The certificate and the key items, split at the first NUL.
void readIdentity(std::string_view items) {
    MemoryKeychain keychain;
    MemoryDefaults defaults;
    TrustStore store(TrustStore::Namespace::receiver(), keychain, defaults);
    const auto label = TrustStore::Namespace::receiver().identityLabel;
    const size_t split = items.find('\0');
    keychain.write(label, TrustStore::kCertificateAccount, std::string(items.substr(0, split)));
    keychain.write(label, TrustStore::kPrivateKeyAccount,
                   split == std::string_view::npos ? std::string() : std::string(items.substr(split + 1)));
    auto identity = store.existingIdentity();
    if (!identity) std::abort();  // a readable keychain never fails here
    if (*identity) (void)TrustStore::ownCertificateSPKI(**identity);
    (void)store.installID();
}

void readDefaults(std::string_view file) {
    const auto path = workFolder / "defaults.json";
    writeFile(path, file);
    JsonDefaultsStore store(path);
    for (const auto& key : store.keys()) {
        (void)store.boolean(key, false);
        (void)store.integer(key, 0);
        (void)store.number(key, 0);
        (void)store.string(key, "");
    }
    // The saved and the shared addresses of peers, and where each peer would be dialled.
    for (bool receiverRole : {false, true}) {
        for (const auto& [peer, hint] : RemoteEndpointStore::loadHints(store, receiverRole))
            if (hint.host.empty() || hint.port == 0) std::abort();
        for (const auto& [peer, entry] : AutomaticRemoteEndpointStore(store, receiverRole).load()) {
            if (entry.version != 1 || entry.names.size() > 2 || entry.ips.size() > 4) std::abort();
            (void)resolveRemoteEndpoint(store, peer, entry.pin, entry.updatedAt);
        }
    }
    std::error_code ec;
    std::filesystem::remove(path, ec);
    std::filesystem::remove(path.string() + ".corrupt", ec);
}

void readBundleInformation(std::string_view file) {
    auto info = BundleInfo::fromJson(std::string(file));
    for (const char* key : {"CFBundleName", "CFBundleShortVersionString", "VelkoraReceiverRoleTrust", ""})
        (void)info.string(key);
}

void readAutostartEntry(std::string_view file) {
    const auto path = workFolder / "autostart" / "velkora.desktop";
    writeFile(path, file);
    AutostartLoginItem item(path, std::filesystem::path("/usr/bin/velkora"));
    const int status = item.status();
    if (status != loginItemStatus::enabled && status != loginItemStatus::requiresApproval &&
        status != loginItemStatus::otherProgram)
        std::abort();  // an entry is there and the program's path is known
}

// Stored as text in the defaults; a record that reads back must encode to one that reads back the same.
void readClosedLidOwnership(std::string_view text) {
    MemoryDefaults defaults;
    defaults.set(DefaultsClosedLidOwnershipStore::kKey, std::string(text));
    DefaultsClosedLidOwnershipStore store(defaults);
    auto record = store.load();
    if (!record) return;
    store.save(record);
    auto again = store.load();
    if (!again || again->priorSleepDisabled != record->priorSleepDisabled || again->bootSessionUUID != record->bootSessionUUID)
        std::abort();
}

// The stored clipboard policies: the whole dictionary as JSON, or else the device's entry as text. A
// policy that reads back stores and reads back the same.
void readClipboardPolicies(std::string_view text) {
    MemoryDefaults defaults;
    // The dictionary is a value of the defaults file, read with the file's bound one level in.
    auto stored = parseDepthBoundedJSON(text, JsonDefaultsStore::kMaxFileDepth - 1);
    defaults.set("clipboardDevicePolicy.v1", stored ? *stored : nlohmann::json{{"peer", std::string(text)}});
    const ClipboardDevicePolicy policy = ClipboardDevicePolicy::load(defaults, "peer");
    ClipboardDevicePolicy::store(defaults, "peer", policy);
    if (ClipboardDevicePolicy::load(defaults, "peer") != policy) std::abort();
    ClipboardDevicePolicy::remove(defaults, "peer");
    if (ClipboardDevicePolicy::load(defaults, "peer") != ClipboardDevicePolicy{}) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // Logs and stores of this process stay in its own folder.
    workFolder = fuzzing::usePrivateFolders("stored-files");
    if (!paths::ensurePrivateDirectory(workFolder / "autostart")) std::abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    std::string_view content(reinterpret_cast<const char*>(data + 1), size - 1);
    switch (data[0] % 7) {
        case 0: readPinRecord(content); break;
        case 1: readIdentity(content); break;
        case 2: readDefaults(content); break;
        case 3: readBundleInformation(content); break;
        case 4: readAutostartEntry(content); break;
        case 5: readClosedLidOwnership(content); break;
        case 6: readClipboardPolicies(content); break;
    }
    return 0;
}
