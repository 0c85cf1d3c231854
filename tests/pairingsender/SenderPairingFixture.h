/*
 * Builds the controller, then a prompt and a set of dependencies whose hooks read this fixture's
 * own members, and passes that set to SenderPairing::make. Because the hooks read the members when
 * they are called, a test can change `services` or `macOwner` after SetUp and the next call sees
 * it. The panel hook records the code and the policy's identifiers at that moment and then plays
 * the owner, and message() gives the pairing's own account of the result.
 */
#pragma once
// A sender controller with its pairing paths: this computer's own keychain, trust store and prompt with a
// scripted owner, pairing services the test announces by peer, and plain TCP dials on loopback.
#include <map>
#include <memory>

#include "ControllerFixture.h"
#include "devices/SenderPairing.h"
#include "pairing/TcpPairingConnection.h"
#include "support/LogWatch.h"
#include "support/PairingDevice.h"

namespace velkora::testing {

class SenderPairingFixture : public ControllerFixture {
protected:
    void SetUp() override {
        // SetUp runs before the test body, so a derived fixture has to clear the flag earlier,
        // such as in its constructor. When it stays true nothing is written, and the controller
        // meets an unset key.
        if (!autostart) defaults.setBool("autostart", false);
        build();
        macPrompt = PairingPromptModel::make(main);
        macPrompt->ownerAuthenticator = std::make_shared<GrantingAuthenticator>();
        macPrompt->trustPinLookup = [this](const std::string& peerID) -> std::optional<PairingBytes> {
            auto pinned = macStore.pin(peerID);
            if (!pinned) return std::nullopt;
            return PairingBytes(pinned->begin(), pinned->end());
        };
        SenderPairing::Dependencies deps;
        deps.controller = controller.get();
        deps.main = &main;
        deps.trust = &macStore;
        deps.prompt = macPrompt;
        deps.preAuthSlots = &slots;
        deps.throttle = &throttle;
        deps.displayName = [] { return std::string("Studio"); };
        deps.pairingService = [this](const std::string& peer) -> std::optional<ConnectionEndpoint> {
            auto it = services.find(peer);
            if (it == services.end()) return std::nullopt;
            return it->second;
        };
        // Entries in `services` must be host-and-port endpoints, because the result of
        // asHostPort() is dereferenced directly.
        deps.dial = [](const ConnectionEndpoint& endpoint) -> std::shared_ptr<PairingConnection> {
            return TcpPairingConnection::dial(endpoint.asHostPort()->hostText(), endpoint.asHostPort()->port);
        };
        // The panel shows the pending code; the scripted owner answers there.
        deps.showPairingPanel = [this] {
            ++panelsShown;
            // The placeholder keeps one entry per shown panel, so macCodes and panelsShown stay in
            // step.
            macCodes.push_back(macPrompt->pending() ? macPrompt->pending()->sas : "<none>");
            identifiersWhilePending = controller->autoConnectPolicy().pairingIdentifiers;
            if (macOwner == OwnerAnswer::waits) return;
            // The answer is posted, not given here, so this hook returns before the prompt is
            // answered. The task holds the prompt and the answer by value; a later change of
            // macOwner does not alter it.
            main.post([prompt = macPrompt, accept = macOwner == OwnerAnswer::accepts] { prompt->answer(accept); });
        };
        pairing = SenderPairing::make(std::move(deps));
    }

    // A device's browse result on the local network.
    static BrowseResult deviceResult(const std::string& name, std::optional<std::string> id,
                                     std::optional<std::string> pp = std::nullopt) {
        BrowseResult result;
        result.service = ServiceInstance{name, "_brindlemoss._tcp", "local.", std::nullopt};
        result.txt = TxtRecord{};
        if (id) (*result.txt)["id"] = *id;
        if (pp) (*result.txt)["pp"] = *pp;
        return result;
    }

    std::string message() const { return pairing->pairingMessage().value_or("<none>"); }

    bool autostart = true;  // read when the controller is built
    PreAuthSlots slots{4};
    PairingCommitThrottleGate throttle;
    FileKeychain macKeychain{home / "mac" / "keychain"};
    MemoryDefaults macDefaults;
    // Takes the keychain and the defaults in its constructor, so both are declared above it.
    TrustStore macStore{TrustStore::Namespace::sender(), macKeychain, macDefaults};
    std::shared_ptr<PairingPromptModel> macPrompt;
    OwnerAnswer macOwner = OwnerAnswer::accepts;
    std::vector<std::string> macCodes;
    std::set<std::string> identifiersWhilePending;
    std::map<std::string, ConnectionEndpoint> services;
    int panelsShown = 0;
    // Declared last, so this reference is dropped before the slots, throttle and trust store whose
    // addresses it was given.
    std::shared_ptr<SenderPairing> pairing;
};

}  // namespace velkora::testing
