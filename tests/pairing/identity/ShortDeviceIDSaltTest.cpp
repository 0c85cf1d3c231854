/*
 * Checks that threads asking for the salt at once get the same storage, and that it holds 26
 * printable ASCII bytes.
 */
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "pairing/identity/ShortDeviceIDSalt.h"

namespace velkora {
namespace {

TEST(ShortDeviceIDSalt, OnePrintableLabelForEveryThread) {
    std::vector<const uint8_t*> seen(4);
    std::vector<std::thread> threads;
    // Each thread writes its own preallocated element, so no lock is needed; the joins come before
    // the reads.
    for (size_t i = 0; i < seen.size(); ++i) threads.emplace_back([&seen, i] { seen[i] = shortDeviceIDSalt().data(); });
    for (auto& thread : threads) thread.join();
    for (auto* pointer : seen) EXPECT_EQ(pointer, seen.front());

    auto salt = shortDeviceIDSalt();
    EXPECT_EQ(salt.size(), 26u);
    for (uint8_t byte : salt) {
        EXPECT_GE(byte, 0x20);
        EXPECT_LE(byte, 0x7E);
    }
}

}  // namespace
}  // namespace velkora
