#include "app/SenderSessionFactory.h"

#include "app/DeviceCaptureRestarts.h"
#include "app/DeviceCaptureStarts.h"
#include "adaptive/AdaptiveStreamingCoordinator.h"
#include "app/DeviceSessionSender.h"
#include "app/WindowCatalogs.h"
#include "devices/consent/PeerPolicyStore.h"
#include "devices/settings/SenderRoleSettings.h"
#include "displays/topology/DisplayReading.h"
#include "discovery/TailnetEndpointFilter.h"
#include "files/FileService.h"
#include "files/FilesDevicePolicy.h"
#include "foundation/Log.h"
#include "platform/power/DeviceConditions.h"
#include "platform/network/NetworkInterfaces.h"
#include "platform/network/WakeInterfaceFacts.h"
#include "sender/connection/ControllerConnectionControl.h"
#include "sender/connection/ControllerTransportLink.h"
#include "sender/mirror/MirrorCaptureStart.h"
#include "transport/sender/ResolvingTlsConnection.h"

namespace velkora {

std::optional<SenderTransport> SenderSessionFactory::remoteRoute(const std::string& peer,
                                                                 std::optional<ResolvedRemoteEndpoint> given) const {
    auto where = std::move(given);
    if (!where) {
        where = dependencies_.remoteEndpointOf ? dependencies_.remoteEndpointOf(peer) : std::nullopt;
        if (!where) {
            log("routeDebug: Remote unavailable for peer=" + peer + " — no persisted endpoint hint");
            return std::nullopt;
        }
        if (where->isAutomatic) log("routeDebug: Remote for peer=" + peer + " uses its reported address");
    }
    if (where->port == 0) {
        log("routeDebug: Remote unavailable for peer=" + peer + " — invalid port " + std::to_string(where->port));
        return std::nullopt;
    }
    auto tls = dependencies_.tlsFor(peer);
    if (!tls) {
        log("routeDebug: Remote refused for peer=" + peer + " — no local trust/pin for this peer");
        return std::nullopt;
    }
    log("routeDebug: dialing Remote candidate peer=" + peer + " endpoint=" + where->host + ":" +
        std::to_string(where->port));
    return SenderTransport{SenderTransport::Tcp{ConnectionEndpoint::hostPort(where->host, where->port), *tls}};
}

std::optional<SenderTransport> SenderSessionFactory::transportFor(const ConnectionTarget& target) const {
    if (!dependencies_.tlsFor) return std::nullopt;
    if (const auto* callback = std::get_if<RemoteCallbackTarget>(&target)) {
        if (callback->host.empty()) return std::nullopt;
        return remoteRoute(callback->peerID, ResolvedRemoteEndpoint{callback->host, callback->port, false});
    }
    if (const auto* remote = std::get_if<RemoteTarget>(&target)) return remoteRoute(remote->peerID, std::nullopt);
    if (const auto* wifi = std::get_if<WifiTarget>(&target)) {
        auto peer = wifi->result.txtValue("id");
        if (!dependencies_.serviceResolver || !peer || !wifi->result.service) return std::nullopt;
        auto tls = dependencies_.tlsFor(*peer);
        if (!tls) return std::nullopt;
        const ServiceInstance& service = *wifi->result.service;
        return SenderTransport{SenderTransport::Tcp{ConnectionEndpoint::service(service.name, service.type, service.domain), *tls}};
    }
    return std::nullopt;
}

const SenderPlatform& SenderSessionFactory::platform() {
    if (!platform_) platform_ = dependencies_.makePlatform();
    return *platform_;
}

bool SenderSessionFactory::hasUsablePhysicalDisplay() {
    const SenderPlatform& platform = this->platform();
    auto displays = platform.displayConfiguration();
    if (!displays) return true;
    auto registry = platform.virtualDisplayRegistry();
    return velkora::hasUsablePhysicalDisplay(*displays, registry ? registry->allDisplayIDs() : std::set<DisplayID>{});
}

void SenderSessionFactory::listMirrorCandidates(std::function<void(std::vector<MirrorDisplayCandidate>)> done) {
    platform().mirrorCandidates()(std::move(done));
}

std::set<uint32_t> SenderSessionFactory::virtualDisplayIDs() const {
    auto registry = platform_ ? platform_->virtualDisplayRegistry() : nullptr;
    return registry ? registry->allDisplayIDs() : std::set<uint32_t>{};
}

std::shared_ptr<SessionSender> SenderSessionFactory::make(const NewSenderSession& request, SenderHandlers handlers) {
    std::optional<SenderTransport> transport = request.transport;
    // A platform built earlier may lack what its server could not give then: this session asks again.
    if (platform_) platform_->reopenMissingServices();
    const SenderPlatform& platform = this->platform();
    auto queue = std::make_shared<SerialQueue>("sender.video");
    // The transport reports from the sender's queue; the controller's handlers run on the main actor.
    SenderTransportStatus transportStatus;
    transportStatus.onTransportPath = [onPath = handlers.onTransportPath](ConnectionRoute route) {
        MainActor::post([onPath, route] {
            if (onPath) onPath(route);
        });
    };
    transportStatus.onTransportPathDescription = [onDescription = handlers.onTransportPathDescription,
                                                  onPath = handlers.onTransportPath](ConnectionPathDescription path) {
        MainActor::post([onDescription, onPath, path] {
            if (onPath) onPath(path.route);
            if (onDescription) onDescription(path);
        });
    };
    SenderTransportEnvironment transportEnvironment;
    transportEnvironment.defaults = dependencies_.defaults;
    transportEnvironment.serviceResolver = dependencies_.serviceResolver;
    auto controller = SenderTransportController::create(*queue, request.name, std::move(transportStatus),
                                                        std::move(transportEnvironment));

    auto mirror = std::make_shared<MirrorCaptureStart>(*platform.content(), *platform.listingQueue(),
                                                       *dependencies_.defaults, request.assignment.mirrorDisplayUUID,
                                                       [](std::string_view line) { log(line); });
    mirror->excludeDisplays([registry = platform.virtualDisplayRegistry()] {
        return registry ? registry->allDisplayIDs() : std::set<DisplayID>{};
    });
    DeviceCaptureStarts::ExtendServices extend{platform.virtualDisplays(), platform.content(),
                                               platform.listingQueue(), dependencies_.defaults};
    WindowModeStart::Services window{platform.windowContent(), dependencies_.defaults, platform.displayPower(),
                                     dependencies_.installID};
    auto starts = std::make_shared<DeviceCaptureStarts>(mirror, std::move(extend), window);

    SenderSettings settings;
    settings.endpointName = request.name;
    settings.mode = request.assignment.mode;
    settings.displaySerial = request.displaySerial;
    settings.awaitingWake = request.awaitingWake;
    settings.baseIdentityOffset = request.displaySerialBump;
    settings.desiredVideoEnabled = request.desiredVideoEnabled;
    settings.autoReconnectEnabled = request.autoReconnectEnabled;
    settings.mirrorDisplayUUID = request.assignment.mirrorDisplayUUID;
    settings.customFPS = request.customFPS;
    settings.extendShapePreference = request.extendShapePreference;
    settings.streamingPriority = request.streamingPriority;
    settings.reportedStreamingMode = request.streamingMode;
    settings.adaptiveStreamingEnabled = storedBoolConverting(*dependencies_.defaults, "adaptiveAutomaticBeta", false);
    // Every session has its adaptive streaming; it manages the stream only when switched on in Automatic mode,
    // and serves the data saver either way.
    auto adaptive = std::make_shared<AdaptiveStreamingCoordinator>(settings.adaptiveStreamingEnabled,
                                                                   request.streamingMode, request.assignment.mode);
    settings.quality = request.quality;
    settings.codecPreference = request.codecPreference;
    settings.streamingProfile = request.streamingProfile;
    // Each dial picks TLS over TCP or QUIC from the device's stored preference and what it said of QUIC.
    settings.networkPreference = loadNetworkTransportPreference(transport->tls().peerID, *dependencies_.defaults);
    const std::string peerID = transport->tls().peerID;
    const bool remoteSession = std::holds_alternative<RemoteTarget>(request.target) ||
                               std::holds_alternative<RemoteCallbackTarget>(request.target);
    settings.transport = std::move(transport);
    settings.invitation = request.invitation;
    settings.needsSenderApproval = request.needsSenderApproval;
    settings.isRemoteSession = remoteSession;

    SenderSessionEnvironment environment;
    environment.queue = queue;
    environment.transport = std::make_shared<ControllerTransportLink>(controller);
    environment.connection = std::make_shared<ControllerConnectionControl>(controller);
    if (dependencies_.serviceResolver) environment.connect = tlsDialResolvingServices(queue, *dependencies_.serviceResolver);
    environment.usbBridges = dependencies_.usbBridges;
    environment.defaults = dependencies_.defaults;
    environment.privacyGate = dependencies_.privacyGate;
    environment.displayAwake = dependencies_.displayAwake;
    environment.reshowTestPatternWindow = dependencies_.reshowTestPatternWindow;
    environment.platform = platform_;
    environment.ownerCheckInProgress = dependencies_.ownerCheckInProgress;
    if (dependencies_.captureExclusions)
        environment.shieldFilter = std::make_shared<ShieldCaptureFilter>(dependencies_.captureExclusions, platform.content());
    environment.pinnedKeyOf = dependencies_.pinnedKeyOf;
    environment.hostUserName = dependencies_.hostUserName;
    environment.modeStarts = starts;
    environment.workspace = dependencies_.workspace;
    auto restarts = std::make_shared<DeviceCaptureRestarts>(mirror, platform.content(), platform.listingQueue(), queue,
                                                            *dependencies_.defaults, platform.virtualDisplayRegistry(),
                                                            platform.displayConfiguration(), std::move(window));
    environment.restarts = restarts;
    environment.wakeInterfaces = systemWakeInterfaceFacts;
    environment.installID = dependencies_.installID;
    environment.tailnetAddresses = [] { return tailnet::localAddresses(systemNetworkInterfaces()); };
    environment.arrangement = {&arrangementExclusivity_, platform.virtualDisplayRegistry()};
    environment.adaptive = adaptive;
    environment.adaptiveCoordinator = adaptive;
    environment.deviceConditions = &systemDeviceConditions();
    // Each session answers the device's file requests from a service of its own, under the policy stored
    // for the peer its connection pinned.
    if (UserDefaults* defaults = dependencies_.defaults) {
        environment.files.make = [defaults] { return FileService::create(FileService::standardSetup(*defaults)); };
        environment.files.loadPolicy = [defaults](const std::string& peerID) -> std::shared_ptr<const FilesDevicePolicy> {
            auto stored = FilesDevicePolicy::stored(*defaults, peerID);
            return stored ? std::make_shared<const FilesDevicePolicy>(*stored) : nullptr;
        };
    }
    // The session's window catalogs (its own and a trackpad peek's) list this desktop's windows.
    environment.windowBrowsers = windowCatalogFactory(platform_, dependencies_.showDisplayLabels, dependencies_.captureExclusions,
                                                      dependencies_.workspace.closeQueue);
    auto session = SenderSession::create(std::move(settings), std::move(environment));
    starts->attach(session->captureStartReach(), session->selfBox(), queue);
    restarts->attach(SenderSession::windowStartReach(session->selfBox()));
    if (dependencies_.screenEvents) dependencies_.screenEvents->add(session->selfBox(), queue);
    if (dependencies_.shieldFilters) dependencies_.shieldFilters->add(session);
    // A session made while video is off starts without it (queued before the start, so it is in place).
    if (!request.desiredVideoEnabled) session->postThroughSelfBox([](SenderSession& s) { s.setVideoEnabledState(false); });
    controller->setDelegate(session);

    SenderStatusSink& sink = session->statusSink();
    sink = std::move(handlers.sink);
    session->onHello = std::move(handlers.onHello);
    session->onTrustFailure = std::move(handlers.onTrustFailure);
    session->onWelcomed = std::move(handlers.onWelcomed);
    // A device's request for control goes to the controller, whose answers reach the session only while
    // that connection and request are still current.
    sink.onOwnerRequest = [weak = std::weak_ptr<SenderSession>(session), clipboard = std::move(handlers.clipboard),
                           inputRequest = std::move(handlers.inputRequest),
                           deviceRequest = std::move(sink.onOwnerRequest)](const OwnerRequest& request) {
        auto sender = weak.lock();
        // The device's clipboard messages go to the hub, which answers on the connection they came on.
        if (sender && request.kind == OwnerRequest::Kind::clipboard && clipboard)
            return clipboard(request.generation, request.value,
                                     [weak, generation = request.generation](const nlohmann::ordered_json& message) {
                                         if (auto s = weak.lock())
                                             s->postThroughSelfBox([generation, message](SenderSession& live) {
                                                 live.sendControlMessageForGeneration(generation, message);
                                             });
                                     });
        // Mode, video and streaming requests go to the controller as they are.
        if (sender && request.kind != OwnerRequest::Kind::inputRequest && request.kind != OwnerRequest::Kind::clipboard &&
            deviceRequest)
            return deviceRequest(request);
        if (!sender || request.kind != OwnerRequest::Kind::inputRequest || !inputRequest) return;
        inputRequest(request.enabled, [weak, generation = request.generation, revision = request.revision](InputRequestAnswer answer) {
            auto live = weak.lock();
            if (!live) return;
            live->postThroughSelfBox([answer, generation, revision](SenderSession& s) {
                if (s.isStopped()) return;
                if (answer == InputRequestAnswer::grant) return s.grantInputControl(generation, revision, false);
                if (!s.isCurrentInputRequest(generation, revision)) return;
                s.sendAllowInputState(answer == InputRequestAnswer::requesting   ? SessionInputWireState::requesting
                                      : answer == InputRequestAnswer::notAllowed ? SessionInputWireState::notAllowed
                                                                                 : SessionInputWireState::requestsDisabled);
            });
        });
    };
    // The controller asks the owner, and only while the session is still running.
    SessionDisplayArrangement& arrangement = session->displayArrangement();
    arrangement.onConfirm = [weak = std::weak_ptr<SenderSession>(session), confirm = std::move(handlers.confirmArrangement),
                             displays = platform.displayConfiguration()](const DisplayArrangementConfirmationRequest& question,
                                                                         DisplayArrangementConfirming::Completion done) {
        auto sender = weak.lock();
        if (!sender || sender->isStopped() || !confirm) return done(DisplayArrangementDecision::unavailable);
        std::map<DisplayID, std::string> names;
        for (const auto& change : question.changes)
            if (displays)
                if (std::string shown = displays->facts(change.id).name; !shown.empty()) names[change.id] = shown;
        confirm(question, names, std::move(done));
    };
    arrangement.onDismiss = [dismiss = std::move(handlers.dismissArrangement)](uint64_t token) {
        if (dismiss) dismiss(token);
    };
    if (handlers.filesConsent) {
        // The owner's answers reach the file browser only on the connection it asked on.
        session->fileBrowser().onConsentRequest = [weak = std::weak_ptr<SenderSession>(session), peerID,
                                                   ask = std::move(handlers.filesConsent)](
                                                      uint64_t generation, std::optional<std::set<std::string>> names) {
            FilesConsentRequest question;
            question.peerID = peerID;
            if (names) {
                question.capabilities.emplace();
                for (const auto& name : *names)
                    if (auto capability = filesCapability(name)) question.capabilities->insert(*capability);
            }
            question.decide = [weak, generation](std::optional<FilesGrant> grant) {
                if (auto sender = weak.lock())
                    sender->postThroughSelfBox([generation, grant](SenderSession& s) {
                        s.fileBrowser().applyConsentDecision(generation, grant);
                    });
            };
            question.answer = [weak, generation](std::optional<FilesCapabilities> capabilities) {
                if (auto sender = weak.lock())
                    sender->postThroughSelfBox([generation, capabilities](SenderSession& s) {
                        s.fileBrowser().answerAccessRequest(generation, capabilities);
                    });
            };
            ask(std::move(question));
        };
    }
    return std::make_shared<DeviceSessionSender>(session, controller, starts, adaptive, std::move(handlers.onStartFailed));
}

}  // namespace velkora
