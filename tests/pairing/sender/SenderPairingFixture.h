/*
 * Builds a SenderPairing on top of the controller fixture and feeds it through callbacks the test
 * controls. A pairing finds its peer in `services`, dials that endpoint over plain TCP and opens
 * the panel once a code is pending; the panel callback notes the code and posts the scripted
 * owner's answer to `main`. Tests steer it by changing `senderOwner` and `services` between steps,
 * since the callbacks read them at each call. SetUp must build the controller before it fills in
 * the dependencies, which take its address.
 */
#pragma once
// A sender controller with its pairing paths: this computer's own keychain, trust store and prompt with a
// scripted owner, pairing services the test announces by peer, and plain TCP dials on loopback.
#include <map>
#include <memory>

#include "ControllerFixture.h"
#include "devices/paired/SenderPairing.h"
#include "pairing/connection/TcpPairingConnection.h"
#include "support/LogWatch.h"
#include "support/PairingDevice.h"

namespace velkora::testing {

class SenderPairingFixture : public ControllerFixture {
protected:
    void SetUp() override {
        if (!autostart) defaults.setBool("autostart", false);
        build();
        senderPrompt = PairingPromptModel::make(main);
        senderPrompt->ownerAuthenticator = std::make_shared<GrantingAuthenticator>();
        senderPrompt->trustPinLookup = [this](const std::string& peerID) -> std::optional<PairingBytes> {
            auto pinned = senderStore.pin(peerID);
            if (!pinned) return std::nullopt;
            return PairingBytes(pinned->begin(), pinned->end());
        };
        SenderPairing::Dependencies deps;
        deps.controller = controller.get();
        deps.main = &main;
        deps.trust = &senderStore;
        deps.prompt = senderPrompt;
        deps.preAuthSlots = &slots;
        deps.throttle = &throttle;
        deps.displayName = [] { return std::string("Studio"); };
        deps.pairingService = [this](const std::string& peer) -> std::optional<ConnectionEndpoint> {
            auto it = services.find(peer);
            if (it == services.end()) return std::nullopt;
            return it->second;
        };
        // Takes host and port straight out of the endpoint, so `services` has to hold
        // host-and-port endpoints rather than service names.
        deps.dial = [](const ConnectionEndpoint& endpoint) -> std::shared_ptr<PairingConnection> {
            return TcpPairingConnection::dial(endpoint.asHostPort()->hostText(), endpoint.asHostPort()->port);
        };
        // The panel shows the pending code; the scripted owner answers there.
        deps.showPairingPanel = [this] {
            ++panelsShown;
            senderCodes.push_back(senderPrompt->pending() ? senderPrompt->pending()->sas : "<none>");
            // Copied at this moment because the policy drops them when the pairing ends, as the
            // tests check.
            identifiersWhilePending = controller->autoConnectPolicy().pairingIdentifiers;
            if (senderOwner == OwnerAnswer::waits) return;
            // Posted so that this callback returns before the prompt is answered; the answer is
            // captured by value, so changing `senderOwner` afterwards does not alter it.
            main.post([prompt = senderPrompt, accept = senderOwner == OwnerAnswer::accepts] { prompt->answer(accept); });
        };
        pairing = SenderPairing::make(std::move(deps));
    }

    // A device's browse result on the local network.
    static BrowseResult deviceResult(const std::string& name, std::optional<std::string> id,
                                     std::optional<std::string> pp = std::nullopt) {
        BrowseResult result;
        result.service = ServiceInstance{name, "_brindlemoss._tcp", "local.", std::nullopt};
        // An empty record is put in place first because the lines below write through the
        // optional; without an ID the result still has a record.
        result.txt = TxtRecord{};
        if (id) (*result.txt)["id"] = *id;
        if (pp) (*result.txt)["pp"] = *pp;
        return result;
    }

    std::string message() const { return pairing->pairingMessage().value_or("<none>"); }

    bool autostart = true;  // read when the controller is built
    PreAuthSlots slots{4};
    PairingCommitThrottleGate throttle;
    FileKeychain senderKeychain{home / "sender" / "keychain"};
    MemoryDefaults senderDefaults;
    TrustStore senderStore{TrustStore::Namespace::sender(), senderKeychain, senderDefaults};
    std::shared_ptr<PairingPromptModel> senderPrompt;
    OwnerAnswer senderOwner = OwnerAnswer::accepts;
    std::vector<std::string> senderCodes;
    std::set<std::string> identifiersWhilePending;
    std::map<std::string, ConnectionEndpoint> services;
    int panelsShown = 0;
    // Declared last, so this reference goes before the store, slots and throttle that
    // SenderPairing was given by plain pointer.
    std::shared_ptr<SenderPairing> pairing;
};

}  // namespace velkora::testing
