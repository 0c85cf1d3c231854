// Any bytes a client may set on its own window, as the replies a window listing reads: titles (as UTF-8
// and as Latin-1), WM_CLASS, the owner's pid, the opacity and the type list, each of any type atom and
// format. A title always comes out as valid UTF-8, the opacity within 0 to 1.
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "platform/linux/x11/windows/WindowPropertyReplies.h"

namespace {

using velkora::x11::PropertyValue;

// The next reply from the input: a byte choosing its type atom and presence, a byte for its format, a
// byte for its length, then that many bytes.
std::optional<PropertyValue> nextReply(std::string_view& input) {
    if (input.size() < 3) return std::nullopt;
    const auto kind = uint8_t(input[0]);
    const uint8_t formats[] = {8, 16, 32, 0};
    PropertyValue value;
    value.type = kind % 8;  // 0: none, 1 to 7: some atoms, 31 (STRING) below
    if (kind & 0x80) value.type = 31;
    value.format = formats[uint8_t(input[1]) % 4];
    const size_t length = std::min<size_t>(uint8_t(input[2]), input.size() - 3);
    value.bytes = input.substr(3, length);
    input.remove_prefix(3 + length);
    if (value.type == 0) return std::nullopt;
    return value;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);
    velkora::x11::PropertyAtoms atoms;
    atoms.utf8String = 1;
    atoms.typeNormal = 2, atoms.typeDialog = 3, atoms.typeDock = 4, atoms.typeDesktop = 5;
    atoms.stateAbove = 6, atoms.stateHidden = 7;
    atoms.typeOthers[0] = 8;
    const auto netName = nextReply(input);
    const auto wmName = nextReply(input);
    const auto wmClass = nextReply(input);
    const auto pid = nextReply(input);
    const auto opacity = nextReply(input);
    const auto types = nextReply(input);

    const std::string title = velkora::x11::windowTitle(netName, wmName, atoms);
    if (velkora::x11::repairedUtf8(title) != title) std::abort();
    if (auto names = velkora::x11::windowClassNames(wmClass)) {
        if (velkora::x11::repairedUtf8(names->instance) != names->instance) std::abort();
        if (velkora::x11::repairedUtf8(names->className) != names->className) std::abort();
    }
    (void)velkora::x11::firstCardinal(pid);
    const double alpha = velkora::x11::windowOpacity(opacity);
    if (!(alpha >= 0.0 && alpha <= 1.0)) std::abort();
    (void)velkora::x11::windowKind(types, !input.empty() && input.front() & 1, atoms);
    (void)velkora::x11::listsAtom(types, atoms.stateAbove);
    return 0;
}
