/*
 * Gives each negotiation stage its text name, through a switch without a default so that compilers
 * can warn when a new stage lacks one.
 */
#include "adaptive/RefreshNegotiationResult.h"

namespace velkora::RefreshNegotiation {

std::string_view rawValue(Stage stage) {
    switch (stage) {
        case Stage::productCeiling: return "productCeiling";
        case Stage::profile: return "profile";
        case Stage::source: return "source";
        case Stage::receiverMaximum: return "receiverMaximum";
        case Stage::receiverEffective: return "receiverEffective";
        case Stage::senderEncoder: return "senderEncoder";
        case Stage::receiverDecoder: return "receiverDecoder";
        case Stage::userLimit: return "userLimit";
    }
    // Reached only by a value outside the enumerators.
    return "productCeiling";
}

}  // namespace velkora::RefreshNegotiation
