/*
 * Waits on four descriptors at once and runs at most one terminal session at a time. Wake-ups for
 * the terminal and for a session's end only reset their descriptors; the top of the loop then
 * looks at the actual state and ends or starts a session.
 */
#include "tools/brx2com-host/HostLoop.h"

#include <poll.h>

#include <cerrno>
#include <iostream>

HostLoop::HostLoop(PseudoTerminal& terminal, Cable& cable, LONG portNumber,
                   const EventSignal& unplugged, bool verbose)
    : terminal_(terminal),
      cable_(cable),
      portNumber_(portNumber),
      verbose_(verbose),
      unplugged_(unplugged) {}

// The session's callback raises sessionEnded_, so the session goes before the members are
// destroyed.
HostLoop::~HostLoop() { session_.reset(); }

HostLoop::Outcome HostLoop::Run(int signalFd) {
    while (true) {
        // Only a closed terminal makes room for a new session; after another ending session_ stays
        // set and none is started.
        if (session_ && session_->Ending() == TerminalSession::End::TerminalClosed) {
            session_.reset();
            terminal_.DiscardUnread();
        }
        if (!session_ && terminal_.InUse() && !startSession()) return Outcome::Failed;
        pollfd waits[4] = {{signalFd, POLLIN, 0},
                           {unplugged_.Fd(), POLLIN, 0},
                           {terminal_.OpenWatchFd(), POLLIN, 0},
                           {sessionEnded_.Fd(), POLLIN, 0}};
        if (::poll(waits, 4, -1) < 0) {
            if (errno == EINTR) continue;
            std::cerr << "brx2com-host: waiting failed\n";
            return Outcome::Failed;
        }
        // A stop wins over an unplug when both are pending.
        if (waits[0].revents != 0) return Outcome::Stopped;
        if (waits[1].revents != 0) return Outcome::Unplugged;
        if (waits[2].revents != 0) terminal_.DrainOpenEvents();
        // Cleared before the state is read again above, so a raise arriving in between wakes the
        // next poll.
        if (waits[3].revents != 0) sessionEnded_.Clear();
    }
}

bool HostLoop::startSession() {
    const auto settings = terminal_.Settings();
    const auto speed = terminal_.Speed();
    if (!settings || !speed) {
        std::cerr << "brx2com-host: cannot read the settings of " << terminal_.Path() << '\n';
        return false;
    }
    // A terminal speed of 0 is no usable line rate, so 9600 stands in.
    const TerminalLine line = LineFromTermios(*settings, *speed == 0 ? 9600 : *speed);
    serport::PortOptions options;
    options.line = line.line;
    options.flow = line.flow;
    serport::SerialPortDriver::Opened opened = driver_.Open(portNumber_, options);
    if (!opened.port) {
        std::cerr << "brx2com-host: " << opened.error << '\n';
        return false;
    }
    session_ = std::make_unique<TerminalSession>(terminal_, std::move(opened.port), line, cable_,
                                                 verbose_, [this] { sessionEnded_.Raise(); });
    return true;
}
