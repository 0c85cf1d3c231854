#include "sender/mirror/MirrorDisplayChoice.h"

#include "sender/capture/SenderStartErrors.h"

namespace velkora {

Result<DisplayID> chooseMirrorDisplay(const std::optional<std::string>& storedUUID,
                                      const std::vector<MirrorSourceCandidate>& listed,
                                      const std::set<DisplayID>& ownVirtualDisplays,
                                      const std::function<void(std::string_view)>& log) {
    const auto resolution = MirrorSourceResolution::resolve(storedUUID, listed, ownVirtualDisplays);
    if (storedUUID && resolution.kind != MirrorSourceResolution::Kind::selected && log)
        log("displayDebug: mirrorSelection unavailable persistentID=" + *storedUUID +
            " — falling back to Automatic");
    if (resolution.kind == MirrorSourceResolution::Kind::unavailable) return Unexpected<Error>{noDisplayToMirror()};
    return resolution.displayID;
}

}  // namespace velkora
