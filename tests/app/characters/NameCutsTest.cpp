// One table of names through every place that cuts or counts a name people type (host, display, receiver,
// device and user names, session labels): each keeps whole grapheme clusters, so a flag, an emoji joined
// by zero-width joiners, a letter with its combining marks or a Hangul syllable is never cut in two and
// counts as one everywhere.
#include <gtest/gtest.h>

#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "devices/connect/SenderSessionAdvertisement.h"
#include "discovery/TailscaleStatus.h"
#include "foundation/WireJSON.h"
#include "pairing/protocol/PairingDisplayName.h"
#include "pairing/trust/PairedHostUserNames.h"
#include "platform/lock/LockScreenAdmission.h"
#include "receiver/hello/ReceiverIdentity.h"
#include "workspace/client/messages/RemoteFilesReply.h"

namespace velkora::testing {
namespace {

struct Cluster {
    const char* name;
    std::string text;
    bool unicode32 = false;  // made only of characters Unicode 3.2 had
};
const std::vector<Cluster> kClusters = {
    {"a flag", "\U0001F1EB\U0001F1F7"},
    {"a family joined by zero-width joiners", "\U0001F468\u200D\U0001F469\u200D\U0001F467"},
    {"a letter with combining marks", "e\u0301\u0323", true},
    {"Hangul from jamo", "\u1100\u1161\u11A8", true},
};

// A place that keeps at most `limit` characters of a name; `unicode32Only` where the place's own rule
// drops what Unicode 3.2 had not assigned (flags and most emoji) and format characters before it counts.
struct Place {
    const char* name;
    size_t limit;
    std::function<std::string(const std::string&)> cut;
    bool unicode32Only = false;
};

std::string advertisedHost(const std::string& name) {
    auto made = SenderSessionAdvertisement::make(name, std::string("identity"), std::string("Ada"), LoginSessionAvailability::available);
    return made ? made->hostName : "none";
}
std::string advertisedLabel(const std::string& label) {
    auto made = SenderSessionAdvertisement::make("Host", std::string("identity"), label, LoginSessionAvailability::available);
    return made ? made->sessionLabel : "none";
}
std::string tailscaleHost(const std::string& name) {
    const nlohmann::json status = {{"BackendState", "Running"}, {"Self", {{"HostName", name}, {"TailscaleIPs", {"100.64.0.1"}}}}};
    auto parsed = TailscaleStatus::parse(status.dump());
    return parsed && parsed->selfNode ? parsed->selfNode->hostName : "none";
}

TEST(NameCuts, EveryPlaceKeepsWholeCharacters) {
    const std::vector<Place> places = {
        {"a wire text", 60, [](const std::string& t) { return wire::prefixCharacters(t, 60); }},
        {"a device's display name", 40, [](const std::string& t) { return sanitizedDisplayName(t); }},
        {"a paired computer's user name", 64, [](const std::string& t) { return sanitizePairedHostUserName(t).value_or("none"); },
         true},
        {"the advertised host name", 63, advertisedHost},
        {"the advertised session label", 32, advertisedLabel},
        {"a Tailscale host name", 80, tailscaleHost},
        {"a remote file's name", 255, [](const std::string& t) { return cutToCharacters(t, 255); }},
    };
    for (const auto& place : places) {
        for (const auto& cluster : kClusters) {
            if (place.unicode32Only && !cluster.unicode32) continue;
            const std::string before(place.limit - 1, 'a');
            EXPECT_EQ(place.cut(before + cluster.text + cluster.text + "z"), before + cluster.text) << place.name << ", " << cluster.name;
            EXPECT_EQ(place.cut(before + cluster.text), before + cluster.text) << place.name << ", " << cluster.name << " that fits";
        }
    }
}

TEST(NameCuts, CountsAndByteCutsTakeWholeCharacters) {
    for (const auto& cluster : kClusters) {
        // The receiver's announced name fits 63 bytes: a character that would cross the limit goes whole.
        const std::string before(kMaxAnnouncedNameBytes - 1, 'a');
        EXPECT_EQ(trimmedReceiverName(before + cluster.text, "Receiver"), before) << cluster.name;
        const std::string room(kMaxAnnouncedNameBytes - cluster.text.size(), 'a');
        EXPECT_EQ(trimmedReceiverName(room + cluster.text + "z", "Receiver"), room + cluster.text) << cluster.name;
        // Text typed on the lock screen counts as a person reads it.
        EXPECT_EQ(characterCount(cluster.text + cluster.text), 2) << cluster.name;
    }
}

}  // namespace
}  // namespace velkora::testing
