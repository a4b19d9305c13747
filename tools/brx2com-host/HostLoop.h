// The host's main loop: waits, without polling, for a signal to stop, for programs opening
// and closing the terminal, and for the cable leaving; opens the cable's port for each use of
// the terminal (a TerminalSession) and closes it after the last program closed the terminal.
#pragma once

#include <atomic>
#include <memory>

#include "driver/serport/SerialPortDriver.h"
#include "tools/brx2com-host/Cable.h"
#include "tools/brx2com-host/PseudoTerminal.h"
#include "tools/brx2com-host/TerminalSession.h"

class HostLoop {
  public:
    enum class Outcome { Stopped, Unplugged, Failed };
    HostLoop(PseudoTerminal& terminal, Cable& cable, LONG portNumber, bool verbose);
    // Closes a port still open.
    ~HostLoop();
    HostLoop(const HostLoop&) = delete;
    HostLoop& operator=(const HostLoop&) = delete;

    // Until SIGINT or SIGTERM arrives on `signalFd` or the cable leaves.
    Outcome Run(int signalFd);
    // From any thread: the cable left the bus.
    void NoteUnplugged();

  private:
    bool startSession();
    void wake();

    PseudoTerminal& terminal_;
    Cable& cable_;
    const LONG portNumber_;
    const bool verbose_;
    int wake_ = -1;
    std::atomic<bool> unplugged_{false};
    serport::SerialPortDriver driver_;
    std::unique_ptr<TerminalSession> session_;
};
