// Asks for the log folder from an exit handler registered before the log is first used, so the handler
// runs after the process has torn down what it built during main - the moment a write still queued on
// the log queue can reach the file. Prints the folder it was told.
#include <cstdio>
#include <cstdlib>

#include "foundation/Log.h"

namespace {
void askAfterTeardown() {
    std::printf("%s\n", velkora::logging::logDirectory().c_str());
    std::fflush(stdout);
}
}  // namespace

int main() {
    std::atexit(askAfterTeardown);
    velkora::log("log folder at exit");
    velkora::logging::flush();
    return 0;
}
