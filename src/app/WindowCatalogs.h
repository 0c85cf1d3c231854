#pragma once
// How the program's sessions make their window catalogs: each browser on a queue of its own, listing
// through a lister of the platform's made for it, with one index of the desktop's applications for all.
#include <memory>

#include "foundation/Executor.h"
#include "workspace/catalog/DisplayCatalog.h"
#include "workspace/catalog/WindowBrowserService.h"

namespace velkora {

class PrivacyShieldCaptureExclusions;
class SenderPlatform;

// None when `platform` offers no window catalog lister. The browsers show the monitors' labels through
// `showLabels`; their stills never show the windows `shield` names, and no monitor still goes out while
// it says the owner is asked to authenticate (none: no shield). Their closes run on `closeQueue`, the
// program's close queue.
WindowBrowserFactory windowCatalogFactory(std::shared_ptr<SenderPlatform> platform, ShowIdentifyLabels showLabels,
                                          std::shared_ptr<PrivacyShieldCaptureExclusions> shield,
                                          std::shared_ptr<Scheduler> closeQueue);

}  // namespace velkora
