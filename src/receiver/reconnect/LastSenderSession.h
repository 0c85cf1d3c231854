#pragma once
// The paired sender this receiver last showed pictures from, and the address its connection came from,
// kept in the user defaults ("receiver.lastSenderSession.v1") while that session lasts. A session that
// ends with a goodbye (this computer's disconnect or stop, the sender's "closing", the sender forgotten
// or blocked) takes the entry with it; one that ends because this program was killed or crashed leaves
// it, and the program started again asks that sender to dial it back.
#include <optional>
#include <string>

namespace velkora {

class UserDefaults;

struct LastSenderSession {
    std::string peerID;
    std::string host;  // empty when the connection came through this computer itself (a relay tunnel, a cable)

    // The entry, when it names a peer; anything unreadable is none.
    static std::optional<LastSenderSession> load(const UserDefaults& defaults);
    // Records the session; a loopback host is none of the sender's own and is kept empty. Writes only on
    // a change.
    static void record(UserDefaults& defaults, const LastSenderSession& session);
    // Drops the entry when it names `peerID` (any peer when none is given); writes only when it had one.
    static void forget(UserDefaults& defaults, const std::optional<std::string>& peerID = std::nullopt);

    bool operator==(const LastSenderSession&) const = default;
};

}  // namespace velkora
