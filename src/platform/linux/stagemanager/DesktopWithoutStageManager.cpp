/*
 * Resolves the tool path from the user's settings anew on each call.
 */
#include "platform/linux/stagemanager/DesktopWithoutStageManager.h"

#include "foundation/UserDefaults.h"

namespace velkora {

std::string DesktopWithoutStageManager::toolPath() {
    const std::string path = defaults_.string(kToolPathKey, kDefaultToolPath);
    // A setting stored as an empty string counts as unset.
    return path.empty() ? kDefaultToolPath : path;
}

}  // namespace velkora
