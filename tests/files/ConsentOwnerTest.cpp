/*
 * Checks how a consent owner that has nothing but stored policies answers the device. A policy is
 * stored per peer, then a question is asked under that peer's id and the callbacks that fired are
 * collected. An "always" policy grants what it holds, a "block" policy declines, and whatever the
 * policies do not settle gets no answer.
 */
#include <gtest/gtest.h>

#include "files/FilesConsentOwner.h"
#include "files/FilesDevicePolicy.h"
#include "support/MemoryDefaults.h"

namespace velkora {
namespace {

// What the stored policy answered: "grant", "declined" or nothing (the question waits for the owner).
struct Heard {
    // The vector tells whether an answer came and the optional tells which: an empty vector is a
    // question still waiting, while one element without a value is a refusal.
    std::vector<std::optional<FilesGrant>> decisions;
    std::vector<std::optional<FilesCapabilities>> answers;
};

// Counts the answers given before requestFilesConsent() returns, which is when a stored policy
// gives them. Without `capabilities` the question is about browsing and goes to `decisions`.
Heard ask(StoredPolicyFilesConsent& owner, const std::string& peerID, std::optional<FilesCapabilities> capabilities) {
    Heard heard;
    owner.requestFilesConsent({peerID, std::move(capabilities),
                               [&](std::optional<FilesGrant> grant) { heard.decisions.push_back(grant); },
                               [&](std::optional<FilesCapabilities> caps) { heard.answers.push_back(caps); }});
    return heard;
}

TEST(StoredPolicyFilesConsent, TheStoredPolicyAnswersBrowsingAndCapabilityQuestions) {
    using enum FilesCapability;
    testing::MemoryDefaults defaults;
    FilesDevicePolicy::store(defaults, "always", {FilesAccess::always, FilesScope::allAccessible, {browse, download, upload}, true});
    FilesDevicePolicy::store(defaults, "block", {FilesAccess::block, FilesScope::selectedFolders, {browse}, false});
    StoredPolicyFilesConsent owner(defaults);

    auto heard = ask(owner, "always", std::nullopt);
    ASSERT_EQ(heard.decisions.size(), 1u);
    EXPECT_EQ(heard.decisions[0], (FilesGrant{FilesGrant::Duration::always, FilesScope::allAccessible,
                                              {browse, download, upload}, true}));
    EXPECT_EQ(ask(owner, "always", FilesCapabilities{upload}).answers,
              (std::vector<std::optional<FilesCapabilities>>{FilesCapabilities{upload}}));
    // The policy holds browse, download and upload but not remove, so this is left open, not
    // refused.
    EXPECT_TRUE(ask(owner, "always", FilesCapabilities{remove}).answers.empty());

    EXPECT_EQ(ask(owner, "block", std::nullopt).decisions, (std::vector<std::optional<FilesGrant>>{std::nullopt}));
    EXPECT_EQ(ask(owner, "block", FilesCapabilities{upload}).answers,
              (std::vector<std::optional<FilesCapabilities>>{std::nullopt}));

    // A peer without an identity is treated like one without a policy.
    for (const char* peer : {"nothing-stored", ""}) {
        auto waiting = ask(owner, peer, std::nullopt);
        EXPECT_TRUE(waiting.decisions.empty() && waiting.answers.empty()) << peer;
    }
}

}  // namespace
}  // namespace velkora
