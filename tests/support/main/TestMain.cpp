// The main of every test binary. The whole run lives in one private home: the program's folders and
// the XDG variables (which child processes inherit) point into it before any thread starts, the log
// folder is fixed there, and it is removed at the end, so that a test run leaves the user's own
// folders untouched. HOME stays: tools the tests start keep their caches.
#include <dirent.h>
#include <execinfo.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "foundation/Log.h"
#include "support/TempHome.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define VELKORA_TEST_SANITIZED 1
#include <sanitizer/common_interface_defs.h>
#endif
#if __has_feature(address_sanitizer)
#define VELKORA_TEST_LEAK_CHECKED 1
#include <sanitizer/lsan_interface.h>
#endif
#endif

namespace {

// A write to a pipe or socket whose reader is gone ends a test binary with SIGPIPE, and nothing says
// which write it was. The signal goes to the thread that wrote, so that thread's stack names the writer:
// it is printed, and the signal then ends the process as it would have.
void reportBrokenPipe(int) {
    static const char kHeader[] = "\nSIGPIPE: this thread wrote to a pipe or socket whose reader is gone:\n";
    (void)!write(STDERR_FILENO, kHeader, sizeof kHeader - 1);
#ifdef VELKORA_TEST_SANITIZED
    __sanitizer_print_stack_trace();
#else
    void* frames[64];
    backtrace_symbols_fd(frames, backtrace(frames, 64), STDERR_FILENO);
#endif
    signal(SIGPIPE, SIG_DFL);
    raise(SIGPIPE);  // delivered once this handler returns
}

#ifdef VELKORA_TEST_LEAK_CHECKED
bool aThreadIsNamed(const char* name) {
    DIR* tasks = opendir("/proc/self/task");
    if (!tasks) return false;
    bool found = false;
    while (const dirent* task = readdir(tasks)) {
        if (task->d_name[0] == '.') continue;
        std::ifstream comm(std::string("/proc/self/task/") + task->d_name + "/comm");
        std::string threadName;
        if (std::getline(comm, threadName) && threadName == name) {
            found = true;
            break;
        }
    }
    closedir(tasks);
    return found;
}

// Qt stops its bus thread from an exit handler of its own, and the wait there returns before the
// thread has released its thread data; a leak check made in that moment reports the data (and what it
// holds) as lost. So the check is made here, after Qt's exit handlers (this one was registered before
// any of them) and once that thread is gone; the sanitizer's own check at exit is then skipped.
void checkLeaksOnceQtsBusThreadIsGone() {
    for (int waited = 0; waited < 2000 && aThreadIsNamed("QDBusConnection"); ++waited) usleep(1000);
    __lsan_do_leak_check();
}
#endif

}  // namespace

int main(int argc, char** argv) {
#ifdef VELKORA_TEST_LEAK_CHECKED
    atexit(checkLeaksOnceQtsBusThreadIsGone);
#endif
    ::testing::InitGoogleMock(&argc, argv);
    {
        void* warmUp[1];
        (void)backtrace(warmUp, 1);  // loads the unwinder now, not inside the handler
        signal(SIGPIPE, reportBrokenPipe);
    }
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
