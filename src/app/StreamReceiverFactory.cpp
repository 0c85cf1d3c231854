#include "app/StreamReceiverFactory.h"

#include "adaptive/ReceiverAdaptiveState.h"

#include "devices/consent/PeerPolicyStore.h"
#include "discovery/RemoteEndpointStore.h"
#include "pairing/trust/TrustStore.h"
#include "platform/network/PathMonitor.h"
#include "platform/linux/avahi/AvahiBrowser.h"
#include "platform/linux/avahi/AvahiServiceAdvertiser.h"
#include "platform/linux/x11/displays/DpmsDisplayPower.h"
#include "platform/linux/logind/LogindSleepInhibitors.h"
#include "platform/linux/dbus/LocalOwnerAuthenticator.h"
#include "receiver/hello/ReceiverIdentity.h"
#include "receiver/role/ReceiverRoleSession.h"
#include "receiver/session/StreamReceiver.h"
#include "routes/RelayHub.h"
#include "shell/RolePreferences.h"
#include "transport/policy/RelayRoutes.h"

namespace velkora {

ReceiverSessionInvitations::Policies receiverSessionPolicies(UserDefaults& defaults, bool separateReceiverRole) {
    using StoredPolicy = ReceiverSessionInvitations::StoredPolicy;
    ReceiverSessionInvitations::Policies policies;
    policies.stored = [&defaults, separateReceiverRole](const std::string& peer) -> std::optional<StoredPolicy> {
        auto policy = peerpolicy::incomingSessionPolicy(defaults, peer, separateReceiverRole);
        if (!policy) return std::nullopt;
        return *policy == IncomingSessionPeerPolicy::alwaysAllow ? StoredPolicy::alwaysAllow : StoredPolicy::blocked;
    };
    policies.store = [&defaults, separateReceiverRole](const std::string& peer, std::optional<StoredPolicy> policy) {
        std::optional<IncomingSessionPeerPolicy> stored;
        if (policy)
            stored = *policy == StoredPolicy::alwaysAllow ? IncomingSessionPeerPolicy::alwaysAllow
                                                          : IncomingSessionPeerPolicy::blocked;
        peerpolicy::storeIncomingSessionPolicy(defaults, peer, stored, separateReceiverRole);
    };
    policies.automaticallyAllowed = [&defaults, separateReceiverRole] {
        return separateReceiverRole ? defaults.boolean("receiver.incomingSessionAutomaticallyAllow", false)
                                    : defaults.boolean("incomingSessionAutomaticallyAllow", true);
    };
    return policies;
}

ReceiverController::SessionFactory makeStreamReceiverFactory(UserDefaults& defaults, Scheduler& main,
                                                              ReceiverVideoOutput& video, AudioOutput* audio,
                                                              std::function<void(const ReceiverStatusLine&)> onStatusLine,
                                                              std::shared_ptr<const ReceiverScreenAnnouncer> screen,
                                                              std::function<void(const std::shared_ptr<PairingPromptModel>&)> presentPairingPrompt,
                                                              std::function<void(std::weak_ptr<InvitationAnswering>)> presentInvitation,
                                                              std::function<void(bool)> mirrorUnavailableChanged,
                                                              ReceiverControllerLink controller) {
    auto advertiser = makeAvahiServiceAdvertiser();
    auto prompt = PairingPromptModel::make(main);
    prompt->ownerAuthenticator = LocalOwnerAuthenticator::make();
    prompt->trustPinLookup = [](const std::string& peerID) -> std::optional<PairingBytes> {
        auto pinned = TrustStore::receiverRole().pin(peerID);
        if (!pinned) return std::nullopt;
        return PairingBytes(pinned->begin(), pinned->end());
    };
    // A stream keeps the screen lit and the system awake.
    std::shared_ptr<DisplayPower> displayPower;
    if (auto opened = DpmsDisplayPower::open({})) displayPower = std::move(opened).value();
    auto inhibitors = std::make_shared<LogindSleepInhibitors>();
    return [&defaults, &main, &video, audio, onStatusLine, screen, advertiser, prompt, presentPairingPrompt,
            presentInvitation, mirrorUnavailableChanged, displayPower, inhibitors,
            controller]() -> std::shared_ptr<ReceiverSession> {
        static const ThunderboltIPInterfaces cables;
        const auto host = localHostName();
        // Each start of the role begins the adaptive state's use-less-data reporting afresh.
        ReceiverAdaptiveState::shared().applyUseLessDataSettings(UseLessDataSettings::load(defaults));
        StreamReceiverSettings settings;
        settings.fallbackServiceName = host.value_or(kUnnamedComputerName);
        settings.advertisedName = receiverAdvertisedName(defaults, host);
        settings.maxEncodeWide = 4096;
        settings.maxEncodeHigh = 2304;
        if (screen) settings.maxFPS = screen->maximumFramesPerSecond();
        settings.installID = receiverInstallID(defaults);
        settings.separateReceiverRole = RolePreferences::current().isSeparateReceiverRole;
        // This computer's own sender role, which announces itself on the same link, is never offered as a
        // sender nearby.
        (void)TrustStore::shared().identity();
        if (auto own = TrustStore::shared().installID()) settings.ownSenderInstallIDs = {*own};
        StreamReceiverServices services;
        auto queue = std::make_shared<SerialQueue>("receiver.video");
        services.queue = queue;
        // Listener sockets keep a reference to their queue after they stop; this one lives as long as the program.
        static SerialQueue network("receiver.network");
        services.network = &network;
        services.advertiser = advertiser;
        services.browser = std::make_shared<AvahiBrowser>();
        services.resolver = &systemServiceResolver();
        services.pairingPrompt = prompt;
        services.presentPairingPrompt = presentPairingPrompt;
        services.main = &main;
        services.defaults = &defaults;
        services.trust = &TrustStore::receiverRole();
        services.interfaces = &systemNetworkInterfaces();
        services.metered = &systemMeteredStatus();
        services.adaptive = &ReceiverAdaptiveState::shared();
        services.deviceConditions = &systemDeviceConditions();
        services.relays = &RelayRoutes::shared();
        services.cables = &cables;
        const bool separate = settings.separateReceiverRole;
        services.sessionPolicies = receiverSessionPolicies(defaults, separate);
        // A sender too old to send invitations: its stored policy or the automatic-allow setting decides.
        services.admitsUnaskedSession = [policies = services.sessionPolicies](const std::string& peer) {
            return ReceiverSessionInvitations::decide(policies.stored(peer), policies.automaticallyAllowed(),
                                                      SessionInvitationIntent::automatic) ==
                   ReceiverSessionInvitations::Decision::accept;
        };
        services.makePathMonitor = [] { return makeSystemPathMonitor(); };
        // The receiver knocks on the sender's saved address, as saved.
        services.remoteEndpoints = [&defaults, separate](const std::string& peer) -> std::optional<RemoteKnockEndpoint> {
            auto hint = RemoteEndpointStore::lookup(defaults, peer, separate);
            if (!hint) return std::nullopt;
            return RemoteKnockEndpoint{hint->host, hint->port};
        };
        // Where the receiver's relay switch is on, a sender out of reach is knocked on through the relay.
        services.relayKnock = [](const std::string& peer, std::function<void(RelayKnockTunnel)> done) {
            return RelayHub::receiver().dial(peer, RelayService::knock, [done](RelayDialResult result) {
                RelayKnockTunnel tunnel;
                if (auto* dialled = std::get_if<std::shared_ptr<RelayTunnel>>(&result)) {
                    const uint16_t port = (*dialled)->localPort();
                    tunnel.localPort = port;
                    tunnel.expectCaller = [port](uint16_t sourcePort) { return RelayRoutes::shared().expectCaller(port, sourcePort); };
                    tunnel.close = [dialled = *dialled] { dialled->close(); };
                } else {
                    tunnel.failure = std::string(relayFailureName(std::get<RelayFailure>(result)));
                }
                done(std::move(tunnel));
            }) != nullptr;
        };
        ReceiverRoleSession::Media media;
        media.video = &video;
        media.audio = audio;
        media.frameQueue = std::make_shared<SerialQueue>("receiver.frames");
        media.decodeQueue = std::make_shared<SerialQueue>("receiver.decode");
        media.audioQueue = std::make_shared<SerialQueue>("pcm-playback-engine");
        media.displayPower = displayPower.get();
        media.sleepInhibitors = inhibitors.get();
        auto session = ReceiverRoleSession::start(std::move(settings), std::move(services), std::move(media), controller);
        session->onStatusLine = onStatusLine;
        session->onInvitationStateChange = presentInvitation;
        session->screen = screen;
        session->onMirrorUnavailableChange = mirrorUnavailableChanged;
        session->screenParametersChanged();
        // The user's audio wish, kept without telling a sender (none is connected yet).
        session->receiver()->requests().setAudioPreferred(defaults.boolean("audioPreferred", false));
        return session;
    };
}

}  // namespace velkora
