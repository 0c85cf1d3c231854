#include "pairing/remote/RemotePairingWindow.h"

namespace velkora {

RemotePairingWindow::Admission RemotePairingWindow::admit(Instant now) {
    if (!expiry || now >= *expiry) return Admission::notOpen;
    if (cooldownUntil && now < *cooldownUntil) return Admission::coolingDown;
    if (attemptInProgress) return Admission::busy;
    attemptInProgress = true;
    return Admission::admitted;
}

void RemotePairingWindow::open(Instant now) {
    expiry = now + kOpenFor;
    consecutiveFailures = 0;
    cooldownUntil.reset();
}

void RemotePairingWindow::endAttempt(bool succeeded, Instant now) {
    attemptInProgress = false;
    if (succeeded) {
        consecutiveFailures = 0;
        cooldownUntil.reset();
        return;
    }
    if (++consecutiveFailures > 2) {
        consecutiveFailures = 0;
        cooldownUntil = now + kCooldown;
    }
}

std::string remotePairingFailureKindText(RemotePairingFailureKind kind) {
    switch (kind) {
    case RemotePairingFailureKind::unreachable: return "Couldn't reach the computer";
    case RemotePairingFailureKind::timedOut: return "Pairing timed out";
    case RemotePairingFailureKind::rejected: return "Pairing was rejected";
    case RemotePairingFailureKind::cancelledByPeer: return "Pairing was cancelled on the other device";
    case RemotePairingFailureKind::ownerAuthFailed: return "Device owner authentication failed";
    case RemotePairingFailureKind::keyChanged: return "Trusted device key changed";
    case RemotePairingFailureKind::codesDidNotMatch: return "Codes did not match";
    case RemotePairingFailureKind::updateRequired: return "Update Velkora on both devices to pair";
    case RemotePairingFailureKind::failed: return "Pairing failed";
    case RemotePairingFailureKind::tooManyAttempts: return "Too many pairing attempts. Try again in 30 seconds.";
    }
    return "Pairing failed";
}

std::string remotePairingFailureText(std::optional<PairingError> error, bool treatRejectionAsTimeout) {
    using Kind = RemotePairingFailureKind;
    Kind kind = treatRejectionAsTimeout ? Kind::timedOut : Kind::failed;
    if (error) {
        switch (*error) {
        case PairingError::malformedMessage:
        case PairingError::trustStateChanged: kind = Kind::failed; break;
        case PairingError::unsupportedVersion: kind = Kind::updateRequired; break;
        case PairingError::rejected: kind = treatRejectionAsTimeout ? Kind::timedOut : Kind::rejected; break;
        case PairingError::identityChanged: kind = Kind::keyChanged; break;
        case PairingError::cancelledByPeer: kind = Kind::cancelledByPeer; break;
        case PairingError::cancelledLocally: return "Pairing was cancelled";
        case PairingError::ownerAuthenticationFailed: kind = Kind::ownerAuthFailed; break;
        case PairingError::tooManyAttempts: kind = Kind::tooManyAttempts; break;
        case PairingError::invalidKey:
        case PairingError::invalidConfirmation:
        case PairingError::commitmentMismatch: kind = Kind::codesDidNotMatch; break;
        }
    }
    return remotePairingFailureKindText(kind);
}

}  // namespace velkora
