#pragma once
// What the receiver reads off the connection of a sender that waits while another session runs: the
// framed JSON messages in the bytes read so far, and whether they hold its session invitation or the
// welcome of a sender too old to send one.
#include <string>
#include <string_view>
#include <vector>

namespace velkora {

// The payloads of the complete frames (4-byte big-endian length, then the payload) at the start of
// `buffer`, in order. Only payloads of 1 to 32,767 bytes that begin with "{" and hold no zero byte are
// kept; an incomplete last frame ends the walk.
std::vector<std::string> extractJSONFrames(std::string_view buffer);

enum class WaitingSenderFinding {
    nothingYet,   // neither an invitation nor an old sender's welcome
    invitation,   // a "sessionInvite" message arrived
    oldSender,    // a welcome with an integer "pv" of at most 20: this sender never sends invitations
};

// Looks at the messages in `buffer`: an invitation anywhere wins; otherwise the first welcome decides.
WaitingSenderFinding examineWaitingSender(std::string_view buffer);

}  // namespace velkora
