/*
 * Keeps the computer available in two separate ways: a block held while the user's setting asks
 * for it, and a closed-lid sleep setting changed through a model. Actions on that model go through
 * runClosedLidAction, which runs them on a queue and posts the result back to the main scheduler.
 * The gate is pending from the request until that result is published, and meanwhile the refresh,
 * notice and quit paths return early, so they leave the model to the job. The quit question
 * changes the setting directly, once it has found the gate free.
 */
#include "devices/host/HostAvailability.h"

#include <cerrno>

#include "devices/settings/SenderSettingsStore.h"
#include "foundation/Log.h"
#include "shell/ApplicationHost.h"

namespace velkora {
namespace {

// Works on copies, so services_ keeps its own utilities callback, which the quit question calls
// later.
ClosedLidAvailabilityModel::Parts withUtilities(ClosedLidAvailabilityModel::Parts parts,
                                                std::function<std::vector<std::string>()> utilities) {
    if (!parts.runningUtilities) parts.runningUtilities = std::move(utilities);
    return parts;
}

}  // namespace

// The initialisers depend on the declaration order in the class: services_ comes before
// closedLidModel_, which reads it. self_ owns only a cell holding this pointer, so a posted
// callback that holds it weakly finds it expired once the object is gone.
HostAvailability::HostAvailability(HostAvailabilityOwner& owner, SenderSettingsStore& settings, ApplicationHost& host,
                                   Scheduler& main, Services services)
    : owner_(owner),
      settings_(settings),
      host_(host),
      main_(main),
      services_(std::move(services)),
      closedLidModel_(withUtilities(services_.closedLid, services_.runningKeepAwakeUtilities)),
      self_(std::make_shared<HostAvailability*>(this)) {}

HostAvailability::~HostAvailability() {
    // The empty job gets its turn after the jobs posted earlier, and the members are destroyed
    // only after this body, so the model outlasts them.
    if (closedLidQueue_) closedLidQueue_->sync([] {});
}

void HostAvailability::start() {
    if (settings_.values().keepHostAvailableRequested) keepHostAvailableActive_ = acquireKeepAvailableAssertion();
    if (!closedLidModel_.hasOwnershipRecord()) return refreshClosedLidState();
    // Turned on in an earlier run: held again for this one, and a mask kept at its quit undone (which may
    // ask the administrator, so on the closed-lid queue).
    runClosedLidAction("resume at start", [](ClosedLidAvailabilityModel& model) { model.resumeAtStart(); });
}

void HostAvailability::publishClosedLidState() {
    closedLidState_ = closedLidModel_.state();
    closedLidNotice_ = closedLidModel_.notice();
}

void HostAvailability::refreshClosedLidState() {
    // The job may be using the model now and publishes when it is done; publishing here would also
    // overwrite the authorizing state.
    if (closedLidActionGate_.pending()) return;
    closedLidModel_.refresh();
    publishClosedLidState();
}

void HostAvailability::askExternalRestore() {
    if (closedLidActionGate_.pending()) return;
    owner_.willChange();
    // Read afresh, since the setting may have changed since it was last published; the
    // confirmation is set only if something else still holds sleep off.
    closedLidModel_.refresh();
    if (closedLidModel_.state() == ClosedLidState::onExternally)
        closedLidModel_.setNotice(ClosedLidNotice::of(ClosedLidNotice::Kind::confirmExternalRestore));
    publishClosedLidState();
}

void HostAvailability::dismissClosedLidNotice() {
    if (closedLidActionGate_.pending()) return;
    owner_.willChange();
    closedLidModel_.setNotice(std::nullopt);
    publishClosedLidState();
}

void HostAvailability::runClosedLidAction(std::string label, std::function<void(ClosedLidAvailabilityModel&)> action) {
    // A second action during a change is dropped, not queued.
    if (closedLidActionGate_.pending()) return;
    closedLidActionGate_.begin();
    owner_.willChange();
    // Taken before the state is overwritten below: from onExternally this gives true, while after
    // the switch to authorizing it would be false every time.
    closedLidPreventedSleepBeforeAction_ =
        closedLidState_ == ClosedLidState::onByDROX || closedLidState_ == ClosedLidState::onExternally;
    closedLidState_ = ClosedLidState::authorizing;
    closedLidNotice_.reset();

    Executor* queue = services_.closedLidQueue;
    if (!queue) {
        if (!closedLidQueue_) closedLidQueue_ = std::make_unique<SerialQueue>("closedLid.write");
        queue = closedLidQueue_.get();
    }
    std::weak_ptr<HostAvailability*> weak = self_;
    // The model outlives the job: this object waits for its own queue before it goes.
    queue->post([weak, &main = main_, model = &closedLidModel_, label = std::move(label), action = std::move(action)] {
        action(*model);
        main.post([weak, label] {
            auto self = weak.lock();
            if (!self) return;
            HostAvailability& availability = **self;
            log("closedLid: " + label + " \u2192 " + std::string(rawValue(availability.closedLidModel_.state())));
            availability.owner_.willChange();
            // Published before the gate ends, so whatever goes on from there sees the new state
            // and not authorizing.
            availability.publishClosedLidState();
            availability.closedLidActionGate_.end();  // a quit that waited goes on now, once
        });
    });
}

void HostAvailability::askToRestoreSleepBeforeQuit() {
    if (!closedLidModel_.hasOwnershipRecord() || closedLidActionGate_.pending()) return;
    // The record alone does not settle it: the state is read again, and the question is asked only
    // if it is still onByDROX.
    refreshClosedLidState();
    if (closedLidState_ != ClosedLidState::onByDROX) return;
    host_.activateIgnoringOtherApps();
    ModalAlert question;
    question.message = "Turn sleep back on before quitting?";
    question.informativeText =
        "Velkora turned off sleep on this computer. If you keep it off, the computer stays awake \u2014 even with the lid closed \u2014 "
        "until you turn it back on in Velkora.";
    std::vector<std::string> utilities = services_.runningKeepAwakeUtilities ? services_.runningKeepAwakeUtilities() : std::vector<std::string>{};
    if (!utilities.empty()) {
        std::string names;
        for (const auto& u : utilities) names += (names.empty() ? "" : ", ") + u;
        question.informativeText += "\n\n" + names + " is also running. Turning sleep back on changes the setting for every app.";
    }
    question.buttons = {"Turn Sleep Back On", "Keep Sleep Off"};
    // Answer 0 is the first button, which turns sleep back on; every other answer keeps it off.
    if (host_.runModalAlert(question) != 0) {
        // Only now does sleep off outlive the program: the sleep targets masked, undone at the next start.
        const bool kept = closedLidModel_.keepOffAfterQuit();
        log(std::string("closedLid: keep sleep off after quit \u2192 ") + (kept ? "masked" : "not masked"));
        return;
    }

    closedLidModel_.restoreSleep(true);
    log("closedLid: restore at quit \u2192 " + std::string(rawValue(closedLidModel_.state())));
    publishClosedLidState();
    if (closedLidModel_.state() != ClosedLidState::off) {
        host_.runModalAlert(ModalAlert{
            "Sleep is still turned off",
            "Velkora couldn't turn sleep back on, so this computer still won't sleep. To turn it on, open Velkora again.",
            {"Quit"}});
    }
}

void HostAvailability::setKeepHostAvailableRequested(bool requested) {
    if (!settings_.setKeepHostAvailableRequested(requested)) return;
    applyKeepHostAvailable();
}

void HostAvailability::applyKeepHostAvailable() {
    bool active = false;
    if (settings_.values().keepHostAvailableRequested) active = acquireKeepAvailableAssertion();
    else keepAvailableAssertion_.release();
    // A failed take counts as inactive: requested but refused while already inactive changes
    // nothing, so nothing is announced.
    if (active != keepHostAvailableActive_) owner_.willChange();
    keepHostAvailableActive_ = active;
}

bool HostAvailability::acquireKeepAvailableAssertion() {
    // A block already held is kept, so repeated calls do not take a second descriptor.
    if (keepAvailableAssertion_.assertionID()) return true;
    auto block = services_.takeKeepAvailableBlock ? services_.takeKeepAvailableBlock()
                                                  : Result<int>(failure("no power service", ENOTSUP));
    if (!block) {
        log("keepHostAvailable: assertion unavailable");
        return false;
    }
    keepAvailableAssertion_.adopt(block.value());
    return true;
}

}  // namespace velkora
