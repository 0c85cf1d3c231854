/*
 * Builds the message that tells an outdated app to update, and chooses the link an update prompt
 * opens. Product links come from the bundle information once and are then shared by the other
 * functions. Links received as text go through parseWebLink, and the choice is made on the parsed
 * scheme, host and path; a link that doesn't qualify gives way to the product's own store link or
 * web page. The last functions format the version text.
 */
#include "shell/UpdateRequired.h"

#include <nlohmann/json.hpp>

#include "foundation/BundleInfo.h"
#include "foundation/Log.h"
#include "foundation/text/TextTrim.h"

namespace velkora {

namespace {

// Changes ASCII letters only, so the result doesn't depend on the locale.
std::string lower(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

bool isAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isHex(char c) { return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
// Call only after isHex. Setting bit 0x20 folds upper case to lower, so 'F' and 'f' both give 15.
int hexValue(char c) { return isDigit(c) ? c - '0' : (c | 0x20) - 'a' + 10; }

// Characters a link may carry unescaped.
bool allowedInLink(char c) {
    // Bytes of 0x80 and above are refused whether char is signed (negative, so at most 0x20) or
    // unsigned (at least 0x7F).
    if (c <= 0x20 || c >= 0x7F) return false;
    switch (c) {
        case '"': case '<': case '>': case '\\': case '^': case '`': case '{': case '|': case '}': return false;
        default: return true;
    }
}

std::string percentDecoded(std::string_view text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        // A '%' without two hex digits after it is copied as it stands.
        if (text[i] == '%' && i + 2 < text.size() && isHex(text[i + 1]) && isHex(text[i + 2])) {
            out.push_back(static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2])));
            i += 2;
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}

std::string bundleValue(const char* key, const char* fallback) {
    auto value = BundleInfo::main().string(key);
    // An empty value counts as missing.
    return value && !value->empty() ? *value : std::string(fallback);
}

}  // namespace

std::optional<WebLink> parseWebLink(std::string_view text) {
    if (text.empty()) return std::nullopt;
    for (size_t i = 0; i < text.size(); ++i) {
        if (!allowedInLink(text[i]) && text[i] != '#') return std::nullopt;
        if (text[i] == '%' && (i + 2 >= text.size() || !isHex(text[i + 1]) || !isHex(text[i + 2]))) return std::nullopt;
    }
    WebLink link;
    link.text = std::string(text);
    std::string_view rest = text;
    size_t colon = rest.find(':');
    size_t firstDelimiter = rest.find_first_of("/?#");
    // A colon after the first '/', '?' or '#' belongs to the path or what follows, so "a/b:c" has
    // no scheme. With no delimiter, npos is the largest value and the comparison still holds.
    if (colon != std::string_view::npos && colon < firstDelimiter) {
        std::string_view scheme = rest.substr(0, colon);
        if (scheme.empty() || !isAlpha(scheme[0])) return std::nullopt;
        for (char c : scheme)
            if (!isAlpha(c) && !isDigit(c) && c != '+' && c != '-' && c != '.') return std::nullopt;
        link.scheme = std::string(scheme);
        rest.remove_prefix(colon + 1);
    }
    // Query and fragment are left out of the parts but remain in link.text.
    rest = rest.substr(0, rest.find_first_of("?#"));
    if (rest.starts_with("//")) {
        rest.remove_prefix(2);
        size_t end = rest.find('/');
        std::string_view authority = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end);
        if (size_t at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
        std::string_view host = authority;
        if (host.starts_with('[')) {
            size_t close = host.find(']');
            if (close == std::string_view::npos) return std::nullopt;
            host = host.substr(1, close - 1);
        } else if (size_t portColon = host.rfind(':'); portColon != std::string_view::npos) {
            // An empty port, as in "host:", is accepted; the port itself is not kept.
            for (char c : host.substr(portColon + 1))
                if (!isDigit(c)) return std::nullopt;
            host = host.substr(0, portColon);
        }
        link.host = percentDecoded(host);
    }
    size_t start = 0;
    while (start <= rest.size()) {
        size_t slash = rest.find('/', start);
        std::string_view component = rest.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
        // Decoding happens after the split, so "%2F" becomes a slash inside a component and
        // doesn't divide it. Empty components from doubled or trailing slashes are dropped.
        if (!component.empty()) link.pathComponents.push_back(percentDecoded(component));
        if (slash == std::string_view::npos) break;
        start = slash + 1;
    }
    return link;
}

const ProductLinks& productLinks() {
    static const ProductLinks links = [] {
        ProductLinks l;
        l.webPage = bundleValue("VelkoraProductWebPage", VELKORA_PRODUCT_WEB_PAGE);
        auto parsed = parseWebLink(l.webPage);
        // A configured page must be https with a host; otherwise it is logged and the built-in
        // page is parsed in its place, so that webPage and webPageHost describe the same address.
        if (!parsed || !parsed->scheme || lower(*parsed->scheme) != "https" || !parsed->host || parsed->host->empty()) {
            log("ERROR: product web page \"" + l.webPage + "\" is not a secure web address; using " VELKORA_PRODUCT_WEB_PAGE);
            l.webPage = VELKORA_PRODUCT_WEB_PAGE;
            parsed = parseWebLink(l.webPage);
        }
        l.webPageHost = parsed && parsed->host ? *parsed->host : std::string();
        l.appStoreID = bundleValue("VelkoraAppStoreID", "");
        l.storeHost = lower(bundleValue("VelkoraStoreHost", ""));
        l.legacyStoreHost = lower(bundleValue("VelkoraLegacyStoreHost", ""));
        l.tagline = "Your devices, as displays for this computer.";
        return l;
    }();
    return links;
}

const std::string& productWebPageURL() { return productLinks().webPage; }
const std::string& productTagline() { return productLinks().tagline; }

bool isAllDigits(std::string_view text) {
    if (text.empty()) return false;
    for (char c : text)
        if (!isDigit(c)) return false;
    return true;
}

bool isAppStoreLink(const WebLink& link) {
    // An itms scheme is enough by itself, whatever the host.
    if (link.scheme && lower(*link.scheme).starts_with("itms")) return true;
    if (!link.host) return false;
    std::string host = lower(*link.host);
    auto isOrUnder = [&](const std::string& store) {
        return !store.empty() && (host == store || host.ends_with("." + store));
    };
    const ProductLinks& links = productLinks();
    return isOrUnder(links.storeHost) || isOrUnder(links.legacyStoreHost);
}

std::optional<std::string> appStoreIDInPath(const WebLink& link) {
    for (const auto& component : link.pathComponents)
        if (component.starts_with("id") && isAllDigits(std::string_view(component).substr(2))) return component.substr(2);
    return std::nullopt;
}

std::string appStoreLink(std::string_view identifier) {
    return "itms-apps://" + productLinks().storeHost + "/app/id" + std::string(identifier);
}

nlohmann::ordered_json makeUpdateRequiredMessage(const std::string& kind) {
    const ProductLinks& links = productLinks();
    std::string target, store, message;
    // Only the exact kind "Mac" gets this text. Below, a kind starting with "Android" targets
    // android and any other kind falls to ios.
    if (kind == "Mac") {
        target = "mac";
        message = "The Velkora Receiver app on that computer is too old for this computer. Update it from " + links.webPageHost + " to reconnect.";
        store = links.webPage;
    } else {
        message = "This " + kind + " app is too old for this computer. Update Velkora on it to reconnect.";
        target = kind.starts_with("Android") ? "android" : "ios";
        // The store link needs an all-digit identifier; without one, ios gets the web page as
        // android does.
        store = target == "ios" && isAllDigits(links.appStoreID) ? appStoreLink(links.appStoreID) : links.webPage;
    }
    // The ordered type keeps the fields in the order they are added here.
    nlohmann::ordered_json json;
    json["type"] = "updateRequired";
    json["target"] = target;
    json["store"] = store;
    json["message"] = message;
    return json;
}

// The fallback is the store link for `identifier` when that is all digits, else the product page.
// It replaces a missing or unreadable link, a store link for another app, and a link that isn't
// https with a host.
std::string appStoreURL(const std::optional<std::string>& link, const std::optional<std::string>& identifier) {
    bool ownID = identifier && isAllDigits(*identifier);
    std::string fallback = ownID ? appStoreLink(*identifier) : productWebPageURL();
    if (!link) return fallback;
    auto parsed = parseWebLink(*link);
    if (!parsed) return fallback;
    // With identifier "123", a store link whose path holds "id456" is replaced by the link for
    // 123. Testing ownID first also keeps an absent identifier from being dereferenced.
    if (isAppStoreLink(*parsed)) return ownID && appStoreIDInPath(*parsed) == *identifier ? *link : fallback;
    if (parsed->scheme && lower(*parsed->scheme) == "https" && parsed->host && !parsed->host->empty()) return *link;
    return fallback;
}

// Stricter than appStoreURL, which accepts https on any host: here https must lead to the product
// page's host or a store host, and an itms link to a store host. Whatever else is given yields the
// product page.
std::string updatePromptLink(const std::optional<std::string>& store) {
    const ProductLinks& links = productLinks();
    if (!store) return appStoreURL(std::nullopt, links.appStoreID);
    auto parsed = parseWebLink(*store);
    if (!parsed || !parsed->scheme || !parsed->host || parsed->host->empty()) return productWebPageURL();
    const std::string scheme = lower(*parsed->scheme), host = lower(*parsed->host);
    auto isOrUnder = [&](const std::string& allowed) {
        return !allowed.empty() && (host == allowed || host.ends_with("." + allowed));
    };
    const bool storeHost = isOrUnder(lower(links.storeHost)) || isOrUnder(lower(links.legacyStoreHost));
    // webPageHost keeps the case it was configured with, so it is lowered for the comparison. It
    // must match exactly; subdomains are accepted for store hosts only.
    if (scheme == "https" && (host == lower(links.webPageHost) || storeHost)) return *store;
    if (scheme.starts_with("itms") && storeHost) return *store;
    return productWebPageURL();
}

std::string formatAppVersion(const std::optional<std::string>& shortVersion, const std::optional<std::string>& build) {
    std::string text = "dev";
    if (shortVersion) {
        std::string s = trimmed(*shortVersion, TrimSet::whitespaceAndLineBreaks);
        if (!s.empty()) text = s;
    }
    if (build) {
        std::string b = trimmed(*build, TrimSet::whitespaceAndLineBreaks);
        // "1.2" with build "45" reads "1.2 (45)", and equal texts appear once. A build without a
        // short version gives "dev (45)".
        if (!b.empty()) return b == text ? text : text + " (" + b + ")";
    }
    return text;
}

std::string appVersionString() {
    return formatAppVersion(BundleInfo::main().string("CFBundleShortVersionString"), BundleInfo::main().string("CFBundleVersion"));
}

}  // namespace velkora
