// Workspace values from a stored layout or a device's message: any JSON value through the rectangle,
// point, size, hinge, fit, rotation, zoom-array, source, tile and auto-pan readers, and (for an object)
// through each of its members. No reader throws; a value read is written with finite numbers only and
// reads back equal.
#include <cmath>
#include <cstdlib>
#include <nlohmann/json.hpp>

#include "../ControlMessage.h"
#include "foundation/WireJSON.h"
#include "workspace/layout/WorkspaceGeometry.h"
#include "workspace/layout/WorkspaceHinge.h"
#include "workspace/layout/WorkspaceRequestFields.h"
#include "workspace/layout/WorkspaceTile.h"

namespace {

using namespace velkora;
using nlohmann::json;

// Every number written is finite (a non-finite one would be written as null).
bool allFinite(const nlohmann::ordered_json& value) {
    if (value.is_number_float()) return std::isfinite(value.get<double>());
    if (value.is_null()) return false;
    if (value.is_structured())
        for (const auto& element : value)
            if (!allFinite(element)) return false;
    return true;
}

template <class Value>
void roundTrip(const json& value) {
    auto read = Value::read(value);
    if (!read) return;
    const auto written = read->json();
    if (!allFinite(written)) std::abort();
    if (Value::read(json::parse(written.dump())) != read) std::abort();
}

void readAll(const json& value) {
    roundTrip<WorkspaceRect>(value);
    roundTrip<WorkspacePoint>(value);
    roundTrip<WorkspaceSize>(value);
    roundTrip<WorkspaceHinge>(value);
    roundTrip<WorkspacePaneZoom>(value);
    roundTrip<WorkspaceSource>(value);
    roundTrip<WorkspaceTabView>(value);
    roundTrip<WorkspaceTile>(value);

    const auto rotation = WorkspaceRotation::read(value);
    if (rotation.rawValue < 0 || rotation.rawValue > 359) std::abort();
    if (WorkspaceRotation::read(json(rotation.rawValue)) != rotation) std::abort();

    if (value.is_string()) {
        if (auto fit = enumFromRaw<WorkspaceFit>(value.get<std::string>()); fit && rawValue(*fit) != value.get<std::string>())
            std::abort();
    }

    if (auto zoom = WorkspacePaneZoom::parse(value)) {
        if (!(zoom->scale >= 0.7 && zoom->scale <= 8 && zoom->centerX >= -4 && zoom->centerX <= 5 &&
              zoom->centerY >= -4 && zoom->centerY <= 5))
            std::abort();
        const auto written = zoom->array();
        if (!allFinite(written) || WorkspacePaneZoom::parse(json::parse(written.dump())) != zoom) std::abort();
    }

    const auto autoPan = WorkspaceAutoPanWire::parse(&value);
    if (WorkspaceAutoPanWire::parse(nullptr) != WorkspaceAutoPanWire{}) std::abort();
    const json again = json::parse(autoPan.json().dump());
    if (WorkspaceAutoPanWire::parse(&again) != autoPan) std::abort();
    (void)WorkspaceAutoPanWire::ofRequest(value);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto value = fuzzing::controlMessage(data, size);
    if (value.is_discarded()) return 0;
    readAll(value);
    if (value.is_structured())
        for (const auto& member : value) readAll(member);
    return 0;
}
