/*
 * Tests how the file service guards its operations behind the owner's consent, by sending JSON
 * requests and reading the replies and pushed messages. A "state" request starts the question, the
 * owner's answer is pushed as a new state, and other requests are refused with an error that names
 * the current consent state. The policy, the grant and the enabled flag can change between
 * requests, so the tests alter them on a running rig. Messages may be sent later than the call
 * that causes them, and settle() lets them arrive before `sent` is read.
 */
#include <gtest/gtest.h>

#include "FileServiceRig.h"

namespace velkora {
namespace {

using testing::FileServiceRig;
using json = nlohmann::json;

// A request without parameters. The fixed "req" comes back in the reply, which is how the receiver
// matches the two.
json op(const char* name) { return {{"type", "filesRequest"}, {"op", name}, {"req", 4}}; }

TEST(FilesConsentFlow, AStateRequestAsksTheOwnerAndTheAnswerIsPushed) {
    FileServiceRig rig;
    EXPECT_EQ(rig.answer(op("state")).dump(), R"({"type":"files","op":"state","req":4,"state":"asking"})");
    ASSERT_EQ(rig.asked.size(), 1u);
    // No capabilities in the question means that browsing itself is asked for.
    EXPECT_EQ(rig.asked[0], std::nullopt);
    EXPECT_EQ(rig.answer(op("state"))["error"], "asking");  // asked again while waiting: an error, no new question
    EXPECT_EQ(rig.answer(rig.list({}))["error"], "asking");
    EXPECT_EQ(rig.asked.size(), 1u);

    rig.decide(FileServiceRig::sessionGrant());
    ASSERT_FALSE(rig.sent.empty());
    // This message is pushed, not a reply, so it carries no "req". It brings the roots and the
    // grant, which is all a receiver needs to start listing.
    EXPECT_EQ(rig.sent.back().dump(),
              R"({"type":"files","op":"state","state":"ready","roots":[{"id":")" + std::string(FileServiceRig::kShared) +
                  R"(","name":"Shared"}],"grant":{"duration":"session","scope":"selectedFolders","caps":["browse","download"],"hidden":false}})");
    EXPECT_EQ(rig.answer(rig.list({}))["ok"], true);
    EXPECT_NE(std::find(rig.logs.begin(), rig.logs.end(),
                        R"(files: allowed (session, selectedFolders, ["browse", "download"]))"),
              rig.logs.end());
}

TEST(FilesConsentFlow, EachConsentStateAnswersOtherRequestsWithItsError) {
    struct Case {
        const char* name;
        bool enabled;
        std::optional<FilesDevicePolicy> policy;
        bool decline;
        const char* stateReply;  // the answer to "state" ("error" when it is one)
        const char* listError;
    };
    const FilesDevicePolicy block{FilesAccess::block, FilesScope::selectedFolders, {}, false};
    const Case cases[] = {
        {"switched off", false, std::nullopt, false, "off", "off"},
        {"not asked yet", true, std::nullopt, false, nullptr, "asking"},
        {"the stored policy blocks", true, block, false, "denied", "denied"},
        {"the owner declined", true, std::nullopt, true, "asking", "denied"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FileServiceRig rig;
        rig.enabled = c.enabled;
        rig.policy = c.policy;
        if (c.stateReply) {
            auto state = rig.answer(op("state"));
            // A refusal may come as a state or as an error depending on the case, so the check
            // takes whichever key is present. A null `stateReply` skips the request, to see how a
            // listing fares when nothing was asked before.
            EXPECT_EQ(state.contains("state") ? state["state"] : state["error"], c.stateReply);
        }
        // Declining comes after the "state" request, since there must be a question waiting for
        // the owner to refuse.
        if (c.decline) rig.decide(std::nullopt);
        EXPECT_EQ(rig.answer(rig.list({}))["error"], c.listError);
    }
}

TEST(FilesConsentFlow, AnAlwaysGrantFollowsTheStoredPolicyAtEveryRequest) {
    FileServiceRig rig;
    rig.policy = FilesDevicePolicy{FilesAccess::always, FilesScope::selectedFolders,
                                   {FilesCapability::browse, FilesCapability::download}, false};
    // The grant matches the policy at first. The test then edits `rig.policy` in place, without
    // telling the service, so the changes take effect only if it looks the policy up again.
    rig.grant({FilesGrant::Duration::always, FilesScope::selectedFolders, rig.policy->capabilities, false});
    EXPECT_EQ(rig.answer(rig.list({}))["ok"], true);

    // With browse gone, listing is refused and "need" names the missing capability. The grant as
    // such still stands, hence "notAllowed" and not "revoked".
    rig.policy->capabilities = {FilesCapability::download};  // narrowed in the settings
    auto refused = rig.answer(rig.list({}));
    EXPECT_EQ(refused["error"], "notAllowed");
    EXPECT_EQ(refused["need"], "browse");

    // A policy that is no longer "always" ends the grant: the next listing reports "revoked", and
    // a "state" request opens a new question.
    rig.policy->access = FilesAccess::ask;
    EXPECT_EQ(rig.answer(rig.list({}))["error"], "revoked");
    EXPECT_EQ(rig.answer(op("state"))["state"], "asking");  // asks the owner again
}

TEST(FilesConsentFlow, ASessionGrantOutlivesAPolicyChangeButNotABlock) {
    FileServiceRig rig;
    rig.grant(FileServiceRig::sessionGrant());
    rig.policy = FilesDevicePolicy{FilesAccess::always, FilesScope::allAccessible, {FilesCapability::browse}, true};
    EXPECT_EQ(rig.answer(rig.list({}))["ok"], true);
    rig.policy->access = FilesAccess::block;
    // A block outweighs the session's own grant, and even a "state" request is refused without
    // asking the owner.
    EXPECT_EQ(rig.answer(rig.list({}))["error"], "denied");
    EXPECT_EQ(rig.answer(op("state"))["error"], "denied");
}

TEST(FilesConsentFlow, RevokingPushesRevokedAndAStateRequestAsksAgain) {
    FileServiceRig rig;
    rig.grant(FileServiceRig::sessionGrant());
    rig.service->revokeAccess();
    rig.settle();
    EXPECT_EQ(rig.sent.back().dump(), R"({"type":"files","op":"state","state":"revoked","ok":true})");
    EXPECT_EQ(rig.answer(rig.list({}))["error"], "revoked");
    // Revoking left no question open, so this late yes must not bring the access back. It takes a
    // new "state" request to ask again.
    rig.decide(FileServiceRig::sessionGrant());  // an answer nobody waits for
    EXPECT_EQ(rig.answer(rig.list({}))["error"], "revoked");
    EXPECT_EQ(rig.answer(op("state"))["state"], "asking");
    // One question came from grant() and the second from the "state" request after revoking.
    EXPECT_EQ(rig.asked.size(), 2u);
}

TEST(FilesAccessRequests, OnlyKnownCapabilitiesAreAskedForAndOneAtATime) {
    FileServiceRig rig;
    rig.grant(FileServiceRig::sessionGrant());
    // Granting access already asked the owner once, so later counts are taken relative to this
    // one.
    const size_t askedBefore = rig.asked.size();
    auto ask = [](json caps, int req) {
        return json{{"type", "filesRequest"}, {"op", "requestAccess"}, {"req", req}, {"caps", caps}};
    };
    EXPECT_EQ(rig.answer(ask({"bogus"}, 1))["error"], "badRequest");
    EXPECT_EQ(rig.answer(ask("upload", 1))["error"], "badRequest");
    EXPECT_EQ(rig.answer(ask({"browse"}, 2))["ok"], true);  // already held: no question
    // The unknown name is dropped and upload is asked for alone. There is no reply yet: it is held
    // back until the owner answers, and then carries this request's number, 3.
    EXPECT_TRUE(rig.request(ask({"upload", "bogus"}, 3)).empty());
    ASSERT_EQ(rig.asked.size(), askedBefore + 1);
    EXPECT_EQ(rig.asked.back(), (std::set<std::string>{"upload"}));
    // While one question waits, another is turned away and is not queued, so the owner sees no
    // second one.
    EXPECT_EQ(rig.answer(ask({"delete"}, 4))["error"], "asking");
    EXPECT_EQ(rig.asked.size(), askedBefore + 1);

    rig.service->answerAccessRequest(FilesCapabilities{FilesCapability::upload});
    rig.settle();
    ASSERT_GE(rig.sent.size(), 2u);
    // The reply comes before the pushed state, which is why it is second from the end. The state
    // after it shows upload added to the browse and download already held.
    EXPECT_EQ(rig.sent[rig.sent.size() - 2].dump(), R"({"type":"files","op":"requestAccess","req":3,"ok":true})");
    EXPECT_EQ(rig.sent.back()["grant"]["caps"].dump(), R"(["browse","download","upload"])");

    EXPECT_TRUE(rig.request(ask({"modify"}, 5)).empty());
    rig.service->answerAccessRequest(std::nullopt);
    rig.settle();
    EXPECT_EQ(rig.sent[rig.sent.size() - 2].dump(),
              R"({"type":"files","op":"requestAccess","req":5,"ok":false,"error":"denied"})");
}

TEST(FilesRouting, CapabilitiesAreCheckedBeforeAnyOperation) {
    FileServiceRig rig;
    rig.grant(FileServiceRig::sessionGrant({FilesCapability::browse, FilesCapability::upload}));
    struct Case {
        json request;
        const char* error;
        const char* need;
    };
    // The requests leave out paths and other details: the refusal must come before those are
    // looked at. "uploadBegin" is refused although upload is granted, because replacing a file
    // also needs "delete". An operation that is unknown, not text or absent is "unsupported" and
    // names no capability.
    const Case cases[] = {
        {{{"op", "trash"}}, "notAllowed", "delete"},
        {{{"op", "rename"}}, "notAllowed", "modify"},
        {{{"op", "download"}}, "notAllowed", "download"},
        {{{"op", "uploadBegin"}, {"conflict", "replace"}}, "notAllowed", "delete"},
        {{{"op", "openWith"}}, "unsupported", nullptr},
        {{{"op", 12}}, "unsupported", nullptr},
        {json::object(), "unsupported", nullptr},
    };
    for (const auto& c : cases) {
        auto reply = rig.answer(c.request);
        EXPECT_EQ(reply["error"], c.error) << c.request.dump();
        if (c.need) EXPECT_EQ(reply["need"], c.need) << c.request.dump();
        else EXPECT_FALSE(reply.contains("need")) << c.request.dump();
    }
    // "close" gets no reply at all, not even for something that was not open.
    EXPECT_TRUE(rig.request({{"op", "close"}, {"x", 3}}).empty());
}

TEST(FilesServiceStop, NothingIsSentOnceStopped) {
    FileServiceRig rig;
    rig.grant(FileServiceRig::sessionGrant());
    // This request is handed over but its reply is not awaited, so stop() comes while it may still
    // be under way.
    rig.service->handleRequest(rig.list({}), false);
    rig.service->stop();
    // Counted after stop() and before settle(), so a reply that arrives late would raise the
    // number. Revoking pushes a state on a running service, and here must stay silent too.
    const size_t before = rig.sent.size();
    rig.settle();
    rig.service->revokeAccess();
    rig.settle();
    EXPECT_EQ(rig.sent.size(), before);
}

}  // namespace
}  // namespace velkora
