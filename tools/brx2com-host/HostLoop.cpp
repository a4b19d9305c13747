#include "tools/brx2com-host/HostLoop.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <iostream>

HostLoop::HostLoop(PseudoTerminal& terminal, Cable& cable, LONG portNumber, bool verbose)
    : terminal_(terminal),
      cable_(cable),
      portNumber_(portNumber),
      verbose_(verbose),
      wake_(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}

HostLoop::~HostLoop() {
    session_.reset();
    ::close(wake_);
}

HostLoop::Outcome HostLoop::Run(int signalFd) {
    while (true) {
        if (unplugged_) return Outcome::Unplugged;
        if (session_ && session_->Ending() == TerminalSession::End::TerminalClosed) {
            session_.reset();
            terminal_.DiscardUnread();
        }
        if (!session_ && terminal_.InUse() && !startSession()) return Outcome::Failed;
        pollfd waits[3] = {
            {signalFd, POLLIN, 0}, {terminal_.OpenWatchFd(), POLLIN, 0}, {wake_, POLLIN, 0}};
        if (::poll(waits, 3, -1) < 0) {
            if (errno == EINTR) continue;
            std::cerr << "brx2com-host: waiting failed\n";
            return Outcome::Failed;
        }
        if (waits[0].revents != 0) return Outcome::Stopped;
        if (waits[1].revents != 0) terminal_.DrainOpenEvents();
        std::uint64_t count = 0;
        if (waits[2].revents != 0 && ::read(wake_, &count, sizeof count) < 0 && errno != EAGAIN)
            return Outcome::Failed;
    }
}

void HostLoop::NoteUnplugged() {
    unplugged_ = true;
    wake();
}

bool HostLoop::startSession() {
    const auto settings = terminal_.Settings();
    const auto speed = terminal_.Speed();
    if (!settings || !speed) {
        std::cerr << "brx2com-host: cannot read the settings of " << terminal_.Path() << '\n';
        return false;
    }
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
                                                 verbose_, [this] { wake(); });
    return true;
}

void HostLoop::wake() {
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto written = ::write(wake_, &one, sizeof one);
}
