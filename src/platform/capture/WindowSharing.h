#pragma once
// A window listing of one device whose windows are those this computer's owner chose to share with it,
// not all of the desktop's: the device may ask for more, and the owner is asked again.
#include <functional>

#include "foundation/Result.h"

namespace velkora {

class WindowSharing {
public:
    virtual ~WindowSharing() = default;
    // Asks the owner to share more windows with the device; `done` is told once, on any thread, when the
    // owner answered (the windows chosen are listed from then on) or why nothing came of it.
    virtual void shareMore(std::function<void(Result<void>)> done) = 0;
};

}  // namespace velkora
