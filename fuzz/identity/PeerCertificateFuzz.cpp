// A peer's certificate bytes as the TLS verification sees them: parsing, taking the pinned-form key and
// the raw key, and the pin decision must never crash, and a key can only be accepted when it is pinned.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "transport/tls/PeerPin.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string der(reinterpret_cast<const char*>(data), size);
    auto key = velkora::certificateSPKI(der);
    (void)velkora::rawPublicKeyOfCertificate(der);
    (void)velkora::subjectPublicKeyInfoOfCertificate(der);
    if (key && key->size() != 91) std::abort();

    const std::vector<std::string> chain{der};
    const std::string unrelated(91, '\x30');
    bool accepted = velkora::verifyPinnedPeer(chain, {}, [&] { return std::vector<std::string>{unrelated}; });
    if (accepted) std::abort();
    if (key && !velkora::verifyPinnedPeer(chain, {}, [&] { return std::vector<std::string>{*key}; })) std::abort();
    return 0;
}
