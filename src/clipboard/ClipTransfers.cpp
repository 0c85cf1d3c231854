/*
 * Turns a transfer's failure code into the sentence a person reads; codes match exactly, case
 * included, and any other code, the empty one too, gives "Transfer failed".
 */
#include "clipboard/ClipTransfers.h"

namespace velkora {

std::string clipTransferFailureText(const std::string& code) {
    if (code == "timeout") return "The device stopped answering";
    if (code == "changed") return "The file changed while it was copied";
    if (code == "gone") return "No longer available on the device";
    if (code == "denied") return "Not allowed";
    if (code == "digest") return "The data arrived damaged";
    if (code == "noSpace") return "Not enough space on this computer";
    return "Transfer failed";
}

}  // namespace velkora
