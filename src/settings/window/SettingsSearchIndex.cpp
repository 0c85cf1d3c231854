/*
 * Answers a settings search by scoring every entry of a fixed table against the folded query,
 * sorting the matches and returning copies of them. Query, titles and keywords pass through the
 * same folding, so case and the way an accent is encoded do not matter. Two tables are built here,
 * one for each settings window, and the caller passes the one to search. The ranked results then
 * feed the choice of the selected sidebar row, which relies on their best-first order.
 */
#include "settings/window/SettingsSearchIndex.h"

#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

#include <algorithm>

#include "foundation/text/TextTrim.h"

namespace velkora {

namespace {

// The length is narrowed to 32 bits, so a text must stay below 2^31 bytes. Ill-formed UTF-8 does
// not fail; ICU puts U+FFFD in its place.
icu::UnicodeString fromUtf8(std::string_view text) {
    return icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), int32_t(text.size())));
}

// Canonically composed UTF-8, so that canonically equivalent texts compare equal (and sort by their
// Unicode scalar values, as UTF-8 bytes do).
std::string composedUtf8(const icu::UnicodeString& text) {
    UErrorCode status = U_ZERO_ERROR;
    // ICU owns this shared instance; it must not be deleted.
    const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
    // Normalizing can itself set `status`, hence the second check below. On either failure the
    // uncomposed text is used, so a search still works for text that needs no composing.
    icu::UnicodeString result = U_SUCCESS(status) ? nfc->normalize(text, status) : text;
    std::string out;
    (U_SUCCESS(status) ? result : text).toUTF8String(out);
    return out;
}

std::string composed(std::string_view text) { return composedUtf8(fromUtf8(text)); }

// Lower-cased by the default Unicode mapping (no locale's rules), then composed.
std::string searchFolded(std::string_view text) {
    // The root locale keeps "I" lowering to "i" even where the system language is Turkish.
    // Composing afterwards makes "E" followed by U+0301 and the single character U+00C9 both end
    // as U+00E9.
    icu::UnicodeString lowered = fromUtf8(text);
    lowered.toLower(icu::Locale::getRoot());
    return composedUtf8(lowered);
}

// `substr` stops at the end of the text, so a text shorter than the prefix compares unequal. An
// empty prefix matches everything, which is why `searchSettings` turns empty queries away first.
bool startsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }
bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

// The score of the first rule `item` meets for the folded `query`, or none.
std::optional<int> searchScore(const SettingsSearchItem& item, const std::string& query) {
    const std::string itemTitle = searchFolded(item.title);
    // A subtitle marks a single setting, its absence a whole page. On the same title rule a page
    // scores 10 more, while a better rule still wins: a setting's exact title (90) beats a page's
    // title prefix (80).
    const bool sub = item.subtitle.has_value();
    if (itemTitle == query) return sub ? 90 : 100;
    if (startsWith(itemTitle, query)) return sub ? 70 : 80;
    if (contains(itemTitle, query)) return sub ? 50 : 60;
    // These three rules let a page's name bring up its settings: "dis" finds Resolution with 40
    // through "Displays". They matter only for settings, since a page entry's own title is the
    // same text and was tested above.
    const std::string page = searchFolded(title(item.category));
    if (page == query) return 45;
    if (startsWith(page, query)) return 40;
    if (contains(page, query)) return 35;
    std::vector<std::string> keywords;
    // Folded once up front because up to three passes read them.
    for (const auto& keyword : item.keywords) keywords.push_back(searchFolded(keyword));
    // Separate passes make the best kind of match win whatever the keyword order. For Known
    // Devices, "paired" is a prefix of the earlier "paired devices" (25), yet the exact "paired"
    // further on gives 30.
    for (const auto& keyword : keywords)
        if (keyword == query) return 30;
    for (const auto& keyword : keywords)
        if (startsWith(keyword, query)) return 25;
    // The test runs both ways, so a query longer than a keyword still matches: "audio settings"
    // contains "audio" and finds Audio Streaming with 20. Short keywords therefore match inside
    // other words, as "app" does in "happy", and an empty keyword would match every query.
    for (const auto& keyword : keywords)
        if (contains(keyword, query) || contains(query, keyword)) return 20;
    return std::nullopt;
}

// The entry that stands for a whole page.
SettingsSearchItem pageItem(SettingsCategory category, std::vector<std::string> keywords) {
    // Filled by position, so the values must follow the field order of `SettingsSearchItem`. The
    // empty subtitle is what makes `searchScore` treat the entry as a page.
    return {"category." + std::string(rawValue(category)), title(category), category, std::nullopt, std::move(keywords),
            std::string(systemImage(category))};
}

std::vector<SettingsSearchItem> buildSettingsSearchItems() {
    using C = SettingsCategory;
    // Ids must be unique within a table, because `sidebarSelection` finds the picked result by id.
    // Table order decides only between results with equal score and equal title.
    std::vector<SettingsSearchItem> items;
    auto page = [&](C category, std::vector<std::string> keywords) { items.push_back(pageItem(category, std::move(keywords))); };
    page(C::overview, {"overview", "status", "ready to connect", "active display", "summary", "quick view"});
    page(C::displays, {"display", "displays", "screen", "monitor", "mode", "mirror", "extend", "resolution", "arrange"});
    page(C::streaming, {"streaming", "stream", "video", "audio", "transmission", "codec", "bitrate", "fps"});
    page(C::input, {"input", "touch", "control", "remote control", "mouse", "keyboard", "gesture", "accessibility",
                    "allow input"});
    page(C::devices, {"devices", "device", "ipad", "iphone", "connected", "known devices", "pair"});
    page(C::clipboard, {"clipboard", "copy", "paste", "unified clipboard", "pasteboard", "sync", "share clipboard"});
    page(C::remoteAccess, {"remote", "remote access", "tailscale", "magicdns", "endpoint", "private network"});
    page(C::displayRole, {"use this computer as a display", "receiver", "display role", "paired macs", "forget",
                          "receiver name", "audio", "a/v sync", "automatically allow"});
    page(C::system, {"system", "preferences", "settings", "radevirozez", "app", "permissions", "available", "users",
                     "user switching", "sessions", "other people"});
    auto setting = [&](std::string id, std::string itemTitle, C category, std::vector<std::string> keywords,
                       std::string symbol) {
        // The page title as subtitle puts the entry on the lower title scores. The parameter is
        // named `itemTitle` because one named `title` would hide the function called here.
        items.push_back({std::move(id), std::move(itemTitle), category, title(category), std::move(keywords), std::move(symbol)});
    };
    setting("displays.mode", "Display Mode", C::displays, {"mirror", "mirroring", "clone", "mode", "display mode"},
            "rectangle.on.rectangle");
    setting("displays.mirror", "Mirror", C::displays, {"mirror", "mirroring", "clone", "physical display"},
            "rectangle.on.rectangle");
    setting("displays.extend", "Extend Display", C::displays,
            {"extend", "extended display", "shape", "aspect ratio", "use full display", "display scaling", "scaling",
             "desktop size", "larger text", "text size"},
            "rectangle.badge.plus");
    setting("displays.resolution", "Resolution", C::displays, {"resolution", "pixels", "size", "dimensions", "scaling"},
            "aspectratio");
    setting("displays.arrange", "Arrange Displays", C::displays, {"arrange", "layout", "arrange displays", "position"},
            "macwindow.on.rectangle");
    // Folding keeps punctuation, so "h.264" and "h264" are different texts and both have to be
    // listed.
    setting("streaming.codec", "Codec", C::streaming,
            {"codec", "hevc", "h.264", "h264", "encoding", "compression", "video codec"}, "film");
    setting("streaming.hevc", "HEVC", C::streaming, {"hevc", "h.265", "h265", "codec"}, "film");
    setting("streaming.h264", "H.264", C::streaming, {"h.264", "h264", "avc", "codec"}, "film");
    // Digits work through the keywords: "60" is a prefix of "60fps" and scores 25, while "20" is
    // found only inside "120fps" and scores 20.
    setting("streaming.fps", "Frame Rate", C::streaming, {"frame rate", "fps", "refresh rate", "60fps", "120fps", "hz"},
            "speedometer");
    setting("streaming.quality", "Quality & Bitrate", C::streaming,
            {"quality", "bitrate", "mbps", "bandwidth", "video bitrate"}, "slider.horizontal.3");
    setting("streaming.mode", "Streaming Mode", C::streaming,
            {"streaming mode", "profile", "latency", "performance", "custom"}, "gearshape.2");
    setting("streaming.audio", "Audio Streaming", C::streaming, {"audio", "sound", "volume", "sync", "a/v sync"},
            "speaker.wave.2");
    setting("input.allow", "Allow Input", C::input,
            {"allow input", "remote control", "touch control", "master switch", "enable input"}, "hand.tap");
    setting("input.requests", "Input Requests", C::input,
            {"input requests", "input policy", "always allow", "ask", "permission"}, "questionmark.circle");
    setting("devices.known", "Known Devices", C::devices,
            {"known devices", "paired devices", "paired", "forget device", "nearby"}, "list.bullet.rectangle");
    setting("devices.remotePairing", "Remote Pairing", C::devices,
            {"remote pairing", "pair over remote", "pairing code", "tailscale pairing"}, "qrcode");
    setting("devices.activeDisplay", "Active Display", C::devices,
            {"active display", "session", "connected display", "disconnect"}, "display");
    // Each device's page has the choice; the result opens the Devices page, where each device is listed.
    setting("devices.transport", "Network Transport", C::devices,
            {"network transport", "network", "transport", "protocol", "quic", "tcp", "udp", "connection"}, "network");
    setting("remoteAccess.endpoint", "Remote Endpoint", C::remoteAccess,
            {"remote endpoint", "endpoint", "tailscale", "magicdns", "ip address", "port", "saved address"}, "network");
    setting("system.keepAvailable", "Keep Computer Available", C::system,
            {"available", "keep computer available", "sleep", "prevent sleep", "caffeinate", "power", "wake"},
            "powersleep");
    setting("system.permissions", "Permissions", C::system,
            {"permissions", "screen sharing", "remote control", "local network", "screen recording", "accessibility"},
            "lock.shield");
    setting("system.behavior", "App Behavior", C::system,
            {"app behavior", "start at login", "menu bar", "dock", "tray", "task bar", "panel", "presentation"}, "app.badge");
    setting("system.autoReconnect", "Auto-Reconnect", C::system, {"auto-reconnect", "reconnect", "automatic connection"},
            "arrow.triangle.2.circlepath");
    // This build has no update framework, so no framework name is among the keywords.
    setting("system.updates", "Software Updates", C::system, {"updates", "check for updates", "version", "software update"},
            "arrow.down.circle");
    return items;
}

// Entries may name only pages in `receiverSettingsCategories`, as this window's sidebar has no
// others. Some ids, such as "displays.mode", also occur in the other table with other keywords, so
// an id identifies an entry only together with its table.
std::vector<SettingsSearchItem> buildReceiverSettingsSearchItems() {
    using C = SettingsCategory;
    std::vector<SettingsSearchItem> items;
    auto page = [&](C category, std::vector<std::string> keywords) { items.push_back(pageItem(category, std::move(keywords))); };
    page(C::overview, {"overview", "status", "waiting", "connected", "summary", "stream", "show window", "reconnect",
                       "disconnect"});
    page(C::displays, {"display", "displays", "screen", "mode", "mirror", "extend", "video", "full screen", "window"});
    page(C::streaming, {"streaming", "stream", "profile", "fps", "frame rate", "codec", "audio", "sound", "sync"});
    page(C::devices, {"devices", "device", "computer", "paired", "pair", "forget", "nearby", "connect", "wake"});
    page(C::remoteAccess, {"remote", "remote access", "tailscale", "magicdns", "endpoint", "private network"});
    page(C::system, {"system", "preferences", "settings", "name", "reconnect", "overlay", "updates", "logs", "version"});
    auto setting = [&](std::string id, std::string itemTitle, C category, std::vector<std::string> keywords,
                       std::string symbol) {
        items.push_back({std::move(id), std::move(itemTitle), category, title(category), std::move(keywords), std::move(symbol)});
    };
    setting("displays.video", "Video", C::displays, {"video", "turn off video", "stream video"}, "video");
    setting("displays.mode", "Display Mode", C::displays, {"mode", "display mode", "mirror", "extend"}, "rectangle.on.rectangle");
    setting("displays.mirror", "Mirror Display", C::displays, {"mirror", "mirroring", "clone", "physical display", "source"},
            "rectangle.on.rectangle");
    setting("displays.extend", "Extend Shape", C::displays,
            {"extend", "shape", "aspect ratio", "use full display", "display scaling", "scaling", "desktop size",
             "larger text", "text size"},
            "rectangle.badge.plus");
    setting("displays.fullScreen", "Open in Full Screen", C::displays, {"full screen", "fullscreen", "window", "green button"},
            "arrow.up.left.and.arrow.down.right");
    setting("streaming.profile", "Streaming Profile", C::streaming,
            {"profile", "performance", "quality", "custom", "frame rate", "fps"}, "gearshape.2");
    setting("streaming.priority", "Streaming Priority", C::streaming,
            {"priority", "latency", "balanced", "smoothness", "delay"}, "slider.horizontal.3");
    // The title does not contain "max fps", so the keyword is needed: it gives 30 and puts this
    // entry above the Streaming page and Streaming Profile, which get 20 for their "fps".
    setting("streaming.maxFPS", "Maximum FPS", C::streaming,
            {"maximum fps", "max fps", "frame rate", "cap", "limit", "enforce"}, "speedometer");
    setting("streaming.codec", "Codec", C::streaming, {"codec", "hevc", "h.264", "h264", "h.265"}, "film");
    setting("streaming.audio", "Audio", C::streaming, {"audio", "sound", "speaker", "volume"}, "speaker.wave.2");
    setting("streaming.avSync", "A/V Sync", C::streaming,
            {"a/v sync", "av sync", "lip sync", "delay", "offset", "latency", "resync"}, "waveform");
    setting("devices.paired", "Paired Computers", C::devices,
            {"paired", "known devices", "forget", "forget device", "connect", "wake & connect"}, "list.bullet.rectangle");
    setting("devices.nearby", "Nearby Computers", C::devices, {"nearby", "pair", "pairing", "discover"}, "wifi");
    setting("remoteAccess.endpoint", "Remote Endpoint", C::remoteAccess,
            {"remote endpoint", "endpoint", "tailscale", "magicdns", "ip address", "port"}, "network");
    setting("system.name", "Receiver Name", C::system, {"name", "receiver name", "advertised name", "bonjour"},
            "character.cursor.ibeam");
    setting("system.autoReconnect", "Auto-Reconnect", C::system, {"auto-reconnect", "reconnect", "automatic connection"},
            "arrow.triangle.2.circlepath");
    setting("system.overlay", "Performance Overlay", C::system, {"performance overlay", "hud", "analytics", "stats", "graphs"},
            "chart.xyaxis.line");
    // This build has no update framework, so no framework name is among the keywords.
    setting("system.updates", "Software Updates", C::system, {"updates", "check for updates", "software update"},
            "arrow.down.circle");
    setting("system.logs", "Connection Log", C::system, {"logs", "log files", "support", "diagnostics", "finder"},
            "doc.text.magnifyingglass");
    return items;
}

}  // namespace

std::string SidebarItem::identifier() const {
    // The prefixes keep the two kinds of row apart: the Displays page is "cat:displays", and the
    // search result for that page is "search:category.displays".
    if (const auto* category = std::get_if<SettingsCategory>(&value)) return "cat:" + std::string(rawValue(*category));
    return "search:" + std::get<SettingsSearchItem>(value).id;
}

const std::vector<SettingsSearchItem>& settingsSearchItems() {
    // A function-local static is initialized once and lives until the program ends, so callers may
    // keep the reference and pointers to its entries.
    static const std::vector<SettingsSearchItem> items = buildSettingsSearchItems();
    return items;
}

const std::vector<SettingsSearchItem>& receiverSettingsSearchItems() {
    static const std::vector<SettingsSearchItem> items = buildReceiverSettingsSearchItems();
    return items;
}

// Trims just as `searchSettings` does, so text that does not count as a search here also gives no
// results there.
bool isSettingsSearch(std::string_view text) { return !trimmed(text, TrimSet::whitespaceAndLineBreaks).empty(); }

std::vector<SettingsSearchItem> searchSettings(std::string_view query, const std::vector<SettingsSearchItem>& items) {
    const std::string folded = searchFolded(trimmed(query, TrimSet::whitespaceAndLineBreaks));
    // An empty query is a prefix of every title and would otherwise list the whole table.
    if (folded.empty()) return {};
    struct Ranked {
        // Points into `items`, which has to stay unchanged until the matches are copied out below.
        const SettingsSearchItem* item;
        int score;
        // The composed title, worked out once per match so that the sort does not normalize on
        // each comparison.
        std::string order;
    };
    std::vector<Ranked> ranked;
    for (const auto& item : items)
        if (auto score = searchScore(item, folded)) ranked.push_back({&item, *score, composed(item.title)});
    // Higher scores come first, then titles in byte order, which is case-sensitive and follows no
    // language's rules. In the first table "codec" gives Codec (90), then H.264, HEVC and
    // Streaming, all with 30; "H.264" precedes "HEVC" because "." sorts before "E".
    std::stable_sort(ranked.begin(), ranked.end(), [](const Ranked& a, const Ranked& b) {
        if (a.score != b.score) return a.score > b.score;
        return a.order < b.order;
    });
    std::vector<SettingsSearchItem> results;
    for (const auto& entry : ranked) results.push_back(*entry.item);
    return results;
}

std::optional<SidebarItem> sidebarSelection(SettingsCategory current, bool searching,
                                            const std::vector<SettingsSearchItem>& results,
                                            const std::optional<std::string>& pickedID) {
    // Outside a search the results and the picked id are ignored, so a leftover pick cannot affect
    // the page row.
    if (!searching) return SidebarItem{current};
    if (pickedID) {
        // A pick that the changed query no longer lists is not an error; the choice falls through
        // to the current page.
        auto picked = std::find_if(results.begin(), results.end(), [&](const auto& item) { return item.id == *pickedID; });
        if (picked != results.end()) return SidebarItem{*picked};
    }
    // As `searchSettings` returns the best match first, the first hit is also this page's best
    // one.
    auto ofPage = std::find_if(results.begin(), results.end(), [&](const auto& item) { return item.category == current; });
    if (ofPage != results.end()) return SidebarItem{*ofPage};
    // With the System page open and only the Clipboard page among the results, no row is selected.
    return std::nullopt;
}

}  // namespace velkora
