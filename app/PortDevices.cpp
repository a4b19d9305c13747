/*
 * Resolves a COM number to a device path in three layers: an environment override wins, then a
 * stored setting, then a path computed from the number. An empty string means that a layer has
 * nothing to say and passes the question on to the next.
 */
#include "app/PortDevices.h"

#include <QFile>
#include <QSettings>

#include "acquisition/SerialPortCheck.h"

namespace {

QString SettingsKey(int comNumber) { return QStringLiteral("Port Devices/") + ComName(comNumber); }

}  // namespace

QString ComName(int comNumber) { return QStringLiteral("COM%1").arg(comNumber); }

QString DefaultDevicePath(int comNumber) {
    return QStringLiteral("/dev/ttyUSB%1").arg(comNumber - 1);
}

QString ConfiguredDevicePath(int comNumber) {
    const QString stored = QSettings().value(SettingsKey(comNumber)).toString();
    return stored.isEmpty() ? DefaultDevicePath(comNumber) : stored;
}

void SetConfiguredDevicePath(int comNumber, const QString& path) {
    QSettings settings;
    // The default is not stored: an empty or default path removes the entry, so mapping port 1 to
    // /dev/ttyUSB0 leaves no key behind.
    if (path.isEmpty() || path == DefaultDevicePath(comNumber)) {
        settings.remove(SettingsKey(comNumber));
    } else {
        settings.setValue(SettingsKey(comNumber), path);
    }
}

QString DeviceOverride(int comNumber) {
    return qEnvironmentVariable(qPrintable(QStringLiteral("VELTA_") + ComName(comNumber)));
}

QString PortDevicePath(int comNumber) {
    const QString override = DeviceOverride(comNumber);
    return override.isEmpty() ? ConfiguredDevicePath(comNumber) : override;
}

bool CanOpenPort(const QString& devicePath) {
    return CheckSerialPort(QFile::encodeName(devicePath).toStdString()) == SerialPortState::Free;
}
