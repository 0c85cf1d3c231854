#pragma once
// Text rules for names a peer announces: what counts as white space, how a name is made fit for display
// and the reason text of the owner-authentication dialog.
#include <string>
#include <string_view>

namespace velkora {

// `text` with white space and newlines (Zs, the tab, U+000A to U+000D, U+0085, U+2028, U+2029) trimmed
// from both ends.
std::string trimmedPairingWhitespace(std::string_view text);

// A peer's announced name made fit for display: control, bidirectional-formatting and zero-width
// characters removed, white space trimmed, at most 40 characters; "Device" when nothing is left.
std::string sanitizedDisplayName(std::string_view name);

// The text the owner-authentication dialog shows for trusting a device (or updating its remote address).
std::string ownerAuthenticationReason(std::string_view name, bool updatesRemoteAddress);

}  // namespace velkora
