#pragma once
// The record by which this computer's login session offers itself to nearby receivers: the host group
// that ties the sessions of one computer together, the computer's name, the user's label for the session
// and whether the session is the one on the console. It rides in the TXT record of the pairing service.
// Pure values.
#include <map>
#include <optional>
#include <string>

namespace velkora {

enum class LoginSessionAvailability { available, switchedOut };

struct SenderSessionAdvertisement {
    std::string hostGroup;     // 16 lower-case hex digits
    std::string hostName;      // 1 to 63 characters
    std::string sessionLabel;  // 1 to 32 characters
    LoginSessionAvailability availability = LoginSessionAvailability::available;
    bool operator==(const SenderSessionAdvertisement&) const = default;

    // None without a label or host identity that is left after trimming.
    static std::optional<SenderSessionAdvertisement> make(const std::string& hostName,
                                                          const std::optional<std::string>& hostIdentity,
                                                          const std::optional<std::string>& label,
                                                          LoginSessionAvailability availability);
    // The first 8 bytes of SHA-256 over the fixed label and the trimmed, lower-cased identity, in hex.
    static std::optional<std::string> hostGroupID(const std::string& hostIdentity);
    // "hg", "hn", "sl" and "ss" ("a" available, "i" switched out).
    std::map<std::string, std::string> txtRecord() const;
    // base + " — " + label, cut from the end a whole character at a time until under 64 bytes.
    static std::string serviceName(const std::string& base, const std::string& label);
    // The record a nearby sender's TXT carries: "hg" of 16 lower-case hex digits, "hn" of 1 to 63
    // characters once trimmed, "sl" of at most 32 characters as received and not empty once trimmed;
    // "ss" of "i" is switched out, anything else available. None when one of these fails.
    static std::optional<SenderSessionAdvertisement> parse(const std::map<std::string, std::string>& txt);
};

}  // namespace velkora
