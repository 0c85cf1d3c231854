#include "views/qt/ScreenReaderStatus.h"

#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusReply>
#include <QStringList>

namespace velkora {

namespace {

const QString kBus = QStringLiteral("org.a11y.Bus");
const QString kPath = QStringLiteral("/org/a11y/bus");
const QString kStatus = QStringLiteral("org.a11y.Status");
const QString kScreenReader = QStringLiteral("ScreenReaderEnabled");

}  // namespace

bool screenReaderEnabled() {
    QDBusInterface status(kBus, kPath, QStringLiteral("org.freedesktop.DBus.Properties"), QDBusConnection::sessionBus());
    if (!status.isValid()) return false;
    status.setTimeout(500);
    const QDBusReply<QVariant> reply = status.call(QStringLiteral("Get"), kStatus, kScreenReader);
    return reply.isValid() && reply.value().toBool();
}

ScreenReaderStatus& ScreenReaderStatus::shared() {
    static auto* status = new ScreenReaderStatus;
    return *status;
}

ScreenReaderStatus::ScreenReaderStatus() {
    QDBusConnection::sessionBus().connect(kBus, kPath, QStringLiteral("org.freedesktop.DBus.Properties"),
                                          QStringLiteral("PropertiesChanged"), this,
                                          SLOT(propertiesChanged(QString, QVariantMap, QStringList)));
    enabled_ = screenReaderEnabled();
}

void ScreenReaderStatus::propertiesChanged(const QString& interface, const QVariantMap& changed, const QStringList& invalidated) {
    if (interface != kStatus) return;
    bool now = enabled_;
    if (changed.contains(kScreenReader)) now = changed.value(kScreenReader).toBool();
    else if (invalidated.contains(kScreenReader)) now = screenReaderEnabled();
    if (now == enabled_) return;
    enabled_ = now;
    Q_EMIT this->changed();
}

}  // namespace velkora
