#pragma once
// Starting the privacy shield's guard from the program: this executable run as the guard, watched for its
// word that it stands.
#include <filesystem>
#include <memory>

namespace velkora {

// Starts a guard over this process for the covers recorded at `coverRecord`; what it returns keeps the
// guard standing, and lifts it when let go. None (after a log line) when it could not start. The log says
// the guard holds the covers once the guard says it watches this process, not before: it takes a moment
// to start, and a death of this process until then leaves the screens shown.
std::shared_ptr<void> standPrivacyShieldGuard(const std::filesystem::path& coverRecord);

}  // namespace velkora
