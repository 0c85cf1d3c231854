#pragma once
// The shell words that make network namespace `name` afresh. The tests name their namespaces after their
// own process ID, which no live process shares, so one already there under that name was left by an earlier
// test process that was killed before it could remove it, and is removed first.
#include <string>

namespace velkora::testing {

inline std::string freshNamespace(const std::string& name) {
    return "{ ip netns del " + name + " 2>/dev/null; ip netns add " + name + "; }";
}

}  // namespace velkora::testing
