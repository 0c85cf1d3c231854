#pragma once
// Which display a Mirror session copies: the user's stored choice (a display's persistent ID) when a
// listed display carries it, otherwise the first listed display that is not one of the program's own
// virtual displays. Pure; any thread.
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "displays/modes/MirrorSourceCandidate.h"
#include "foundation/Result.h"

namespace velkora {

// The chosen display's ID, or code 1 "No display available to mirror — connect a display, or use Extend
// instead." A stored choice that is not listed is logged as "displayDebug: mirrorSelection unavailable
// persistentID=<id> — falling back to Automatic".
Result<DisplayID> chooseMirrorDisplay(const std::optional<std::string>& storedUUID,
                                      const std::vector<MirrorSourceCandidate>& listed,
                                      const std::set<DisplayID>& ownVirtualDisplays,
                                      const std::function<void(std::string_view)>& log);

}  // namespace velkora
