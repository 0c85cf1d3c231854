// A receiver's hello bytes: the decoder refuses or reads them without fault, and the bounds verdict of
// what it reads follows the size and scale rules.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "sender/handshake/HelloValidation.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    auto hello = velkora::decodeDeviceHello(bytes);
    auto verdict = velkora::checkHelloBounds(hello);
    using Kind = velkora::HelloBoundsVerdict::Kind;
    if (!hello) {
        if (verdict.kind != Kind::undecodable) std::abort();
        return 0;
    }
    bool sizeOK = hello->pixelsWide >= 0 && hello->pixelsWide <= 32768 && hello->pixelsHigh >= 0 &&
                  hello->pixelsHigh <= 32768;
    bool scaleOK = std::isfinite(hello->scale) && hello->scale >= 0.25 && hello->scale <= 16.0;
    if ((verdict.kind == Kind::accepted) != (sizeOK && scaleOK)) std::abort();
    return 0;
}
