#include "sender/capture/SenderStartErrors.h"

#include <cerrno>

namespace velkora {

Error noDisplayToMirror(int code) {
    return Error{"No display available to mirror — connect a display, or use Extend instead.", code};
}

Error virtualDisplayNotCreated() { return Error{"virtual display creation failed", senderstart::kDisplayNotCreated}; }

Error savedStateBlocksDisplays() {
    return Error{"saved display state is blocking Velkora's displays — log out and back in (or restart the computer), "
                 "then reconnect",
                 senderstart::kSavedStateBlocksDisplays};
}

Error virtualDisplayNotUsable() {
    return Error{"virtual display appeared but is not usable", senderstart::kDisplayNotUsable};
}

Error startCancelled(std::string why) { return Error{"cancelled: " + std::move(why), ECANCELED}; }

bool isCancellation(const Error& error) { return error.code == ECANCELED; }

std::string senderErrorText(const Error& error) {
    return "domain=SenderSession code=" + std::to_string(error.code) + ": " + error.message;
}

}  // namespace velkora
