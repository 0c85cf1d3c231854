/*
 * Checks how file requests are read and how grants and replies are written. The readers op, req
 * and path each take the whole request and fall back on their own, so one bad key does not spoil
 * the others. Written records are compared as dumped text, which fixes the key order too.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "wire/FilesWire.h"

namespace velkora {
namespace {

TEST(FilesWire, ARequestsKeysOfTheWrongTypeCountAsAbsent) {
    struct Case {
        const char* name;
        const char* request;
        std::string op;
        std::optional<int64_t> req;
        std::vector<std::string> path;
    };
    // The fallbacks are an empty op, no req and an empty path. A req of 7.5 is not cut to 7, and
    // one number among the path's entries empties the whole path instead of leaving ["a"].
    const Case cases[] = {
        {"all present", R"({"op":"list","req":7,"path":["a","b"]})", "list", 7, {"a", "b"}},
        {"op not a string", R"({"op":5,"req":7})", "", 7, {}},
        {"req with a fraction", R"({"op":"list","req":7.5})", "list", std::nullopt, {}},
        {"req as text", R"({"op":"list","req":"7"})", "list", std::nullopt, {}},
        {"path not an array", R"({"op":"list","path":"a/b"})", "list", std::nullopt, {}},
        {"path holding a number", R"({"op":"list","path":["a",1]})", "list", std::nullopt, {}},
        {"not an object", R"(["op","list"])", "", std::nullopt, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto request = nlohmann::json::parse(c.request);
        EXPECT_EQ(filesrequest::op(request), c.op);
        EXPECT_EQ(filesrequest::req(request), c.req);
        EXPECT_EQ(filesrequest::path(request), c.path);
    }
}

TEST(FilesWire, TheGrantRecordAndSummaryListCapabilitiesInWireOrder) {
    // The capabilities are given out of order on purpose: the output must be sorted into wire
    // order. FilesCapability::remove is spelled "delete" on the wire, and hidden shows in the
    // record but not in the summary.
    const FilesGrant grant{FilesGrant::Duration::always, FilesScope::allAccessible,
                           {FilesCapability::remove, FilesCapability::browse, FilesCapability::upload}, true};
    EXPECT_EQ(wireRecord(grant).dump(),
              R"({"duration":"always","scope":"allAccessible","caps":["browse","upload","delete"],"hidden":true})");
    EXPECT_EQ(summary(grant), R"(allowed (always, allAccessible, ["browse", "upload", "delete"]))");
    EXPECT_EQ(filesCapability("delete"), FilesCapability::remove);
    // The enumerator's own name is not a wire name, so it finds nothing.
    EXPECT_EQ(filesCapability("remove"), std::nullopt);
}

TEST(FilesWire, RepliesCarryReqOnlyWhenTheRequestHadOne) {
    EXPECT_EQ(filesReply("list", 3).dump(), R"({"type":"files","op":"list","req":3,"ok":true})");
    // An empty op is still written, whereas a missing req leaves its key out.
    EXPECT_EQ(filesError("", std::nullopt, "unsupported").dump(),
              R"({"type":"files","op":"","ok":false,"error":"unsupported"})");
    EXPECT_EQ(filesState(std::nullopt, "asking").dump(), R"({"type":"files","op":"state","state":"asking"})");
}

}  // namespace
}  // namespace velkora
