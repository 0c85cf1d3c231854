#pragma once
// The sender's one "Performance Lab" window and the process's one lab model: the form, the fixture
// button, the run as it goes (Ready, Cancel Run, the bundle shown in the file manager), the synthetic
// self-test; and the scripted starts: the launch arguments once at launch, and the trigger, a method on
// the program's name on the user's session bus that reads the request stored in the user's defaults.
// Closing the window only hides it; a run goes on. Main thread only.
#include <functional>
#include <string>
#include <vector>

#include "perflab/PerformanceLabPanelModel.h"

namespace velkora {

class UserDefaults;

namespace PerformanceLabPanel {

// The bus object and interface of the trigger; its method "Start" takes nothing.
inline constexpr const char* kTriggerPath = "/org/velkora/Velkora/PerformanceLab";
inline constexpr const char* kTriggerInterface = "org.velkora.Velkora.PerformanceLab";

// Before first use: the program's defaults and its live sender sessions.
void install(UserDefaults& defaults, std::function<std::vector<PerformanceLabPanelModel::LiveSession>()> liveSessions);
PerformanceLabPanelModel& model();
// Creates the window on first use, then raises and activates it.
void showWindow();
// At the end of launch: a run the arguments ask for, then the trigger is offered on the session bus.
void checkScriptedStart(const std::vector<std::string>& arguments);
// The trigger's work: the stored request, read again, removed, then carried out.
void handleStartNotification();

}  // namespace PerformanceLabPanel

}  // namespace velkora
