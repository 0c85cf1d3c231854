#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/ShortDigest.h"

namespace velkora {
namespace {

std::span<const uint8_t> bytesOf(const std::string& text) {
    return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

// Transfers check a range's digest while the stream goes on, and the whole file's at its end: the digest
// so far must be that of exactly what was fed, and asking for it must not disturb what follows.
TEST(Sha256Stream, DigestSoFarIsThatOfEachPrefixAndLeavesTheStreamGoingOn) {
    std::string whole;
    for (int i = 0; i < 1000; ++i) whole += char('a' + i % 23);
    Sha256Stream stream;
    EXPECT_EQ(stream.hexSoFar(), sha256Hex({}));
    size_t fed = 0;
    for (size_t piece : {1u, 63u, 64u, 65u, 300u, 507u}) {
        stream.update(std::string_view(whole).substr(fed, piece));
        fed += piece;
        const std::string prefix = whole.substr(0, fed);
        EXPECT_EQ(stream.hexSoFar(), sha256Hex(bytesOf(prefix))) << fed;
        EXPECT_EQ(stream.shortDigest(), shortDigest(bytesOf(prefix))) << fed;
        EXPECT_EQ(stream.hexSoFar(3), sha256Hex(bytesOf(prefix)).substr(0, 6)) << fed;
    }
    EXPECT_EQ(fed, whole.size());
}

TEST(Sha256Stream, AMovedFromStreamGivesNoDigest) {
    Sha256Stream first;
    first.update(std::string_view("abc"));
    Sha256Stream second = std::move(first);
    EXPECT_EQ(first.hexSoFar(), "");  // NOLINT(bugprone-use-after-move): what a moved-from stream answers
    EXPECT_EQ(second.hexSoFar(),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

}  // namespace
}  // namespace velkora
