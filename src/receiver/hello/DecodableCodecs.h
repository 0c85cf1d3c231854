#pragma once
// The codecs this computer decodes, as the hello lists them: ["hevc", "h264"] when FFmpeg's HEVC decoder
// opens here, else ["h264"]. Asked once per run, on first use.
#include <string>
#include <vector>

namespace velkora {

const std::vector<std::string>& decodableCodecs();

}  // namespace velkora
