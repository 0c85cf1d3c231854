#pragma once
// The "updateRequired" answer to a receiver that is too old, the choice of the link a receiver may open
// from such a message, the product's own addresses, and the application's version text.
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velkora {

// A link as far as these rules read it: its scheme, host and decoded path components. Texts that are not
// links (spaces, control or non-ASCII characters, bad escapes, a bad scheme) give none.
struct WebLink {
    std::string text;
    std::optional<std::string> scheme;
    std::optional<std::string> host;
    std::vector<std::string> pathComponents;
};
std::optional<WebLink> parseWebLink(std::string_view text);

// Settings of the build, read from the bundle information.
struct ProductLinks {
    std::string webPage;       // a secure web address
    std::string webPageHost;   // its host name
    std::string appStoreID;    // decimal digits
    std::string storeHost;     // the store's web host
    std::string legacyStoreHost;
    std::string tagline;
};
const ProductLinks& productLinks();
const std::string& productWebPageURL();
const std::string& productTagline();

bool isAllDigits(std::string_view text);
bool isAppStoreLink(const WebLink& link);
std::optional<std::string> appStoreIDInPath(const WebLink& link);
std::string appStoreLink(std::string_view identifier);

// The message for a receiver whose hello named `kind` as its device ("device" when it named none).
nlohmann::ordered_json makeUpdateRequiredMessage(const std::string& kind);
// The link a receiver opens for an "updateRequired" message: the message's link only when it is the
// product's own store page or a secure web page, otherwise the product's own page.
std::string appStoreURL(const std::optional<std::string>& link, const std::optional<std::string>& identifier);

// The link the receiver's update prompt opens for a sender's "updateRequired": the sender's "store" link only
// when it is a secure web or store link on the product's own web host or one of the store hosts; any other
// link gives the product's own page, and no link the store page of the product's own identifier.
std::string updatePromptLink(const std::optional<std::string>& store);

std::string formatAppVersion(const std::optional<std::string>& shortVersion, const std::optional<std::string>& build);
std::string appVersionString();

}  // namespace velkora
