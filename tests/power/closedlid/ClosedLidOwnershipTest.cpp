// The record that this program turned all sleep off: it survives a save and a load, and anything stored
// under its key that is not a whole record reads as no record.
#include <gtest/gtest.h>

#include "power/ClosedLidOwnership.h"
#include "support/MemoryDefaults.h"

namespace velkora::testing {
namespace {

// Saves records through the store and reads them back, then puts hand-written values straight into
// the defaults to see which ones load. Both tests share the store's single key, where a record
// lies as JSON text inside a string value. A save replaces what was there, and saving no record
// removes the key.
TEST(ClosedLidOwnership, ARecordSurvivesSavingAndRemovingEndsIt) {
    MemoryDefaults defaults;
    DefaultsClosedLidOwnershipStore store(defaults);
    EXPECT_EQ(store.load(), std::nullopt);
    for (const ClosedLidOwnershipRecord& record :
         {ClosedLidOwnershipRecord{787'000'000.25, false, "5f0c2a1e-6b0d-4d55-9d55-0f1e6c7a8b9c"},
          ClosedLidOwnershipRecord{787'000'000.25, false, std::nullopt},
          ClosedLidOwnershipRecord{787'000'000.25, false, "5f0c2a1e-6b0d-4d55-9d55-0f1e6c7a8b9c", true}}) {
        store.save(record);
        EXPECT_EQ(store.load(), record);
    }
    // The loop's last record is still stored. The exact text is compared because records already
    // saved must stay readable under these key names.
    EXPECT_EQ(defaults.value(DefaultsClosedLidOwnershipStore::kKey)->get<std::string>(),
              R"({"enabledAt":787000000.25,"priorSleepDisabled":false,"bootSessionUUID":"5f0c2a1e-6b0d-4d55-9d55-0f1e6c7a8b9c","sleepMaskKept":true})");
    // A missing boot and a mask that was not kept are left out of the text, not written as null or
    // false.
    store.save(ClosedLidOwnershipRecord{787'000'000.25, false, std::nullopt});
    EXPECT_EQ(defaults.value(DefaultsClosedLidOwnershipStore::kKey)->get<std::string>(),
              R"({"enabledAt":787000000.25,"priorSleepDisabled":false})");
    store.save(std::nullopt);
    EXPECT_EQ(store.load(), std::nullopt);
    EXPECT_FALSE(defaults.value(DefaultsClosedLidOwnershipStore::kKey));
}

TEST(ClosedLidOwnership, WhatIsNotAWholeRecordReadsAsNone) {
    struct Case {
        const char* name;
        // Text given here becomes a JSON string holding that text, as the store writes it, not a
        // parsed object; 42 is a bare number.
        nlohmann::json stored;
        bool reads;
    };
    // Order and unknown keys do not matter, but both required keys must be there, and an optional
    // key with the wrong type spoils the whole record. 1e999 is beyond the range of a double. Four
    // nested lists pass and a million must read as no record.
    const std::vector<Case> cases = {
        {"keys in another order, one more", R"({"priorSleepDisabled":true,"x":1,"enabledAt":3})", true},
        {"not text", 42, false},
        {"not JSON", "{enabledAt", false},
        {"a list", "[1,2]", false},
        {"no enabledAt", R"({"priorSleepDisabled":false})", false},
        {"enabledAt as text", R"({"enabledAt":"3","priorSleepDisabled":false})", false},
        {"enabledAt past every date", R"({"enabledAt":1e999,"priorSleepDisabled":false})", false},
        {"no priorSleepDisabled", R"({"enabledAt":3})", false},
        {"boot as a number", R"({"enabledAt":3,"priorSleepDisabled":false,"bootSessionUUID":7})", false},
        {"a kept mask", R"({"enabledAt":3,"priorSleepDisabled":false,"sleepMaskKept":true})", true},
        {"a kept mask as text", R"({"enabledAt":3,"priorSleepDisabled":false,"sleepMaskKept":"yes"})", false},
        {"a key nested a few levels", R"({"enabledAt":3,"priorSleepDisabled":false,"x":[[[[]]]]})", true},
        {"a key nested a million levels",
         R"({"enabledAt":3,"priorSleepDisabled":false,"x":)" + std::string(1'000'000, '[') + std::string(1'000'000, ']') + "}",
         false},
    };
    for (const auto& c : cases) {
        MemoryDefaults defaults;
        defaults.set(DefaultsClosedLidOwnershipStore::kKey, c.stored);
        EXPECT_EQ(DefaultsClosedLidOwnershipStore(defaults).load().has_value(), c.reads) << c.name;
    }
}

}  // namespace
}  // namespace velkora::testing
