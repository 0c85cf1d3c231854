#include "wire/WireEnumerations.h"

namespace velkora {

// The program has no translation table yet; these are the texts its string table is keyed by.
// Mirror: the Mac's screen is duplicated onto the device. Extend: the device becomes a second, separate
// screen ("Extend" names the mode, it is not the verb).
std::string_view localizedTitle(ReceiverDisplayMode mode) {
    return mode == ReceiverDisplayMode::mirror ? "Mirror" : "Extend";
}

}  // namespace velkora
