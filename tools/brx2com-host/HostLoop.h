// The host's main loop: waits, without polling, for a signal to stop, for programs opening
// and closing the terminal, and for the cable leaving; opens the cable's port for each use of
// the terminal (a TerminalSession) and closes it after the last program closed the terminal.
#pragma once

#include <memory>

#include "driver/serport/SerialPortDriver.h"
#include "tools/brx2com-host/Cable.h"
#include "tools/brx2com-host/EventSignal.h"
#include "tools/brx2com-host/PseudoTerminal.h"
#include "tools/brx2com-host/TerminalSession.h"

class HostLoop {
  public:
    enum class Outcome { Stopped, Unplugged, Failed };
    // `unplugged` is raised when the cable leaves (Cable::UnplugHandler).
    HostLoop(PseudoTerminal& terminal, Cable& cable, LONG portNumber, const EventSignal& unplugged,
             bool verbose);
    // Closes a port still open.
    ~HostLoop();
    HostLoop(const HostLoop&) = delete;
    HostLoop& operator=(const HostLoop&) = delete;

    // Until SIGINT or SIGTERM arrives on `signalFd` or the cable leaves.
    Outcome Run(int signalFd);

  private:
    bool startSession();

    PseudoTerminal& terminal_;
    Cable& cable_;
    const LONG portNumber_;
    const bool verbose_;
    const EventSignal& unplugged_;
    EventSignal sessionEnded_;
    serport::SerialPortDriver driver_;
    std::unique_ptr<TerminalSession> session_;
};
