#pragma once
// The built-in catalogue of What's New releases, the version arithmetic that ties the running version to
// a release, and the selection of a release's items for one platform.
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace velkora {

enum class WhatsNewPlatform { phone, pad, mac };
inline constexpr WhatsNewPlatform allWhatsNewPlatforms[] = {WhatsNewPlatform::phone, WhatsNewPlatform::pad, WhatsNewPlatform::mac};
std::string_view rawValue(WhatsNewPlatform platform);
std::optional<WhatsNewPlatform> whatsNewPlatformFromRaw(std::string_view raw);

struct WhatsNewItem {
    std::string id;
    std::string symbol;
    std::string title;
    std::string detail;
    std::set<WhatsNewPlatform> platforms;
    bool isHighlight = false;
    bool operator==(const WhatsNewItem&) const = default;
};

struct WhatsNewRelease {
    std::string version;  // major and minor, such as "2.2"
    std::vector<WhatsNewItem> items;
    bool operator==(const WhatsNewRelease&) const = default;
};

const std::vector<WhatsNewRelease>& whatsNewCatalogue();

std::optional<std::string> bundleShortVersion();
std::optional<std::string> whatsNewReleaseKey(const std::optional<std::string>& appVersion);
bool isVersionOlder(std::string_view a, std::string_view b);
std::optional<WhatsNewRelease> newestWhatsNewRelease();
std::optional<WhatsNewRelease> findWhatsNewRelease(std::string_view version);

std::vector<WhatsNewItem> itemsForPlatform(const WhatsNewRelease& release, WhatsNewPlatform platform);
std::vector<WhatsNewItem> highlightItems(const WhatsNewRelease& release, WhatsNewPlatform platform);
std::vector<WhatsNewItem> moreItems(const WhatsNewRelease& release, WhatsNewPlatform platform);

// The side of a highlight row's tile: the text-size-scaled length, at most 58.
double whatsNewTileSide(double scaledTile);

}  // namespace velkora
