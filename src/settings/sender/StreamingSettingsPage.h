#pragma once
// The sender's Streaming page: video on or off, the streaming mode and, in Custom, profile, priority,
// codec, frame rate and quality; the audio note; and, while sessions are live, each stream's figures with
// its adaptive usage and a Pause/Resume button. The settings are the controller's; the page only asks it
// to restart the live sessions when the streaming settings left those they were last restarted with.
#include "settings/SettingsPage.h"

namespace velkora {

class SenderController;

// `uptimeSeconds`: now on the monotonic uptime clock, for the usage readings.
SettingsPage streamingSettingsPage(SenderController& controller, double uptimeSeconds);

}  // namespace velkora
