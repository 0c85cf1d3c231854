#pragma once
// Where the input event being handled came from. Only a person at this computer, working its own
// keyboard, mouse or touch screen, is `thisComputer`; input a program made up (a connected device's
// pointer and keys are injected that way) is `injected`; with no event to judge it is `unknown`. Actions
// that only this computer's user may take act on `thisComputer` alone.
namespace velkora {

enum class InputOrigin { unknown, thisComputer, injected };

}  // namespace velkora
