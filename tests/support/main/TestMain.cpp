// The main of every test binary. The whole run lives in one private home: the program's folders and
// the XDG variables (which child processes inherit) point into it before any thread starts, the log
// folder is fixed there, and it is removed at the end, so that a test run leaves the user's own
// folders untouched. HOME stays: tools the tests start keep their caches.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include "foundation/Log.h"
#include "support/TempHome.h"

int main(int argc, char** argv) {
    ::testing::InitGoogleMock(&argc, argv);
    velkora::testing::TempHome processHome;
    const auto& folders = processHome.folders();
    setenv("XDG_STATE_HOME", folders.stateHome.c_str(), 1);
    setenv("XDG_DATA_HOME", folders.dataHome.c_str(), 1);
    setenv("XDG_CONFIG_HOME", folders.configHome.c_str(), 1);
    setenv("XDG_RUNTIME_DIR", folders.runtimeBase.c_str(), 1);
    (void)velkora::logging::logDirectory();
    int result = RUN_ALL_TESTS();
    velkora::logging::flush();
    return result;
}
