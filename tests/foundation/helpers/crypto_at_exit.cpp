// A job on the shared pool that runs while the process exits, after what exit tears down has gone, and
// uses the crypto library: it must still work. The exit handler is registered before the library is
// first used, so it runs after anything the library itself registered for exit. Prints one SHA-256
// digest from main and one from the job; both must be the same.
#include <openssl/evp.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "foundation/Executor.h"

namespace {

velkora::SerialQueue* queue = nullptr;

std::string sha256(const std::string& text) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned length = 0;
    if (EVP_Digest(text.data(), text.size(), digest, &length, EVP_sha256(), nullptr) != 1) return "failed";
    std::string hex;
    for (unsigned i = 0; i < length; ++i) {
        char two[3];
        std::snprintf(two, sizeof two, "%02x", digest[i]);
        hex += two;
    }
    return hex;
}

void digestWhileExiting() {
    std::string digest;
    queue->sync([&] { digest = sha256("velkora"); });
    std::printf("%s\n", digest.c_str());
    std::fflush(stdout);
}

}  // namespace

int main() {
    queue = new velkora::SerialQueue("exit");  // kept: the exit handler uses it
    std::atexit(digestWhileExiting);
    std::printf("%s\n", sha256("velkora").c_str());
    std::fflush(stdout);
    return 0;
}
