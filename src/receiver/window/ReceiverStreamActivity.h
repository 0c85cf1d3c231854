#pragma once
// Whether a picture is being streamed: a connection is up and its stream has a picture size, or the sender
// holds its picture back (locked, or its lock state unreadable) and the window is to say so. Told each
// change of an input, it reports changes of the answer only. Main actor.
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
    void setPictureHeldBack(bool heldBack) {
        heldBack_ = heldBack;
        evaluate();
    }
    bool streaming() const { return last_.value_or(false); }

private:
    void evaluate() {
        const bool streaming = connected_ && (hasPicture_ || heldBack_);
        if (last_ == streaming) return;
        last_ = streaming;
        if (changed_) changed_(streaming);
    }

    std::function<void(bool)> changed_;
    bool connected_ = false;
    bool hasPicture_ = false;
    bool heldBack_ = false;
    std::optional<bool> last_;
};

}  // namespace velkora
