// One program's use of the terminal, from its open to the last close: the cable's port is open
// and the session moves bytes both ways between it and the terminal, and carries what the
// program sets on the terminal to the port. Two threads: terminal → port (which also reads the
// terminal's notices of new settings) and port → terminal.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "driver/serport/SerialPort.h"
#include "tools/brx2com-host/Cable.h"
#include "tools/brx2com-host/EventSignal.h"
#include "tools/brx2com-host/PseudoTerminal.h"
#include "tools/brx2com-host/TerminalLine.h"

class TerminalSession {
  public:
    enum class End { None, TerminalClosed, CableRemoved };
    // `ended` is called once from one of the session's threads: record or signal only.
    // `opened` is what the port was opened with.
    TerminalSession(PseudoTerminal& terminal, std::unique_ptr<serport::SerialPort> port,
                    const TerminalLine& opened, Cable& cable, bool verbose,
                    std::function<void()> ended);
    // Closes the port (DTR goes off) and waits for both threads.
    ~TerminalSession();
    TerminalSession(const TerminalSession&) = delete;
    TerminalSession& operator=(const TerminalSession&) = delete;

    End Ending() const { return end_.load(); }

  private:
    void toPort();
    void toTerminal();
    bool sendToPort(const UCHAR* data, std::size_t count);
    bool writeToTerminal(const UCHAR* data, std::size_t count);
    void applySettings();
    void finish(End end);
    void report(const std::string& text) const;  // with --verbose
    void warn(const std::string& text) const;

    PseudoTerminal& terminal_;
    std::unique_ptr<serport::SerialPort> port_;
    Cable& cable_;
    const bool verbose_;
    std::function<void()> ended_;
    std::once_flag endedOnce_;
    std::atomic<End> end_{End::None};
    std::atomic<bool> stopping_{false};
    EventSignal stop_;  // wakes the threads' waits on the terminal
    TerminalLine applied_;
    bool hungUp_ = false;  // the program set rate 0: DTR off
    std::thread toPort_, toTerminal_;
};
