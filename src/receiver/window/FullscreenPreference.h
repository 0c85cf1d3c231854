#pragma once
// The user's choice of a full-screen receiver window, under "receiverFullscreen": absent or a value that
// is not a Bool reads as true.
#include "foundation/UserDefaults.h"

namespace velkora {

class FullscreenPreference {
public:
    explicit FullscreenPreference(UserDefaults& defaults) : defaults_(defaults) {}
    bool receiverFullscreenEnabled() const;
    void set(bool fullscreen);

private:
    UserDefaults& defaults_;
};

}  // namespace velkora
