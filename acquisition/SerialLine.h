// The serial line to the gauge without an event loop: 9600 baud, no parity, 8 data bits, 1 stop
// bit, raw, no flow control. The command line's download talks to the port through it; it
// takes the port the way the desktop program's serial link does (the same lock file, exclusive
// mode), so neither can take a port the other holds, and gives the line's settings back when
// it closes.
#pragma once

#include <termios.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "acquisition/SerialLockFile.h"
#include "acquisition/SerialPortMessages.h"

class SerialLine {
  public:
    enum class Arrival {
        Bytes,           // at least one byte was appended
        Silence,         // nothing arrived within the limit
        ConnectionLost,  // the line failed (after any bytes that came first); it is closed
        Interrupted,     // a signal came first; the line stays open
    };

    SerialLine() = default;
    SerialLine(const SerialLine&) = delete;
    SerialLine& operator=(const SerialLine&) = delete;
    ~SerialLine();

    // Opens the device `devicePath` leads to (symlinks resolved) at 9600 8N1 and throws away the
    // bytes that were already waiting. On failure returns false and ErrorText() says which port
    // failed and why (absent, in use, no permission, ...).
    bool Open(const std::string& devicePath);
    bool IsOpen() const { return fd_ >= 0; }
    void Close();

    // Sends `bytes` (waiting while the line's output buffer is full); false with ErrorText()
    // when the port is not open or the line refuses them.
    bool Write(std::string_view bytes);

    // Waits up to `limit` for bytes and appends every byte waiting to `bytes`. Bytes that came
    // before a hang-up are appended too, then ConnectionLost says the line is gone.
    Arrival Read(std::chrono::milliseconds limit, std::vector<std::uint8_t>& bytes);

    const std::string& ErrorText() const { return errorText_; }

  private:
    bool OpenDevice();
    bool Configure();
    bool Fail(SerialOpenProblem problem, const std::string& detail = {});
    // Appends every waiting byte; false when the line has failed.
    bool ReadWaiting(std::vector<std::uint8_t>& bytes);
    Arrival Lost();

    std::string requestedPath_;
    std::string devicePath_;
    SerialLockFile lockFile_;
    int fd_ = -1;
    termios settingsBefore_{};
    bool settingsSaved_ = false;
    std::string errorText_;
};
