/*
 * Turns the running version into a release key, looks that key up in a release list built once in
 * memory, and picks a release's items for one platform. Version text passes through a split at the
 * dots and a strict integer parse, and both the key builder and the version comparison rest on
 * those two helpers. When the version gives no usable key, the newest catalogued release stands in
 * for it. Lookups return copies, so callers may change what they get without touching the list.
 */
#include "shell/WhatsNew.h"

#include <cstdint>
#include <limits>

#include "foundation/BundleInfo.h"
#include "foundation/text/TextTrim.h"

namespace velkora {

namespace {

// The views point into `version`, so that text must outlive the result. Empty parts are dropped:
// "2..1" and "2.1." both give "2" and "1", and an empty text gives no parts.
std::vector<std::string_view> components(std::string_view version) {
    std::vector<std::string_view> parts;
    size_t start = 0;
    while (start <= version.size()) {
        size_t dot = version.find('.', start);
        std::string_view part = version.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
        if (!part.empty()) parts.push_back(part);
        if (dot == std::string_view::npos) break;
        start = dot + 1;
    }
    return parts;
}

// An optional sign and one or more ASCII digits, nothing else, within the signed 64-bit range.
std::optional<int64_t> numberValue(std::string_view text) {
    bool negative = false;
    if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
        negative = text[0] == '-';
        text.remove_prefix(1);
    }
    if (text.empty()) return std::nullopt;
    // A negative number may be one larger in size than a positive one: -9223372036854775808 fits,
    // 9223372036854775808 does not.
    uint64_t limit = negative ? uint64_t(std::numeric_limits<int64_t>::max()) + 1 : uint64_t(std::numeric_limits<int64_t>::max());
    uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        uint64_t digit = uint64_t(c - '0');
        // Tested before multiplying, so the value never passes the limit. For a positive number,
        // 922337203685477580 followed by 7 is still accepted, but followed by 8 the bound drops to
        // 922337203685477579 and the text is refused.
        if (value > (limit - digit) / 10) return std::nullopt;
        value = value * 10 + digit;
    }
    if (!negative) return static_cast<int64_t>(value);
    // The lowest value has no positive counterpart in int64_t, so it is returned directly and not
    // by negating a cast.
    return value == limit ? std::numeric_limits<int64_t>::min() : -static_cast<int64_t>(value);
}

}  // namespace

std::string_view rawValue(WhatsNewPlatform platform) {
    switch (platform) {
        case WhatsNewPlatform::phone: return "phone";
        case WhatsNewPlatform::pad: return "pad";
        case WhatsNewPlatform::mac: return "mac";
    }
    return "";
}

// The match is exact and case-sensitive: "mac" is found, "Mac" gives none.
std::optional<WhatsNewPlatform> whatsNewPlatformFromRaw(std::string_view raw) {
    for (WhatsNewPlatform p : allWhatsNewPlatforms)
        if (rawValue(p) == raw) return p;
    return std::nullopt;
}

const std::vector<WhatsNewRelease>& whatsNewCatalogue() {
    // Built on the first call and never changed afterwards, so the returned reference and pointers
    // into the list stay valid. C++ makes this first initialization safe when threads race for it.
    static const std::vector<WhatsNewRelease> catalogue = [] {
        const std::set<WhatsNewPlatform> devices{WhatsNewPlatform::phone, WhatsNewPlatform::pad};
        const std::set<WhatsNewPlatform> mac{WhatsNewPlatform::mac};
        WhatsNewRelease release;
        release.version = "2.2";
        release.items = {
            {"autoPan", "arrow.up.and.down.and.arrow.left.and.right", "Auto-Pan",
             "When you're zoomed in, the view follows the pointer to the edge, whether you use touch, Trackpad mode, a mouse or a trackpad.",
             devices, true},
            {"overview", "rectangle.3.group", "Display Overview (Beta)",
             "See all your computer's displays in one view, full screen or as a pane in Window mode.", devices, true},
            {"arrange", "rectangle.on.rectangle", "Arrange Displays (Beta)",
             "Move your computer's displays around from Deriv Uzed. Your computer asks first, unless it always allows this device.", devices, true},
            {"rearrangeControls", "square.grid.2x2", "Rearrange Controls",
             "Touch and hold Settings to put your controls in your own order, separately for portrait and landscape.", devices, true},
            {"calculator", "plus.forwardslash.minus", "Calculator",
             "Now floats, with history and notes. Optional: add it in Edit Function Tray.", devices, false},
            {"cursorLocator", "location.north.line", "Find the Pointer",
             "An optional arrow points to the pointer when it's out of view.", devices, false},
            {"wake", "moon.zzz", "Computer Asleep", "See when your computer sleeps during a session, with a Wake Computer button.", devices, false},
            {"arrangeMac", "rectangle.on.rectangle", "Arrange from iPhone and iPad (Beta)",
             "A paired device can move your displays around. You confirm each change, unless you always allow that device.", mac, true},
            {"displayScaling", "textformat.size", "Display Scaling",
             "Choose larger text and controls for a device you use as an extended display.", mac, true},
            {"lidClosed", "laptopcomputer", "Stay Awake with Lid Closed",
             "Optional: keep a laptop available to your devices with its lid closed.", mac, true},
            {"devicesMac", "ipad.and.iphone", "On iPhone and iPad",
             "Auto-Pan, Display Overview (Beta) and Rearrange Controls. Update Velkora there too.", mac, false},
        };
        return std::vector<WhatsNewRelease>{release};
    }();
    return catalogue;
}

std::optional<std::string> bundleShortVersion() { return BundleInfo::main().string("CFBundleShortVersionString"); }

// Only the first two components count, rewritten as plain numbers: "2.2.1" and "02.2" both give
// "2.2". A missing version, "3", "dev" and "0.0" all fall through to the newest catalogued
// release, and the result is none only when the catalogue is empty.
std::optional<std::string> whatsNewReleaseKey(const std::optional<std::string>& appVersion) {
    const std::string version = appVersion.value_or("");
    auto parts = components(version);
    if (parts.size() >= 2) {
        // numberValue refuses blanks, so spaces or tabs around a component have to go first.
        auto major = numberValue(trimmed(parts[0], TrimSet::spacesAndTab));
        auto minor = numberValue(trimmed(parts[1], TrimSet::spacesAndTab));
        if (major && minor && (*major > 0 || *minor > 0)) return std::to_string(*major) + "." + std::to_string(*minor);
    }
    auto newest = newestWhatsNewRelease();
    if (!newest) return std::nullopt;
    return newest->version;
}

// Compares by number and not by text, so "2.9" is older than "2.10". A missing or unreadable
// component counts as 0, which makes "2.2" and "2.2.0" equal. Equal versions give false in both
// directions.
bool isVersionOlder(std::string_view a, std::string_view b) {
    auto left = components(a);
    auto right = components(b);
    size_t count = std::max(left.size(), right.size());
    for (size_t i = 0; i < count; ++i) {
        int64_t x = i < left.size() ? numberValue(left[i]).value_or(0) : 0;
        int64_t y = i < right.size() ? numberValue(right[i]).value_or(0) : 0;
        if (x != y) return x < y;
    }
    return false;
}

std::optional<WhatsNewRelease> newestWhatsNewRelease() {
    const auto& catalogue = whatsNewCatalogue();
    if (catalogue.empty()) return std::nullopt;
    // Moves only to a strictly newer release, so the first of two equal versions wins and the
    // order of the catalogue doesn't otherwise matter.
    const WhatsNewRelease* candidate = &catalogue.front();
    for (const auto& release : catalogue)
        if (isVersionOlder(candidate->version, release.version)) candidate = &release;
    return *candidate;
}

// Compares the text itself, unlike isVersionOlder: "2.2" is found, "2.2.0" is not. Pass a key from
// whatsNewReleaseKey and not a full application version.
std::optional<WhatsNewRelease> findWhatsNewRelease(std::string_view version) {
    for (const auto& release : whatsNewCatalogue())
        if (release.version == version) return release;
    return std::nullopt;
}

std::vector<WhatsNewItem> itemsForPlatform(const WhatsNewRelease& release, WhatsNewPlatform platform) {
    std::vector<WhatsNewItem> items;
    for (const auto& item : release.items)
        if (item.platforms.contains(platform)) items.push_back(item);
    return items;
}

// Moving the items out is harmless to the catalogue, because itemsForPlatform hands over copies.
// With moreItems this splits a platform's items in two without overlap: release "2.2" gives mac
// three highlights and one further item, and phone four and three.
std::vector<WhatsNewItem> highlightItems(const WhatsNewRelease& release, WhatsNewPlatform platform) {
    std::vector<WhatsNewItem> items;
    for (auto& item : itemsForPlatform(release, platform))
        if (item.isHighlight) items.push_back(std::move(item));
    return items;
}

std::vector<WhatsNewItem> moreItems(const WhatsNewRelease& release, WhatsNewPlatform platform) {
    std::vector<WhatsNewItem> items;
    for (auto& item : itemsForPlatform(release, platform))
        if (!item.isHighlight) items.push_back(std::move(item));
    return items;
}

double whatsNewTileSide(double scaledTile) { return std::min(scaledTile, 58.0); }

}  // namespace velkora
