/*
 * Checks how a device's file access policy is kept, compared and derived from an owner's answer.
 * The storage tests share one defaults key, an object that maps a device id to the policy as JSON
 * text, and cover both the round trip and entries that can't be decoded. The other tests call
 * static functions on plain values, one to compare a stored policy with a proposed one and one to
 * turn a consent decision into a policy worth storing.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "files/FilesDevicePolicy.h"
#include "support/MemoryDefaults.h"

namespace velkora {
namespace {

using Caps = FilesCapabilities;
// Short names keep the case tables below to a readable width.
constexpr auto browse = FilesCapability::browse;
constexpr auto download = FilesCapability::download;
constexpr auto upload = FilesCapability::upload;

// A device without an entry and a device set back to the default must look the same, so storing
// the default takes the entry out instead of writing it.
TEST(FilesDevicePolicyStore, StoresLoadsAndLeavesTheDefaultUnstored) {
    testing::MemoryDefaults defaults;
    const FilesDevicePolicy always{FilesAccess::always, FilesScope::allAccessible, {browse, upload}, true};
    FilesDevicePolicy::store(defaults, "peer-1", always);
    EXPECT_EQ(FilesDevicePolicy::load(defaults, "peer-1"), always);
    EXPECT_EQ(FilesDevicePolicy::load(defaults, "peer-2"), FilesDevicePolicy::defaultPolicy());

    FilesDevicePolicy::store(defaults, "peer-1", FilesDevicePolicy::defaultPolicy());
    // The key itself must still hold an object after its last entry has gone, because the value is
    // dereferenced here.
    EXPECT_FALSE(defaults.value("remoteFilesDevicePolicy.v1")->contains("peer-1"));
    EXPECT_EQ(FilesDevicePolicy::stored(defaults, "peer-1"), std::nullopt);
}

// A bad entry falls back as a whole: the good fields around the bad one are not kept, so `always`
// access can't survive from a half-read entry.
TEST(FilesDevicePolicyStore, AnEntryThatDoesNotDecodeCountsAsTheDefault) {
    testing::MemoryDefaults defaults;
    // In turn: `showHidden` is missing, the access word is unknown, a capability is unknown, and
    // the text isn't JSON at all.
    for (const char* text : {R"({"access":"always","scope":"allAccessible","capabilities":["browse"]})",
                             R"({"access":"often","scope":"allAccessible","capabilities":[],"showHidden":false})",
                             R"({"access":"always","scope":"allAccessible","capabilities":["fly"],"showHidden":false})",
                             "not json"}) {
        defaults.set("remoteFilesDevicePolicy.v1", {{"peer", text}});
        EXPECT_EQ(FilesDevicePolicy::load(defaults, "peer"), FilesDevicePolicy::defaultPolicy()) << text;
    }
    // An entry nested deeper than the defaults file may nest is refused before it is built.
    const std::string always = R"({"access":"always","scope":"allAccessible","capabilities":["browse"],"showHidden":false,"x":)";
    // The unknown key `x` carries the nesting. Eight arrays inside the object still decode, which
    // also shows that unknown keys are ignored, while a million must be turned down without
    // exhausting the stack.
    for (const auto& [arrays, decodes] : {std::pair{8, true}, std::pair{1'000'000, false}}) {
        defaults.set("remoteFilesDevicePolicy.v1",
                     {{"peer", always + std::string(size_t(arrays), '[') + std::string(size_t(arrays), ']') + "}"}});
        // The entry grants `always`, which differs from the default, so a result unlike the
        // default proves that it decoded.
        EXPECT_EQ(FilesDevicePolicy::load(defaults, "peer") != FilesDevicePolicy::defaultPolicy(), decodes) << arrays;
    }
}

// Access, scope, capabilities and hidden items are compared one by one, and growth in one is
// enough. A loss elsewhere doesn't make up for it: "ask to always" drops a capability and still
// widens, and "ask to block with more folders" widens although the access itself falls.
TEST(FilesDevicePolicyWidening, AnyGrowthWidensWhateverTheAccess) {
    struct Case {
        const char* name;
        FilesDevicePolicy stored;
        FilesDevicePolicy proposed;
        bool widened;
    };
    // The rows below rely on this default being `ask` on selected folders with browse and download
    // and no hidden items; a change to it would change what they test.
    const FilesDevicePolicy ask{};
    const FilesDevicePolicy alwaysAll{FilesAccess::always, FilesScope::allAccessible, {browse, download, upload}, true};
    const Case cases[] = {
        {"ask to always", ask, {FilesAccess::always, FilesScope::selectedFolders, {browse}, false}, true},
        {"ask to block", ask, {FilesAccess::block, FilesScope::selectedFolders, {browse}, false}, false},
        {"ask to block with more folders", ask, {FilesAccess::block, FilesScope::allAccessible, {browse}, false}, true},
        {"block to ask", {FilesAccess::block, FilesScope::selectedFolders, {browse, download}, false}, ask, true},
        {"ask gains every folder", ask, {FilesAccess::ask, FilesScope::allAccessible, {browse, download}, false}, true},
        {"ask gains a capability", ask, {FilesAccess::ask, FilesScope::selectedFolders, {browse, download, upload}, false},
         true},
        {"ask gains hidden items", ask, {FilesAccess::ask, FilesScope::selectedFolders, {browse, download}, true}, true},
        {"ask narrowed", ask, {FilesAccess::ask, FilesScope::selectedFolders, {browse}, false}, false},
        {"always narrowed", alwaysAll, {FilesAccess::always, FilesScope::selectedFolders, {browse}, false}, false},
        {"always gains a capability",
         {FilesAccess::always, FilesScope::selectedFolders, {browse, download}, false},
         {FilesAccess::always, FilesScope::selectedFolders, {browse, download, upload}, false}, true},
        {"always gains hidden items",
         {FilesAccess::always, FilesScope::selectedFolders, {browse}, false},
         {FilesAccess::always, FilesScope::selectedFolders, {browse}, true}, true},
        {"always gains every folder",
         {FilesAccess::always, FilesScope::selectedFolders, {browse}, false},
         {FilesAccess::always, FilesScope::allAccessible, {browse}, false}, true},
    };
    for (const auto& c : cases) EXPECT_EQ(FilesDevicePolicy::isWidenedBy(c.stored, c.proposed), c.widened) << c.name;
}

// Only the two `always` answers yield something to store. Browse and download are included
// whatever was asked for, and the requested capabilities are added: `{upload}` gives three, an
// empty set gives two.
TEST(FilesDevicePolicyDecision, AlwaysAnswersStoreBrowseAndDownloadWithTheirScope) {
    EXPECT_EQ(FilesDevicePolicy::fromDecision(FilesConsentDecision::deny, {upload}, false), std::nullopt);
    EXPECT_EQ(FilesDevicePolicy::fromDecision(FilesConsentDecision::session, {upload}, false), std::nullopt);
    // The expected policies stand in parentheses because the macro would otherwise split its
    // arguments at the commas between the braces.
    EXPECT_EQ(FilesDevicePolicy::fromDecision(FilesConsentDecision::alwaysAllAccessible, {upload}, true),
              (FilesDevicePolicy{FilesAccess::always, FilesScope::allAccessible, Caps{browse, download, upload}, true}));
    EXPECT_EQ(FilesDevicePolicy::fromDecision(FilesConsentDecision::alwaysSelectedFolders, {}, false),
              (FilesDevicePolicy{FilesAccess::always, FilesScope::selectedFolders, Caps{browse, download}, false}));
}

}  // namespace
}  // namespace velkora
