// The serial-port driver above brx2com: it registers brx2com's four callbacks, opens cable
// ports by their COM number and gives a program (or the host program serving the port on a
// pseudo-terminal) a serial port to read, write and set. brx2com's callbacks are driver-wide,
// so one SerialPortDriver exists at a time; it serves any number of ports.
#pragma once

#include <array>
#include <memory>
#include <string>

#include "driver/kernel/SpinLock.h"
#include "driver/serport/SerialPort.h"

namespace serport {
class SerialPortDriver {
  public:
    // Registers the callbacks; a second driver while one exists is a programming error
    // (std::logic_error).
    SerialPortDriver();
    // Unregisters them and waits for callbacks still running. Ports still open are closed.
    ~SerialPortDriver();
    SerialPortDriver(const SerialPortDriver&) = delete;
    SerialPortDriver& operator=(const SerialPortDriver&) = delete;

    struct Opened {
        std::unique_ptr<SerialPort> port;  // null when the port could not be opened
        std::string error;                 // then what happened and what to do
    };
    // At PASSIVE_LEVEL: opens the cable's port, sets its line, control lines and flow control.
    Opened Open(LONG number, PortOptions options = {});

  private:
    friend class SerialPort;
    std::shared_ptr<PortState> find(LONG number);
    bool enter(const std::shared_ptr<PortState>& port);
    void leave(const PortState& port);

    static VOID setMsrShadow(PUCHAR statusWord, LONG port);
    static VOID setReadQueue(PUCHAR data, ULONG count, LONG port);
    static VOID cableRemove(LONG port);
    static VOID writeOutQueue(LONG port);
    // The port of a callback, or null (not open, another driver's, or none registered).
    static std::shared_ptr<PortState> portOfCallback(LONG number);

    KSPIN_LOCK tableLock_;
    std::array<std::shared_ptr<PortState>, 256> ports_;
};
}  // namespace serport
