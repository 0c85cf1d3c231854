#pragma once
// The page of one paired device, pushed over the Devices page: its status; what its live session reports
// of the device's own controls, gestures, audio and trays; what it may do to this computer (input, the
// lock screen, display arrangements, files, clipboard); its connection requests; and Forget. Every value
// is read afresh from the controller and the clipboard hub at each build, and every control calls their
// operations; the outcome comes back as a new page. While any device controls this computer the controls
// that could only widen access are disabled, and the stores refuse widening anyway.
#include <memory>
#include <optional>
#include <string>

#include "settings/SettingsPage.h"

namespace velkora {

class ClipboardHub;
class MirrorDisplayPicker;
class SenderController;
struct ActiveDisplayEntry;
struct DeviceSession;

// The device's live session: the first of the controller's sessions, in list order, whose device is
// `peerID` and whose application handshake is authenticated; none otherwise.
std::shared_ptr<DeviceSession> deviceLiveSession(const SenderController& controller, const std::string& peerID);
// Whether the trust store pins the device (it is among the known devices).
bool deviceIsPaired(const SenderController& controller, const std::string& peerID);

// `clipboard`: the hub whose policies the Clipboard section shows; none: the section shows the defaults
// and changes nothing. `mirrorSource`: the picker of the device's own mirror source, told at each build
// whether it is on the page; none: the Display Mode section offers no mirror source.
SettingsPage deviceDetailPage(SenderController& controller, const std::string& peerID, const std::string& name,
                              ClipboardHub* clipboard, MirrorDisplayPicker* mirrorSource = nullptr);

}  // namespace velkora
