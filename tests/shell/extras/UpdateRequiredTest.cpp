/*
 * Checks three things a device and this computer must agree on: the message that tells a too-old
 * app to update, the links each side agrees to open, and the version text shown to users. The
 * product page, store hosts, store identifier and version numbers in the expected strings come
 * from the bundle values that the fixture installs before the first test. A change to one of those
 * values therefore has to be carried into the literals of the tests below.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "foundation/BundleInfo.h"
#include "shell/UpdateRequired.h"

namespace velkora::testing {
namespace {

class UpdateRequiredTest : public ::testing::Test {
protected:
    // The bundle values this binary runs with: read once, so they are set once.
    static void SetUpTestSuite() {
        // The initialiser of a function-local static runs once per process, so the override is not
        // repeated when the suite is set up again, for example under --gtest_repeat.
        static const bool set = [] {
            BundleInfo::overrideForTesting({
                {"CFBundleShortVersionString", "2.2"},
                {"CFBundleVersion", "41"},
                {"VelkoraProductWebPage", "https://velkora.example/"},
                {"VelkoraAppStoreID", "1234567890"},
                {"VelkoraStoreHost", "apps.store.example"},
                {"VelkoraLegacyStoreHost", "itunes.store.example"},
            });
            return true;
        }();
        (void)set;
    }
};

TEST_F(UpdateRequiredTest, MessageNamesTargetStoreAndSentenceByDeviceKind) {
    const std::string web = "https://velkora.example/";
    // Put together from two bundle values: VelkoraStoreHost as the host, and VelkoraAppStoreID
    // after "/app/id".
    const std::string store = "itms-apps://apps.store.example/app/id1234567890";
    // The kind is matched exactly, case included. "Mac" and "Android tablet" are sent to the web
    // page, while "mac" and "device" fall through to the "ios" target and the store link. The kind
    // is still repeated in the sentence as it was given.
    struct Case {
        std::string kind, target, store, message;
    } cases[] = {
        {"Mac", "mac", web,
         "The Velkora Receiver app on that computer is too old for this computer. Update it from velkora.example to reconnect."},
        {"Android tablet", "android", web, "This Android tablet app is too old for this computer. Update Velkora on it to reconnect."},
        {"iPad", "ios", store, "This iPad app is too old for this computer. Update Velkora on it to reconnect."},
        {"device", "ios", store, "This device app is too old for this computer. Update Velkora on it to reconnect."},
        {"mac", "ios", store, "This mac app is too old for this computer. Update Velkora on it to reconnect."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        // An ordered_json keeps insertion order. A plain nlohmann::json sorts its keys, so its
        // dump would begin with "message" and the comparison of the two strings would no longer
        // check the order.
        nlohmann::ordered_json expected;
        expected["type"] = "updateRequired";
        expected["target"] = c.target;
        expected["store"] = c.store;
        expected["message"] = c.message;
        // The keys leave in this order, so the bytes on the wire are fixed.
        EXPECT_EQ(makeUpdateRequiredMessage(c.kind).dump(), expected.dump());
    }
}

TEST_F(UpdateRequiredTest, ReceiverOpensOnlyItsOwnStorePageOrSecureWebLinks) {
    const std::optional<std::string> id = "1234567890";
    const std::string own = "itms-apps://apps.store.example/app/id1234567890";
    const std::string web = "https://velkora.example/";
    // A link to a store host, subdomains included, passes only if it carries our own identifier;
    // https links to other hosts pass unchanged, whatever the case of the scheme. Anything else
    // falls back to our store page, or to the web page if the identifier is missing or not all
    // digits, as with "12a".
    struct Case {
        std::optional<std::string> link;
        std::optional<std::string> identifier;
        std::string expected;
    } cases[] = {
        {std::nullopt, id, own},
        {std::nullopt, std::nullopt, web},
        {std::string("not a link"), id, own},
        {std::string("https://apps.store.example/app/velkora/id1234567890"), id, "https://apps.store.example/app/velkora/id1234567890"},
        {std::string("itms-apps://apps.store.example/app/id999"), id, own},              // another app's page
        {std::string("https://shop.itunes.store.example/app/id999"), id, own},           // the older store host
        {std::string("itms-apps://apps.store.example/app/id1234567890"), std::nullopt, web},
        {std::string("itms-apps://apps.store.example/app/id1234567890"), std::string("12a"), web},
        {std::string("https://downloads.example.org/velkora"), id, "https://downloads.example.org/velkora"},
        {std::string("HTTPS://downloads.example.org/"), id, "HTTPS://downloads.example.org/"},
        {std::string("http://downloads.example.org/velkora"), id, own},
        {std::string("file:///etc/passwd"), id, own},
        {std::string("javascript:alert(1)"), id, own},
        {std::string("https:/no-host"), id, own},
        {std::string("/relative/path"), id, own},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.link.value_or("<none>"));
        EXPECT_EQ(appStoreURL(c.link, c.identifier), c.expected);
    }
}

TEST_F(UpdateRequiredTest, VersionTextAndDigitTest) {
    // Trimming covers Unicode blanks such as U+00A0 and U+2028 as well as ASCII ones. A blank part
    // counts as missing: without a short version the text starts with "dev", and a build that is
    // missing or equal to the short version is left out.
    struct Case {
        std::optional<std::string> shortVersion, build;
        std::string expected;
    } versions[] = {
        {" 2.2 ", "41", "2.2 (41)"},
        {"2.2", "2.2", "2.2"},
        {std::nullopt, "41", "dev (41)"},
        {std::nullopt, std::nullopt, "dev"},
        {"\t\n", " ", "dev"},
        {"2.2\u00A0", "\u2028" "41", "2.2 (41)"},
    };
    for (const auto& c : versions) EXPECT_EQ(formatAppVersion(c.shortVersion, c.build), c.expected);
    EXPECT_EQ(appVersionString(), "2.2 (41)");

    EXPECT_FALSE(isAllDigits(""));
    // These are digits in Unicode, but only ASCII 0 to 9 count here.
    EXPECT_FALSE(isAllDigits("\u0661\u0662\u0663"));  // Arabic-Indic digits
    EXPECT_FALSE(isAllDigits("12a"));
    EXPECT_TRUE(isAllDigits("0123456789"));
}

TEST_F(UpdateRequiredTest, TheUpdatePromptOpensOnlyLinksOnOurOwnOrTheStoreHosts) {
    const std::string web = "https://velkora.example/";
    // Stricter than appStoreURL about https: the host must be ours or a store host, so other hosts
    // are refused. It is looser about the store page, since id99 is accepted. A refused link
    // becomes the web page, and only a missing one becomes our store page. The host is compared
    // from its end, so one that merely starts with velkora.example does not match.
    const std::vector<std::pair<std::optional<std::string>, std::string>> cases = {
        {std::nullopt, "itms-apps://apps.store.example/app/id1234567890"},
        {"https://velkora.example/download", "https://velkora.example/download"},
        {"https://VELKORA.example/x", "https://VELKORA.example/x"},
        {"https://apps.store.example/app/id99", "https://apps.store.example/app/id99"},
        {"https://eu.itunes.store.example/app/id5", "https://eu.itunes.store.example/app/id5"},
        {"itms-apps://apps.store.example/app/id1", "itms-apps://apps.store.example/app/id1"},
        {"itms-apps://elsewhere.example/app/id1", web},
        {"https://velkora.example.evil.example/", web},
        {"https://elsewhere.example/velkora", web},
        {"http://velkora.example/", web},
        {"file:///etc/passwd", web},
        {"javascript:alert(1)", web},
        {"not a link", web},
    };
    for (const auto& [store, expected] : cases) EXPECT_EQ(updatePromptLink(store), expected) << store.value_or("(none)");
}

}  // namespace
}  // namespace velkora::testing
