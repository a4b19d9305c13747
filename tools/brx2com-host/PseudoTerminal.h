// The terminal the host offers: the master side of a pseudo-terminal in packet mode, whose
// client side programs open as they would open a serial device. It tells when a program has it
// open, reads what a program set on it and ends with a hang-up.
#pragma once

#include <termios.h>

#include <optional>
#include <string>

#include "tools/brx2com-host/TerminalLink.h"

class PseudoTerminal {
  public:
    PseudoTerminal() = default;
    ~PseudoTerminal();
    PseudoTerminal(const PseudoTerminal&) = delete;
    PseudoTerminal& operator=(const PseudoTerminal&) = delete;

    // Creates the terminal at 9600 baud 8N1, the settings of a serial port no program has set.
    bool Create();
    // Also offers the terminal under `link` (see TerminalLink for what may stand there).
    bool MakeLink(const std::string& link, bool anywhere);

    const std::string& Path() const { return path_; }
    const std::string& Error() const { return error_; }
    int MasterFd() const { return master_; }
    // Readable whenever the client side was opened or closed (OpenEvents then drains it).
    int OpenWatchFd() const { return watch_; }
    void DrainOpenEvents();
    // True while at least one program has the client side open.
    bool InUse() const;

    // What a program set last. The host needs a word on every change: if a program cleared the
    // flag that asks the terminal for those words, it is set again.
    std::optional<termios> Settings();
    std::optional<unsigned> Speed() const;

    // Drops what the host wrote that no program read, so the next program starts afresh.
    void DiscardUnread();
    // Ends the terminal: programs that have it open see a hang-up.
    void HangUp();

  private:
    bool fail(const std::string& what);

    int master_ = -1;
    int watch_ = -1;
    std::string path_;
    TerminalLink link_;
    std::string error_;
};
