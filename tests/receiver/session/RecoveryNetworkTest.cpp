// Remote recovery watching a real network: the system's path monitor in a network namespace of its own,
// whose links the helper takes down, brings up and adds to while a run waits for its next knock.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace velkora::testing {
namespace {

std::string runInOwnNetwork() {
    FILE* pipe = popen("unshare --net " RECOVERY_NETWORK_WATCH " 2>&1", "r");
    if (!pipe) return "popen failed";
    std::string output;
    char buffer[256];
    while (size_t n = fread(buffer, 1, sizeof buffer, pipe)) output.append(buffer, n);
    if (pclose(pipe) != 0) output += "\nexit status not 0";
    return output;
}

size_t occurrences(const std::string& text, const std::string& what) {
    size_t count = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++count;
    return count;
}

TEST(RecoveryNetwork, ALinkGoingDownKnocksNothingAndEachNewSatisfiedPathBringsAKnockForward) {
    const std::string out = runInOwnNetwork();
    EXPECT_NE(out.find("before the run: satisfied|veth0\n"), std::string::npos) << out;
    EXPECT_NE(out.find("remoteRecovery: started peer=peer-A after the quick attempts"), std::string::npos) << out;
    EXPECT_NE(out.find("down: unsatisfied| knocks=0\n"), std::string::npos) << out;
    EXPECT_NE(out.find("up again: satisfied|veth0 knocks=1\n"), std::string::npos) << out;
    EXPECT_NE(out.find("second link: satisfied|veth0,veth2 knocks=2\n"), std::string::npos) << out;
    EXPECT_EQ(occurrences(out, "remoteRecovery: network changed — trying again"), 2u) << out;
    EXPECT_EQ(out.find("exit status not 0"), std::string::npos) << out;
}

}  // namespace
}  // namespace velkora::testing
