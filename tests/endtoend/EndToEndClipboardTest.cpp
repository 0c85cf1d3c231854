// Clipboard sync between two real programs: with the clipboard on in both and the sender's owner letting
// this receiver use it always, a copy made on one X server can be pasted on the other.
#include <fstream>

#include "EndToEndFixture.h"
#include "NoisePng.h"

namespace velkora::testing {
namespace {

// What another program pastes from the CLIPBOARD of `display` as `target`; empty when nothing answers.
std::string pasteOn(const std::string& display, const std::string& target) {
    ChildProcess paste({"/usr/bin/xclip", "-o", "-selection", "clipboard", "-t", target}, {{"DISPLAY", display}});
    paste.waitForOutput(std::string(1, '\0') + "never printed", 15s);  // reads to the end of its output
    paste.waitForExit(5s);
    return paste.output();
}

// Keeps copying `bytes` as `target` on `display` until the program is stopped.
std::unique_ptr<ChildProcess> copyOn(const std::string& display, const std::string& target, const fs::path& file,
                                     const std::string& bytes) {
    std::ofstream(file, std::ios::binary) << bytes;
    return std::make_unique<ChildProcess>(
        std::vector<std::string>{"/usr/bin/xclip", "-quiet", "-selection", "clipboard", "-t", target, "-i", file.string()},
        std::map<std::string, std::string>{{"DISPLAY", display}}, false);
}

class EndToEndClipboard : public EndToEnd {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(EndToEnd::SetUp());
        ASSERT_NO_FATAL_FAILURE(connectSharingClipboard());
    }

    // Waits until `display` pastes `expected` as `target`.
    bool arrives(const std::string& display, const std::string& target, const std::string& expected) {
        for (int i = 0; i < 60; ++i) {
            if (pasteOn(display, target) == expected) return true;
            std::this_thread::sleep_for(500ms);
        }
        return false;
    }
};

TEST_F(EndToEndClipboard, CopiesTravelBothWays) {
    // The receiver offers what its clipboard holds once the sender lets it in, so this copy may come first.
    const std::string png = noisePng(5'000'000);
    auto picture = copyOn(receiverX.display(), "image/png", home / "picture.png", png);
    // The same bytes, so the same SHA-256.
    EXPECT_TRUE(arrives(senderX.display(), "image/png", png))
        << "the sender's display never pasted the receiver's picture\n" << sender.log() << "\n---- receiver\n" << receiver.log();

    // The sender offers copies made while the receiver takes part.
    auto text = copyOn(senderX.display(), "UTF8_STRING", home / "hello.txt", "hello");
    EXPECT_TRUE(arrives(receiverX.display(), "UTF8_STRING", "hello"))
        << "the receiver's display never pasted the sender's copy\n" << sender.log() << "\n---- receiver\n" << receiver.log();
}

}  // namespace
}  // namespace velkora::testing
