#pragma once
// Text from outside the program as valid UTF-8.
#include <string>
#include <string_view>

namespace velkora {

// `utf8` with every byte that does not start or continue a valid sequence (overlong forms, surrogates and
// values past U+10FFFF included) replaced by U+FFFD.
std::string repairedUtf8(std::string_view utf8);

}  // namespace velkora
