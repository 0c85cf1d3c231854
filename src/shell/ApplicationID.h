#pragma once
// The program's application identifier: the name of its desktop entry and icon, its Wayland app id and the
// name of its autostart entry.
namespace velkora {

inline constexpr const char* kApplicationID = "org.velkora.Velkora";

}  // namespace velkora
