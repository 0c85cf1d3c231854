#pragma once
// Whether a process is the desktop's file chooser service: the desktop portal's backend (gtk, gnome or
// kde) that draws Open and Save dialogs for other programs over their windows. There is no signature to
// check here; the process's executable must be such a backend in a system program folder, owned by root
// and writable by nobody else. The answer is kept per run of a process (its pid and start time); past
// 65 runs the store starts over. Also the test whether a window is the minimised one a tile showed. Any thread.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/capture/ShareableContentSource.h"
#include "workspace/engine/WorkspaceEngineRecords.h"

namespace velkora {

// `log` hears the line of a process found to be the service, once per run of it.
bool isVerifiedOpenSavePanelService(int32_t pid, const std::function<void(std::string_view)>& log = {});
// The run of `pid` now; none when it is gone.
std::optional<ProcessInstance> processInstance(int32_t pid);
void storeOpenSavePanelVerdict(const ProcessInstance& instance, bool verdict);
// How many runs the verdicts are kept for now.
size_t openSavePanelVerdictCount();

// A minimised window, with `title` when one is given (compared exactly).
bool isMinimizedWindowMatching(const ListedWindow& window, const std::string& title);

}  // namespace velkora
