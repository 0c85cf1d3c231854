#pragma once
// The text caret rests after a while without typing, as the desktop's own toolkits let it: a caret that
// blinks on forever in an open window redraws it twice a second, so the program never sleeps while a
// window with a text field is open. After `timeout` without a key, a press or a scroll anywhere in the
// program the caret stays lit; the next such input makes it blink again at the desktop's pace. A desktop
// that does not blink the caret at all is left as it is.
#include <QObject>
#include <QTimer>

#include <chrono>

namespace velkora {

class CaretBlinkTimeout final : public QObject {
public:
    static constexpr std::chrono::milliseconds kTimeout{10'000};

    explicit CaretBlinkTimeout(std::chrono::milliseconds timeout = kTimeout, QObject* parent = nullptr);
    ~CaretBlinkTimeout() override;

    bool resting() const { return resting_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void rest();
    void wake();

    QTimer idle_;
    int flashTime_ = 0;  // the desktop's, restored on input
    bool resting_ = false;
};

}  // namespace velkora
