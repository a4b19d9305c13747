/*
 * Opens a serial device through QSerialPort and turns its event-loop notifications into this
 * object's own signals. Open works through path resolution, a device check, line settings and the
 * actual open, and each failing step leaves through Fail, which words the message. Messages name
 * the path as requested, while system calls use the resolved one. An error on an open port closes
 * it before ConnectionLost goes out, so a new Open is needed afterwards.
 */
#include "acquisition/qt/SerialLink.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QFileInfo>

SerialLink::SerialLink(QObject* parent) : QObject(parent) {
    connect(&port_, &QSerialPort::readyRead, this, &SerialLink::BytesArrived);
    connect(&port_, &QSerialPort::errorOccurred, this, &SerialLink::OnPortError);
}

SerialLink::~SerialLink() { Close(); }

// The earlier port is given up first, so a failed call leaves the link closed even if it was open
// before.
bool SerialLink::Open(const QString& devicePath) {
    Close();
    requestedPath_ = devicePath;
    errorText_.clear();
    // QSerialPort's lock file is named after the path text, and root is not stopped by the
    // kernel's exclusive mode: only the canonical path keeps two programs off one port.
    devicePath_ = QFileInfo(devicePath).canonicalFilePath();
    // canonicalFilePath gives an empty string when the path does not exist, which includes a
    // dangling symlink.
    if (devicePath_.isEmpty()) return Fail(SerialOpenProblem::NoSuchDevice);
    struct stat status {};
    if (::stat(devicePath_.toLocal8Bit().constData(), &status) != 0 || !S_ISCHR(status.st_mode)) {
        return Fail(SerialOpenProblem::NotSerialDevice);
    }
    port_.setPortName(devicePath_);
    port_.setBaudRate(QSerialPort::Baud9600);
    port_.setDataBits(QSerialPort::Data8);
    port_.setParity(QSerialPort::NoParity);
    port_.setStopBits(QSerialPort::OneStop);
    port_.setFlowControl(QSerialPort::NoFlowControl);
    if (!port_.open(QIODevice::ReadWrite)) return Fail(OpenFailureProblem(), port_.errorString());
    // Clearing works only on an open port, so it has to follow the open.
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
        errorText_ = QString::fromStdString(SerialNotOpenText(requestedPath_.toStdString()));
        return false;
    }
    // A full count means the bytes were accepted into the port's buffer; they leave later, from
    // the event loop.
    if (port_.write(bytes) != bytes.size()) {
        errorText_ = QString::fromStdString(
            SerialSendFailureText(requestedPath_.toStdString(), port_.errorString().toStdString()));
        return false;
    }
    return true;
}

// Latin-1 gives one byte per character, so "A" goes out as the single byte 0x41.
bool SerialLink::WriteText(const QString& text) { return Write(text.toLatin1()); }

void SerialLink::OnPortError(QSerialPort::SerialPortError error) {
    // Errors while opening are reported by Open(); waits are never used, so no time-outs.
    if (error == QSerialPort::NoError || error == QSerialPort::TimeoutError || !port_.isOpen()) {
        return;
    }
    // A hung-up port keeps raising the same error in a tight loop until it is closed.
    port_.close();
    // The port is already closed at this point, so a slot connected to the signal sees IsOpen() as
    // false.
    errorText_ = QString::fromStdString(SerialConnectionLostText(requestedPath_.toStdString()));
    emit ConnectionLost(errorText_);
}

// Always returns false, so that Open can store the message and leave in one statement.
bool SerialLink::Fail(SerialOpenProblem problem, const QString& detail) {
    errorText_ = QString::fromStdString(
        SerialOpenFailureText(requestedPath_.toStdString(), problem, detail.toStdString()));
    return false;
}

SerialOpenProblem SerialLink::OpenFailureProblem() const {
    switch (port_.error()) {
        case QSerialPort::DeviceNotFoundError:
            return SerialOpenProblem::NoSuchDevice;
        case QSerialPort::PermissionError:
            // A permission error can also mean that the port is taken. If this user may read and
            // write the device, access returns 0 and the cause is reported as InUse.
            return ::access(devicePath_.toLocal8Bit().constData(), R_OK | W_OK) != 0
                       ? SerialOpenProblem::NoPermission
                       : SerialOpenProblem::InUse;
        default:
            return SerialOpenProblem::Other;
    }
}
