// The desktop program's serial line to the gauge: 9600 baud, no parity, 8 data bits, 1 stop bit.
// Wraps QSerialPort; used from the event loop, it reports arriving bytes and failures through
// signals. (The command line's download, which has no event loop, uses SerialLine.)
#pragma once

#include <QByteArray>
#include <QObject>
#include <QSerialPort>
#include <QString>

#include "acquisition/SerialPortMessages.h"

class SerialLink : public QObject {
    Q_OBJECT

  public:
    explicit SerialLink(QObject* parent = nullptr);
    ~SerialLink() override;

    // Opens the device at `devicePath` (symlinks resolved) at 9600 8N1 and throws away the
    // bytes that were already waiting. On failure returns false and ErrorText() says which port
    // failed and why (absent, in use, no permission, ...).
    bool Open(const QString& devicePath);
    bool IsOpen() const;
    void Close();

    // Every byte received and not read yet.
    QByteArray ReadAll();
    // Queues the bytes for sending; false (with ErrorText()) when the port is not open.
    bool Write(const QByteArray& bytes);
    bool WriteText(const QString& text);

    // The path the user gave and the device it resolved to.
    QString RequestedPath() const { return requestedPath_; }
    QString DevicePath() const { return devicePath_; }
    QString ErrorText() const { return errorText_; }

  signals:
    // At least one byte is waiting for ReadAll().
    void BytesArrived();
    // The port failed while open (for example the other end hung up); it is closed already.
    void ConnectionLost(const QString& message);

  private:
    void OnPortError(QSerialPort::SerialPortError error);
    bool Fail(SerialOpenProblem problem, const QString& detail = {});
    SerialOpenProblem OpenFailureProblem() const;

    QSerialPort port_;
    QString requestedPath_;
    QString devicePath_;
    QString errorText_;
};
