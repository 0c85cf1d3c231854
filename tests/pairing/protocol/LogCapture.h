#pragma once
// What the program's log printed while a piece of a test ran.
#include <gtest/gtest.h>

#include <string>

#include "foundation/Log.h"

namespace velkora::testing {

template <class F>
std::string loggedDuring(F&& body) {
    ::testing::internal::CaptureStdout();
    body();
    logging::flush();
    return ::testing::internal::GetCapturedStdout();
}

}  // namespace velkora::testing
