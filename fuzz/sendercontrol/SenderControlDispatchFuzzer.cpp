// A device's control messages, one per line, reaching the dispatcher of an admitted session that holds
// the device's hello and its input grant: every message is routed, answered, dropped or logged, and the
// input that gets through reaches the injector without faulting.
#include <cstdint>
#include <string>

#include "support/StandaloneSession.h"

using namespace velkora;
using namespace velkora::testing;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    StandaloneSession session(std::make_shared<CountingSink>(), std::make_shared<OneMonitor>(), 1);
    const std::string input(reinterpret_cast<const char*>(data), size);
    size_t start = 0;
    while (start <= input.size()) {
        size_t end = input.find('\n', start);
        if (end == std::string::npos) end = input.size();
        session.deliver(input.substr(start, end - start));
        start = end + 1;
    }
    return 0;
}
