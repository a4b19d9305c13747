// The gauge's end of a serial line: the master side of a new pseudo-terminal, or a serial
// device given by the user, in raw mode at 9600 8N1.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

class GaugeLine {
  public:
    GaugeLine() = default;
    ~GaugeLine();
    GaugeLine(const GaugeLine&) = delete;
    GaugeLine& operator=(const GaugeLine&) = delete;

    // Creates a pseudo-terminal; DevicePath() is the path clients open.
    bool OpenPseudoTerminal();
    bool OpenDevice(const std::string& path);

    const std::string& DevicePath() const { return devicePath_; }
    const std::string& Error() const { return error_; }

    // Waits for bytes from the client and returns how many were read (0 on failure).
    std::size_t Receive(std::uint8_t* buffer, std::size_t size);
    // Sends without blocking: a gauge does not wait for a client that stopped reading, so
    // bytes the line cannot take are dropped. False once the line has failed.
    bool Send(const std::uint8_t* data, std::size_t size);
    // Ends the line as a pulled cable would: the client sees a hang-up.
    void HangUp();

  private:
    bool Fail(const std::string& what);

    int fd_ = -1;
    // Our own handle on the pseudo-terminal's client side: while it is open, a client closing
    // the device does not make the master fail with EIO, so later clients can still connect.
    int clientSideFd_ = -1;
    std::string devicePath_;
    std::string error_;
};
