#include "acquisition/qt/SerialLink.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QFileInfo>

SerialLink::SerialLink(QObject* parent) : QObject(parent) {
    connect(&port_, &QSerialPort::readyRead, this, &SerialLink::BytesArrived);
    connect(&port_, &QSerialPort::errorOccurred, this, &SerialLink::OnPortError);
}

SerialLink::~SerialLink() { Close(); }

bool SerialLink::Open(const QString& devicePath) {
    Close();
    requestedPath_ = devicePath;
    errorText_.clear();
    // QSerialPort's lock file is named after the path text, and root is not stopped by the
    // kernel's exclusive mode: only the canonical path keeps two programs off one port.
    devicePath_ = QFileInfo(devicePath).canonicalFilePath();
    if (devicePath_.isEmpty()) {
        return Fail(
            QStringLiteral("no such device; check that the cable is plugged in and the "
                           "device path is right"));
    }
    struct stat status {};
    if (::stat(devicePath_.toLocal8Bit().constData(), &status) != 0 || !S_ISCHR(status.st_mode)) {
        return Fail(QStringLiteral("it is not a serial device"));
    }
    port_.setPortName(devicePath_);
    port_.setBaudRate(QSerialPort::Baud9600);
    port_.setDataBits(QSerialPort::Data8);
    port_.setParity(QSerialPort::NoParity);
    port_.setStopBits(QSerialPort::OneStop);
    port_.setFlowControl(QSerialPort::NoFlowControl);
    if (!port_.open(QIODevice::ReadWrite)) {
        return Fail(OpenFailureReason());
    }
    port_.clear(QSerialPort::Input);
    return true;
}

bool SerialLink::IsOpen() const { return port_.isOpen(); }

void SerialLink::Close() {
    if (port_.isOpen()) {
        port_.close();
    }
}

QByteArray SerialLink::ReadAll() { return port_.isOpen() ? port_.readAll() : QByteArray(); }

bool SerialLink::Write(const QByteArray& bytes) {
    if (!port_.isOpen()) {
        errorText_ = QStringLiteral("cannot send to the gauge: the serial port %1 is not open")
                         .arg(requestedPath_);
        return false;
    }
    if (port_.write(bytes) != bytes.size()) {
        errorText_ = QStringLiteral("cannot send to the gauge on %1: %2")
                         .arg(requestedPath_, port_.errorString());
        return false;
    }
    return true;
}

bool SerialLink::WriteText(const QString& text) { return Write(text.toLatin1()); }

void SerialLink::OnPortError(QSerialPort::SerialPortError error) {
    // Errors while opening are reported by Open(); waits are never used, so no time-outs.
    if (error == QSerialPort::NoError || error == QSerialPort::TimeoutError || !port_.isOpen()) {
        return;
    }
    // A hung-up port keeps raising the same error in a tight loop until it is closed.
    port_.close();
    errorText_ = QStringLiteral(
                     "the connection to the gauge was lost on %1; check the cable and the "
                     "gauge, then download again")
                     .arg(requestedPath_);
    emit ConnectionLost(errorText_);
}

bool SerialLink::Fail(const QString& reason) {
    errorText_ = QStringLiteral("cannot open the serial port %1: %2").arg(requestedPath_, reason);
    return false;
}

QString SerialLink::OpenFailureReason() const {
    switch (port_.error()) {
        case QSerialPort::DeviceNotFoundError:
            return QStringLiteral(
                "no such device; check that the cable is plugged in and the device path is "
                "right");
        case QSerialPort::PermissionError:
            if (::access(devicePath_.toLocal8Bit().constData(), R_OK | W_OK) != 0) {
                return QStringLiteral(
                    "permission denied; ask for access to the port (for example membership of "
                    "the dialout group)");
            }
            return QStringLiteral("it is in use by another program; close that program first");
        default:
            // Qt's own words say what failed but not what to do.
            return QStringLiteral("%1; make sure it is the serial port of the gauge's cable")
                .arg(port_.errorString());
    }
}
