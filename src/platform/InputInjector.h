#pragma once
// The part of remote input that the transport needs: letting go of everything a device still holds on
// this computer (held keys and modifiers, a pressed mouse button, a pen that is down, tablet proximity)
// before the session moves to another path. Implementations take their own lock around the release.
namespace velkora {

class InputInjector {
public:
    virtual ~InputInjector() = default;
    virtual void releaseAll() = 0;
};

}  // namespace velkora
