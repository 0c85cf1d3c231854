// Clipboard sync between two real programs: with the clipboard on in both and the sender's owner letting
// this receiver use it always, a copy made on one X server can be pasted on the other.
#include "ClipboardOnX.h"
#include "EndToEndFixture.h"
#include "NoisePng.h"

namespace velkora::testing {
namespace {

class EndToEndClipboard : public EndToEnd {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(EndToEnd::SetUp());
        ASSERT_NO_FATAL_FAILURE(connectSharingClipboard());
    }
};

TEST_F(EndToEndClipboard, CopiesTravelBothWays) {
    // The receiver offers what its clipboard holds once the sender lets it in, so this copy may come first.
    const std::string png = noisePng(5'000'000);
    auto picture = copyOn(receiverX.display(), "image/png", home / "picture.png", png);
    // The same bytes, so the same SHA-256.
    EXPECT_TRUE(pastedOn(senderX.display(), "image/png", png))
        << "the sender's display never pasted the receiver's picture\n" << sender.log() << "\n---- receiver\n" << receiver.log();

    // The sender offers copies made while the receiver takes part.
    auto text = copyOn(senderX.display(), "UTF8_STRING", home / "hello.txt", "hello");
    EXPECT_TRUE(pastedOn(receiverX.display(), "UTF8_STRING", "hello"))
        << "the receiver's display never pasted the sender's copy\n" << sender.log() << "\n---- receiver\n" << receiver.log();
}

}  // namespace
}  // namespace velkora::testing
