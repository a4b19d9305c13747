// An open cable port, as a program uses it. Every call is made at PASSIVE_LEVEL and may wait;
// time limits run on the kernel clock. Any thread may call; control calls (line, lines, break,
// flow control) are made one at a time, as brx2com expects of the driver above it.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "driver/serport/PortState.h"

namespace serport {
class SerialPortDriver;

struct PortOptions {
    LineSettings line;
    FlowControl flow = FlowControl::None;
    bool dtr = true;
    bool rts = true;
    size_t receiveQueueSize = 64 * 1024;
    size_t transmitQueueSize = 64 * 1024;
    // Told once when the cable is unplugged, in the removal's thread: record or signal only.
    std::function<void(LONG port)> cableRemoved;
};

// The result of a control call: done, or what went wrong and what to do.
struct Outcome {
    bool ok = true;
    std::string message;
    explicit operator bool() const { return ok; }
};

// What an IoStatus other than Done means for the port, in words.
std::string Describe(IoStatus status, LONG port);

class SerialPort {
  public:
    ~SerialPort();  // closes the port
    SerialPort(const SerialPort&) = delete;
    SerialPort& operator=(const SerialPort&) = delete;

    LONG Number() const { return state_->Number(); }
    // The rate actually used is the nearest the chip offers: Line() reports it afterwards.
    Outcome SetLine(const LineSettings& settings);
    LineSettings Line() const;
    // The line settings the chip reports it uses.
    Outcome QueryLine(LineSettings& settings);
    Outcome SetDtr(bool on);
    Outcome SetRts(bool on);
    Outcome SetBreak(bool on);
    Outcome SetFlowControl(FlowControl flow);

    // Takes what is queued, up to `capacity`, waiting for the first byte up to `timeout`.
    IoResult Read(UCHAR* data, size_t capacity, Timeout timeout);
    IoResult Write(const UCHAR* data, size_t count, Timeout timeout);
    IoStatus WaitForData(Timeout timeout);
    IoStatus Flush(Timeout timeout);
    size_t Available() { return state_->Available(); }
    ModemStatus GetModemStatus() const { return state_->Modem(); }
    bool CableRemoved() const { return state_->Removed(); }
    PortStatistics Statistics() { return state_->Statistics(); }
    // Lowers DTR and RTS and closes the port; waits end with IoStatus::Closed.
    void Close();

  private:
    friend class SerialPortDriver;
    SerialPort(SerialPortDriver& driver, std::shared_ptr<PortState> state);
    // Runs a control service; refused means the cable is gone (or the port closed).
    Outcome control(const std::function<BOOLEAN()>& service);
    Outcome setLineLocked(const LineSettings& settings);
    Outcome setFlowLocked(FlowControl flow);

    SerialPortDriver& driver_;
    std::shared_ptr<PortState> state_;
    std::mutex control_;
    LineSettings line_;
};
}  // namespace serport
