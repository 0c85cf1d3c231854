/*
 * Looks the message's type up in a fixed table and hands the message to the reader listed there,
 * which pulls its keys through shared field helpers and builds one event or returns nullopt. Keys
 * an event can't do without are tested before it is built; the others go in as optionals or with a
 * default. The readers for the window catalog, the app catalog and the app icon build a different
 * event when the message carries a peek token, so a peek's answer stays apart from the ordinary
 * one.
 */
#include "workspace/client/events/WorkspaceMessageDecoder.h"

#include <nlohmann/json.hpp>

#include "foundation/text/Graphemes.h"
#include "workspace/client/messages/WorkspaceMessageFields.h"

namespace velkora {
namespace {

using Event = WorkspaceEvent;
using Decoded = std::optional<WorkspaceEvent>;

// Base64 text of window stills, plain display stills and icons; of sharper display stills and backdrops.
constexpr size_t kPictureText = 262'144;
// The limits count base64 characters, four for every three bytes: 262,144 of them carry at most
// 196,608 bytes of picture, 700,000 at most 525,000.
constexpr size_t kLargePictureText = 700'000;
constexpr size_t kMessageBundleCharacters = 160;
constexpr size_t kAppCatalogApps = 900;
constexpr size_t kViewEpochs = 18;

// A message with "trackpadStagePeek" answers a trackpad peek: a token that is no UUID spoils it whole.
bool isPeekReply(const nlohmann::json& message) { return message.contains("trackpadStagePeek"); }

Decoded extendedDisplay(const nlohmann::json& message) {
    auto request = uuidField(message, "request");
    auto status = boundedStringField(message, "status", 32);
    if (!request || !status) return std::nullopt;
    // Display and uuid may be missing here, since not every status needs them;
    // ExtendedDisplayRequest::apply ends a "ready" without either one as failed.
    return Event{Event::ExtendedDisplay{std::move(*request), std::move(*status), uint32Field(message, "display"),
                                        uuidField(message, "uuid")}};
}

Decoded lockState(const nlohmann::json& message) {
    auto state = boundedStringField(message, "state", 32);
    // An empty text tells no state. Without this test it would differ from "unlocked" and count as
    // locked.
    if (!state || state->empty()) return std::nullopt;
    // A state this receiver does not know counts as locked.
    return Event{Event::SenderLock{*state != "unlocked"}};
}

Decoded windowCatalog(const nlohmann::json& message) {
    auto catalog = WorkspaceCatalogMessage::decode(message);
    if (!isPeekReply(message)) return Event{Event::Catalog{std::move(catalog)}};
    // Falling back to a plain Catalog on a bad token would pass a peek's answer to the model as
    // the ordinary catalog.
    auto peek = parseTrackpadStagePeekID(message);
    if (!peek) return std::nullopt;
    return Event{Event::TrackpadCatalog{std::move(*peek), std::move(catalog)}};
}

Decoded workspaceState(const nlohmann::json& message) { return Event{Event::State{WorkspaceStateMessage::decode(message)}}; }

Decoded windowThumbnail(const nlohmann::json& message) {
    // The id is the one key that can drop this message; without a usable "gen" the generation is
    // 0.
    auto id = uint32Field(message, "id");
    if (!id) return std::nullopt;
    // A picture too large or garbled still tells that the window has none now.
    return Event{Event::Thumbnail{*id, uint64_t(nonNegativeIntField(message, "gen").value_or(0)),
                                  imageField(message, "jpeg", kPictureText), boolField(message, "stale")}};
}

Decoded displayThumbnail(const nlohmann::json& message) {
    auto id = uint32Field(message, "id");
    auto text = message.find("jpeg");
    if (!id || text == message.end() || !text->is_string()) return std::nullopt;
    // An integer "detail" marks the sharper still and allows the larger picture. Without one the
    // message is read as a plain still under the smaller limit.
    if (auto detail = integerField(message, "detail")) {
        // The reply's keys are put back into the shape of the request, so the request's own parser
        // checks them: id 5 with detail 1600 becomes id 5 with maxSide 1600. The event then
        // carries the request that the picture answers.
        nlohmann::json asked{{"id", *id}, {"maxSide", *detail}};
        // Copied only when present, so that a reply without a region gives a request without that
        // key instead of one holding null.
        if (auto region = message.find("detailRegion"); region != message.end()) asked["region"] = *region;
        auto request = parseOverviewDisplayDetailRequest(&asked);
        auto jpeg = imageField(message, "jpeg", kLargePictureText);
        // A detail reply that fails here is dropped, not passed on as a plain still.
        if (!request || !jpeg) return std::nullopt;
        return Event{Event::DisplayDetail{std::move(*request), std::move(*jpeg)}};
    }
    auto jpeg = imageField(message, "jpeg", kPictureText);
    if (!jpeg) return std::nullopt;
    return Event{Event::DisplayThumbnail{*id, std::move(*jpeg)}};
}

Decoded appCatalog(const nlohmann::json& message) {
    auto revision = integerField(message, "rev");
    if (!revision) return std::nullopt;
    std::optional<std::vector<SenderAppItem>> apps;
    // "same": the list has not changed at this revision, whatever "apps" holds.
    if (!boolField(message, "same")) {
        // An empty list and no list mean different things. Once "same" is not set the list exists,
        // even if no element can be used, and says that there are no apps; left unset it would say
        // that nothing changed.
        apps.emplace();
        for (const nlohmann::json* element : objectElements(message, "apps", kAppCatalogApps))
            if (auto app = SenderAppItem::decode(*element)) apps->push_back(std::move(*app));
    }
    if (!isPeekReply(message)) return Event{Event::AppCatalog{*revision, std::move(apps)}};
    auto peek = parseTrackpadStagePeekID(message);
    if (!peek) return std::nullopt;
    return Event{Event::TrackpadApps{std::move(*peek), *revision, std::move(apps)}};
}

Decoded appIcon(const nlohmann::json& message) {
    auto bundle = boundedStringField(message, "bundle", kMessageBundleCharacters);
    auto png = imageField(message, "png", kPictureText);
    // Unlike a window's still, an icon without a usable picture gives no event.
    if (!bundle || !png) return std::nullopt;
    if (!isPeekReply(message)) return Event{Event::Icon{std::move(*bundle), std::move(*png)}};
    auto peek = parseTrackpadStagePeekID(message);
    if (!peek) return std::nullopt;
    return Event{Event::TrackpadIcon{std::move(*peek), std::move(*bundle), std::move(*png)}};
}

Decoded launchResult(const nlohmann::json& message) {
    auto bundle = boundedStringField(message, "bundle", kMessageBundleCharacters);
    if (!bundle) return std::nullopt;
    // A missing "ok" reads as false, while a missing "window" stays apart from a false one.
    return Event{Event::LaunchResult{std::move(*bundle), boolField(message, "ok"), optionalBoolField(message, "window")}};
}

// Reads "result" as one of Result's values. A missing text and a text that names no value both
// give nullopt, so the callers need a single test.
template <class Result>
std::optional<Result> resultField(const nlohmann::json& message) {
    auto text = boundedStringField(message, "result", 32);
    return text ? enumFromRaw<Result>(*text) : std::nullopt;
}

Decoded closeResult(const nlohmann::json& message) {
    auto window = uint32Field(message, "window");
    auto result = resultField<WindowCloseResult>(message);
    if (!window || !result) return std::nullopt;
    return Event{Event::CloseResult{*window, *result}};
}

Decoded lockResult(const nlohmann::json& message) {
    auto result = resultField<LockHostResult>(message);
    if (!result) return std::nullopt;
    return Event{Event::LockResult{*result, integerField(message, "req")}};
}

Decoded frameResult(const nlohmann::json& message) {
    auto reply = parseWindowFrameResult(message);
    if (!reply) return std::nullopt;
    return Event{Event::FrameResult{*reply}};
}

Decoded displayArrange(const nlohmann::json& message) {
    auto state = decodeArrangementState(message);
    if (!state) return std::nullopt;
    return Event{Event::DisplayArrange{std::move(*state)}};
}

Decoded overviewCursor(const nlohmann::json& message) {
    auto cursor = OverviewCursor::parse(message);
    if (!cursor) return std::nullopt;
    return Event{Event::CursorMoved{*cursor}};
}

Decoded files(const nlohmann::json& message) {
    auto reply = RemoteFilesReply::decode(message);
    if (!reply) return std::nullopt;
    return Event{Event::Files{std::move(*reply)}};
}

// The clipboard client reads the message itself.
Decoded clip(const nlohmann::json& message) {
    // Written back as compact text on one line. The strict handler, dump's default, throws on
    // invalid UTF-8; this one puts the replacement character in its place, so a bad byte can't
    // throw out of the decoder.
    return Event{Event::Clipboard{message.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)}};
}

Decoded menu(const nlohmann::json& message) { return Event{Event::Menu{AppMenuReply::decode(message)}}; }

Decoded menuResult(const nlohmann::json& message) {
    return Event{Event::MenuResult{boolField(message, "ok"), boundedStringField(message, "error", 32)}};
}

Decoded view(const nlohmann::json& message) {
    Event::View view;
    // An entry whose epoch is no integer is skipped and the rest still count. Names that share
    // their first 32 characters fall on one key, where the entry read last wins. With no usable
    // entry the event still goes out, with an empty map.
    for (const auto& [tile, epoch] : mapEntries(message, "tiles", kViewEpochs))
        if (auto number = integerValue(*epoch)) view.epochs[firstGraphemes(tile, 32)] = *number;
    return Event{std::move(view)};
}

Decoded backdrop(const nlohmann::json& message) {
    auto tile = boundedStringField(message, "tile", 32);
    auto jpeg = imageField(message, "jpeg", kLargePictureText);
    if (!tile || !jpeg) return std::nullopt;
    // A backdrop without a usable "window" is kept with window 0; only the tile and the picture
    // are required.
    return Event{Event::Backdrop{std::move(*tile), uint32Field(message, "window").value_or(0), std::move(*jpeg),
                                 boolField(message, "stale")}};
}

// One row of the table: a reader is called only for its own type, so it doesn't check the type
// again.
struct MessageReader {
    std::string_view type;
    Decoded (*read)(const nlohmann::json& message);
};

// The twenty types, each with its reader.
constexpr MessageReader kMessageReaders[] = {
    {"workspaceExtendedDisplayState", extendedDisplay},
    {"macLockState", lockState},
    {"windowCatalog", windowCatalog},
    {"workspaceState", workspaceState},
    {"windowThumbnail", windowThumbnail},
    {"displayThumbnail", displayThumbnail},
    {"appCatalog", appCatalog},
    {"appLaunchResult", launchResult},
    {"windowCloseResult", closeResult},
    {"lockMacResult", lockResult},
    {"windowFrameResult", frameResult},
    {"displayArrangeState", displayArrange},
    {"overviewCursor", overviewCursor},
    {"files", files},
    {"clip", clip},
    {"menu", menu},
    {"menuResult", menuResult},
    {"workspaceView", view},
    {"workspaceBackdrop", backdrop},
    {"appIcon", appIcon},
};

}  // namespace

std::optional<WorkspaceEvent> decodeWorkspaceMessage(std::string_view type, const nlohmann::json& message) {
    // Readers that require no key, such as clip, would otherwise make an event out of an array or
    // a bare string.
    if (!message.is_object()) return std::nullopt;
    for (const auto& reader : kMessageReaders)
        if (reader.type == type) return reader.read(message);
    return std::nullopt;
}

}  // namespace velkora
