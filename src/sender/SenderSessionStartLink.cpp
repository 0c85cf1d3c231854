// The session's capture-start host, and the capture start for the callers that still hand the session
// itself or its self box.
#include "sender/SenderSessionStartLink.h"

#include <cerrno>

namespace velkora {

CaptureStartHost::Reach SenderSession::captureStartReach() const { return captureStartLink_->reach(); }

// The follow gets a function that looks the host up anew each time it is called. It holds the box
// rather than the session, so it doesn't keep the session alive, and it sees null once the session
// is gone.
SessionFollow::SessionFollow(std::shared_ptr<SenderSessionSelfBox> box, std::shared_ptr<Scheduler> queue,
                             Options options, Done done)
    : SessionFollow(
          [box = std::move(box)]() -> std::shared_ptr<Host> {
              auto sender = box->load().lock();
              return sender ? sender->captureStartReach()() : nullptr;
          },
          std::move(queue), std::move(options), std::move(done)) {}

namespace captureStart {

void startDisplay(SenderSession& session, const UserDefaults& defaults, uint32_t displayID, int pixelsWide,
                  int pixelsHigh, std::optional<uint64_t> expectedGeneration, StageReport stage,
                  std::function<void(Status)> done) {
    // The first call fetches the reach, the second asks it for the host, which may be null. In
    // that case done is called right here with ECANCELED, so the caller still gets an answer.
    auto host = session.captureStartReach()();
    if (!host) return done(unexpected(Error{"cancelled: the sender session is gone", ECANCELED}));
    startDisplay(*host, defaults, displayID, pixelsWide, pixelsHigh, expectedGeneration, std::move(stage),
                 std::move(done));
}

// The sender is looked up when the task runs, not when it is posted, so a text for a session that
// has ended is dropped.
void postStatus(const std::shared_ptr<SenderSessionSelfBox>& box, std::string text) {
    SenderSession::runOnMainActor([box, text = std::move(text)] {
        auto sender = box->load().lock();
        if (sender && sender->statusSink().onStatus) sender->statusSink().onStatus(text);
    });
}

}  // namespace captureStart

}  // namespace velkora
