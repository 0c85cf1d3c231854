// Any bytes as an H.264 or HEVC parameter set, and as a stream's parameter sets: the parser gives a reading
// or one reason, a reading keeps its fields inside their bounds, and nothing reads past the input (the
// sanitizers watch) or throws.
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <variant>

#include "diagnostics/colour/ColourSPSParser.h"
#include "diagnostics/colour/DiagnosticsColourStore.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace velkora;
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    for (const auto codec : {DiagnosticsCodec::h264, DiagnosticsCodec::hevc}) {
        const auto parsed = ColourSPSParser::parse(bytes, codec);
        if (const auto* vui = std::get_if<ColourVUI>(&parsed)) {
            if (vui->chromaFormatIdc < 0 || vui->chromaFormatIdc > 3 || vui->bitDepth < 8 || vui->bitDepth > 16) std::abort();
            if (vui->primariesCode && (*vui->primariesCode < 0 || *vui->primariesCode > 255)) std::abort();
            if (vui->colourDescPresent && !vui->videoSignalTypePresent) std::abort();
            (void)ColourMetadata::fromVUI(*vui).toJSON().dump();
        }
        const auto record = ColourStageRecord::streamRecord(ColourStage::receiverVUI, bytes, codec);
        if (record.vui.has_value() == record.unparsed.has_value()) std::abort();
        (void)record.line();
    }
    return 0;
}
