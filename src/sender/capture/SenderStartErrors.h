#pragma once
// The errors a sender's capture start ends with, by code, with the text the owner is shown.
// A start that is no longer current ends with a cancellation (ECANCELED) instead, which is never shown.
#include <string>

#include "foundation/Result.h"

namespace velkora {

namespace senderstart {
inline constexpr int kNothingToMirror = 1;
inline constexpr int kDisplayNotCreated = 2;
inline constexpr int kNoCapturableDisplays = 4;
inline constexpr int kSavedStateBlocksDisplays = 5;
inline constexpr int kVideoRestartWithoutDisplay = 10;  // video on in Extend without its display
inline constexpr int kDisplayNotUsable = 12;
inline constexpr int kCaptureServiceSilent = 13;
}  // namespace senderstart

// "No display available to mirror — connect a display, or use Extend instead." under `code` (1 or 13).
Error noDisplayToMirror(int code = senderstart::kNothingToMirror);
Error virtualDisplayNotCreated();
Error savedStateBlocksDisplays();
Error virtualDisplayNotUsable();
Error startCancelled(std::string why);
bool isCancellation(const Error& error);

// "domain=SenderSession code=<code>: <text>": how the session's log names an error of its capture paths.
std::string senderErrorText(const Error& error);

}  // namespace velkora
