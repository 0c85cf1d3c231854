// The record of the session a receiver last streamed, as the user defaults keep it across a restart.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "receiver/reconnect/LastSenderSession.h"
#include "support/MemoryDefaults.h"

namespace velkora::testing {
namespace {

constexpr char kKey[] = "receiver.lastSenderSession.v1";

TEST(LastSenderSession, WhatIsStoredIsWhatTheNextStartReads) {
    struct Row {
        const char* name;
        nlohmann::json stored;
        std::optional<LastSenderSession> read;
    };
    const std::vector<Row> rows = {
        {"peer and address", {{"peer", "A"}, {"host", "192.0.2.7"}}, LastSenderSession{"A", "192.0.2.7"}},
        {"peer alone", {{"peer", "A"}}, LastSenderSession{"A", ""}},
        {"a loopback address is none of the sender's", {{"peer", "A"}, {"host", "127.0.0.1"}}, LastSenderSession{"A", ""}},
        {"no peer", {{"host", "192.0.2.7"}}, std::nullopt},
        {"an empty peer", {{"peer", ""}}, std::nullopt},
        {"not an object", "A", std::nullopt},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        MemoryDefaults defaults;
        defaults.set(kKey, row.stored);
        EXPECT_EQ(LastSenderSession::load(defaults), row.read);
    }

    MemoryDefaults defaults;
    LastSenderSession::record(defaults, {"A", "::ffff:127.0.0.1"});
    EXPECT_EQ(LastSenderSession::load(defaults), (LastSenderSession{"A", ""}));
    LastSenderSession::record(defaults, {"B", "fd7a::5"});
    EXPECT_EQ(LastSenderSession::load(defaults), (LastSenderSession{"B", "fd7a::5"})) << "the newest session's";
}

TEST(LastSenderSession, ForgettingTakesOnlyTheNamedSendersEntry) {
    MemoryDefaults defaults;
    LastSenderSession::record(defaults, {"A", "192.0.2.7"});
    LastSenderSession::forget(defaults, std::string("B"));
    EXPECT_TRUE(LastSenderSession::load(defaults));
    LastSenderSession::forget(defaults, std::string("A"));
    EXPECT_FALSE(defaults.contains(kKey));
    LastSenderSession::record(defaults, {"A", "192.0.2.7"});
    LastSenderSession::forget(defaults);
    EXPECT_FALSE(defaults.contains(kKey));
}

}  // namespace
}  // namespace velkora::testing
