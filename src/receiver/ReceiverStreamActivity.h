#pragma once
// Whether a picture is being streamed: a connection is up and its stream has a picture size. Told each
// change of either input, it reports changes of the answer only. Main actor.
#include <functional>
#include <optional>

namespace velkora {

class ReceiverStreamActivity {
public:
    explicit ReceiverStreamActivity(std::function<void(bool)> changed) : changed_(std::move(changed)) {}

    void setConnected(bool connected) {
        connected_ = connected;
        evaluate();
    }
    void setVideoSize(int width, int height) {
        hasPicture_ = width != 0 || height != 0;
        evaluate();
    }
    bool streaming() const { return last_.value_or(false); }

private:
    void evaluate() {
        const bool streaming = connected_ && hasPicture_;
        if (last_ == streaming) return;
        last_ = streaming;
        if (changed_) changed_(streaming);
    }

    std::function<void(bool)> changed_;
    bool connected_ = false;
    bool hasPicture_ = false;
    std::optional<bool> last_;
};

}  // namespace velkora
