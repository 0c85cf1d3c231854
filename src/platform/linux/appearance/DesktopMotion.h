#pragma once
// Whether the desktop asks programs to keep their animations to a minimum: the "enable-animations" switch of
// the desktop's interface settings (org.gnome.desktop.interface, which GNOME's and other GTK desktops' own
// "Reduce animation" and accessibility pages set) turned off. Read from the desktop's settings store each
// time it is asked, so a change shows at the next animation. Main thread only.
namespace velkora {

// False where the desktop keeps no such setting or its settings store is out of reach.
bool desktopReducesMotion();

}  // namespace velkora
