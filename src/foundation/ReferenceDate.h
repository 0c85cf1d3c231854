#pragma once

namespace velkora {

// Stored dates count seconds from 1 January 2001 00:00:00 UTC.
inline constexpr double kReferenceDateUnixSeconds = 978307200.0;

}  // namespace velkora
