#include "wire/TrackpadLayout.h"

#include <cmath>
#include <nlohmann/json.hpp>
#include <set>

#include "foundation/text/UUIDText.h"
#include "foundation/WireJSON.h"

namespace velkora {
namespace {

constexpr double kMaxCoordinate = 1'000'000;
constexpr double kMaxSideLength = 100'000;

std::optional<double> positiveSide(const nlohmann::json& object, std::string_view key) {
    auto value = wire::readDouble(object, key);
    if (!value || !(*value > 0) || *value > kMaxSideLength) return std::nullopt;
    return value;
}

}  // namespace

namespace TrackpadLayoutWire {

nlohmann::ordered_json encode(const std::vector<TrackpadDisplayGeometry>& displays,
                              std::optional<TrackpadPoint> cursor, bool workspaceTrackpad) {
    nlohmann::ordered_json message;
    message["type"] = "trackpadLayoutState";
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const auto& display : displays) {
        nlohmann::ordered_json item;
        item["id"] = display.id;
        item["x"] = display.bounds.x;
        item["y"] = display.bounds.y;
        item["w"] = display.bounds.width;
        item["h"] = display.bounds.height;
        if (display.name) item["name"] = *display.name;
        list.push_back(std::move(item));
    }
    message["displays"] = std::move(list);
    if (workspaceTrackpad) message["workspaceTrackpad"] = true;
    if (cursor) message["cursor"] = {{"x", cursor->x}, {"y", cursor->y}};
    return message;
}

std::optional<Sample> parse(const nlohmann::json& message) {
    const auto* displays = wire::member(message, "displays");
    if (!displays || !displays->is_array() || displays->size() > kMaxDisplays) return std::nullopt;
    Sample sample;
    std::set<int64_t> seen;
    for (const auto& element : *displays) {
        if (!element.is_object()) return std::nullopt;
        auto id = wire::readInteger(element, "id");
        if (!id || *id < 1 || *id > UINT32_MAX || !seen.insert(*id).second) return std::nullopt;
        auto origin = parseTrackpadPoint(element);
        auto width = positiveSide(element, "w");
        auto height = positiveSide(element, "h");
        if (!origin || !width || !height) return std::nullopt;
        TrackpadDisplayGeometry display{static_cast<uint32_t>(*id), {origin->x, origin->y, *width, *height}, {}};
        if (auto name = wire::readString(element, "name"); name && !name->empty())
            display.name = wire::prefixCharacters(*name, kMaxNameCharacters);
        sample.displays.push_back(std::move(display));
    }
    if (const auto* cursor = wire::member(message, "cursor"); cursor && cursor->is_object()) {
        if (auto point = parseTrackpadPoint(*cursor)) {
            for (const auto& display : sample.displays) {
                if (display.bounds.contains(*point)) {
                    sample.cursor = point;
                    break;
                }
            }
        }
    }
    if (const auto* flag = wire::member(message, "workspaceTrackpad"); flag)
        sample.inWindow = wire::booleanValue(*flag).value_or(false);
    return sample;
}

}  // namespace TrackpadLayoutWire

std::optional<TrackpadPoint> parseTrackpadPoint(const nlohmann::json& object) {
    auto x = wire::readDouble(object, "x");
    auto y = wire::readDouble(object, "y");
    if (!x || !y || !(std::fabs(*x) <= kMaxCoordinate) || !(std::fabs(*y) <= kMaxCoordinate)) return std::nullopt;
    return TrackpadPoint{*x, *y};
}

std::optional<OverviewDisplayDetailRequest::Region> OverviewDisplayDetailRequest::Region::validated(
    const std::vector<int64_t>& edges) {
    if (edges.size() != 4) return std::nullopt;
    for (auto edge : edges)
        if (edge < 0 || edge > 64) return std::nullopt;
    if (edges[0] >= edges[2] || edges[1] >= edges[3]) return std::nullopt;
    return Region{edges};
}

TrackpadRect OverviewDisplayDetailRequest::Region::rect() const {
    return {edges[0] / 64.0, edges[1] / 64.0, (edges[2] - edges[0]) / 64.0, (edges[3] - edges[1]) / 64.0};
}

nlohmann::ordered_json OverviewDisplayDetailRequest::encode() const {
    nlohmann::ordered_json object;
    object["id"] = id;
    object["maxSide"] = maxSide;
    if (region) object["region"] = region->edges;
    return object;
}

std::optional<OverviewDisplayDetailRequest> parseOverviewDisplayDetailRequest(const nlohmann::json* value) {
    if (!value || !value->is_object()) return std::nullopt;
    auto id = wire::readInteger(*value, "id");
    if (!id || *id < 1 || *id > UINT32_MAX) return std::nullopt;
    auto maxSide = wire::readInteger(*value, "maxSide");
    if (!maxSide || (*maxSide != 960 && *maxSide != 1280 && *maxSide != 1600)) return std::nullopt;
    OverviewDisplayDetailRequest request{static_cast<uint32_t>(*id), *maxSide, std::nullopt};
    if (const auto* region = wire::member(*value, "region")) {
        if (!region->is_array()) return std::nullopt;
        std::vector<int64_t> edges;
        for (const auto& edge : *region) {
            auto number = wire::integerValue(edge);
            if (!number) return std::nullopt;
            edges.push_back(*number);
        }
        request.region = OverviewDisplayDetailRequest::Region::validated(edges);
        if (!request.region) return std::nullopt;
    }
    return request;
}

std::optional<std::string> parseTrackpadStagePeekID(const nlohmann::json& message) {
    auto text = wire::readString(message, "trackpadStagePeek");
    if (!text) return std::nullopt;
    return canonicalUUIDString(*text);
}

}  // namespace velkora
