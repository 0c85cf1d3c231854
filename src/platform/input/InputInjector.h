#pragma once
// A session's device input as the rest of the program sees it: whatever else an injector does, it can be
// told to let go of everything the device holds. Any thread.
namespace velkora {

class InputInjector {
public:
    virtual ~InputInjector() = default;

    // Lets go of everything the device holds: keys and modifiers, a pressed button, a touch.
    virtual void releaseAll() = 0;
};

}  // namespace velkora
