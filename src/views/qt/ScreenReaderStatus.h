#pragma once
// Whether a screen reader runs on the desktop: the accessibility bus's "ScreenReaderEnabled" status (an
// accessibility bus alone, which any tool reading windows turns on, is not one). `screenReaderEnabled`
// asks the bus now; `ScreenReaderStatus` keeps the answer for views that ask at every change, read once
// and updated when the bus announces a change.
#include <QObject>
#include <QVariantMap>

namespace velkora {

bool screenReaderEnabled();

class ScreenReaderStatus final : public QObject {
    Q_OBJECT
public:
    // One for the program, on the main thread.
    static ScreenReaderStatus& shared();
    bool enabled() const { return enabled_; }

Q_SIGNALS:
    void changed();

private Q_SLOTS:
    void propertiesChanged(const QString& interface, const QVariantMap& changed, const QStringList& invalidated);

private:
    ScreenReaderStatus();
    bool enabled_ = false;
};

}  // namespace velkora
