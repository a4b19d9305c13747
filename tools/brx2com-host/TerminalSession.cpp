/*
 * Carries bytes both ways between the pseudo-terminal and an open serial port, with one thread for
 * each direction. toPort also receives the packets that announce changed settings and applies them
 * to the port. Either thread can end the session through finish, which notifies the owner once,
 * with the first reason. The threads are joined only in the destructor, which raises stop_ to wake
 * their polls and closes the port to end their port calls.
 */
#include "tools/brx2com-host/TerminalSession.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <iostream>

namespace {
using namespace std::chrono_literals;
// How long a write waits for room before the session looks at the terminal again.
constexpr serport::Timeout kWriteSlice = 200ms;
// What a program wrote just before it closed the terminal still goes out, up to this long.
constexpr serport::Timeout kFlushOnClose = 2s;
constexpr std::size_t kChunk = 4096;

// Builds texts such as "9600 8N1". Both arrays are indexed by the enum values, so their order has
// to match serport::Parity and serport::StopBits.
std::string LineText(const serport::LineSettings& line) {
    static const char parity[] = {'N', 'O', 'E', 'M', 'S'};
    static const char* stop[] = {"1", "1.5", "2"};
    return std::to_string(line.baudRate) + " " + std::to_string(line.dataBits) +
           parity[static_cast<int>(line.parity)] + stop[static_cast<int>(line.stopBits)];
}
}  // namespace

TerminalSession::TerminalSession(PseudoTerminal& terminal,
                                 std::unique_ptr<serport::SerialPort> port,
                                 const TerminalLine& opened, Cable& cable, bool verbose,
                                 std::function<void()> ended)
    : terminal_(terminal),
      port_(std::move(port)),
      cable_(cable),
      verbose_(verbose),
      ended_(std::move(ended)),
      applied_(opened) {
    // Told before the threads start, so the far end knows the line settings before the first byte
    // moves.
    cable_.LineChanged(port_->Line());
    report("opened at " + LineText(port_->Line()));
    // The threads use the other members right away, so they start last. applied_ already holds the
    // settings the port was opened with, and a first change that asks for the same does nothing.
    toPort_ = std::thread([this] { toPort(); });
    toTerminal_ = std::thread([this] { toTerminal(); });
}

// Must not run on either session thread, for instance directly from ended_, because it joins both.
TerminalSession::~TerminalSession() {
    stopping_ = true;
    stop_.Raise();
    // toTerminal reads without a time limit, so the join below relies on Close to end that read.
    port_->Close();
    toPort_.join();
    toTerminal_.join();
    report("closed");
}

void TerminalSession::toPort() {
    UCHAR buffer[kChunk + 1];  // packet mode: a leading byte says what follows
    pollfd waits[2] = {{terminal_.MasterFd(), POLLIN, 0}, {stop_.Fd(), POLLIN, 0}};
    while (!stopping_) {
        if (::poll(waits, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        // Checked before the read, so a stop leaves data still waiting in the terminal unsent.
        if (waits[1].revents != 0) return;
        const ssize_t count = ::read(terminal_.MasterFd(), buffer, sizeof buffer);
        if (count > 0) {
            // TIOCPKT_DATA is zero, so the whole byte is compared; the other packet types are bits
            // and may come combined. A read of 6 bytes here carries 5 bytes of data.
            if (buffer[0] == TIOCPKT_DATA) {
                if (!sendToPort(buffer + 1, static_cast<std::size_t>(count - 1))) return;
            } else if (buffer[0] & TIOCPKT_IOCTL) {
                applySettings();
            }
            // Reads go on while there is something to read, even after a hang-up, so what a
            // program wrote just before closing still reaches the port.
            continue;
        }
        // Nothing left to read and nobody has the terminal open: the last program closed it.
        if (waits[0].revents & (POLLHUP | POLLERR)) {
            port_->Flush(kFlushOnClose);
            finish(End::TerminalClosed);
            return;
        }
    }
}

// Returns false when toPort should end. A slice that runs out is no error: if 1000 of 4096 bytes
// were taken, the next round offers the remaining 3096, and between rounds stopping_ is looked at.
bool TerminalSession::sendToPort(const UCHAR* data, std::size_t count) {
    std::size_t done = 0;
    while (done < count && !stopping_) {
        const serport::IoResult written = port_->Write(data + done, count - done, kWriteSlice);
        done += written.bytes;
        // Called after each partial write, so that a simulated far end starts watching the line
        // while the rest is still waiting.
        if (written.bytes > 0) cable_.BytesSent();
        if (written.status == serport::IoStatus::CableRemoved) {
            finish(End::CableRemoved);
            return false;
        }
        if (written.status == serport::IoStatus::Closed) return false;
    }
    return !stopping_;
}

void TerminalSession::toTerminal() {
    UCHAR buffer[kChunk];
    while (true) {
        const serport::IoResult read = port_->Read(buffer, sizeof buffer, serport::kNoTimeLimit);
        // The bytes are handled before the status, so data that arrives together with a removed
        // cable still reaches the terminal.
        if (read.bytes > 0 && !writeToTerminal(buffer, read.bytes)) return;
        if (read.status == serport::IoStatus::CableRemoved) {
            finish(End::CableRemoved);
            return;
        }
        if (read.status == serport::IoStatus::Closed) return;
    }
}

// Returns false when toTerminal should end. The master does not block, so a full terminal shows as
// EAGAIN and the poll below waits for room or for the stop signal.
bool TerminalSession::writeToTerminal(const UCHAR* data, std::size_t count) {
    std::size_t done = 0;
    while (done < count) {
        const ssize_t written = ::write(terminal_.MasterFd(), data + done, count - done);
        if (written > 0) {
            done += static_cast<std::size_t>(written);
            continue;
        }
        if (written < 0 && errno != EAGAIN && errno != EINTR) return false;
        pollfd waits[2] = {{terminal_.MasterFd(), POLLOUT, 0}, {stop_.Fd(), POLLIN, 0}};
        // After an interrupted poll both revents are still zero from the initialisation, so the
        // loop simply tries the write again.
        if (::poll(waits, 2, -1) < 0 && errno != EINTR) return false;
        if (waits[1].revents != 0) return false;
        // The program closed the terminal without reading: the session is ending, and what it
        // did not read is dropped with it.
        if (waits[0].revents & POLLHUP) return true;
    }
    return true;
}

// Called from toPort's thread alone, so hungUp_ and applied_ need no lock.
void TerminalSession::applySettings() {
    const auto settings = terminal_.Settings();
    const auto speed = terminal_.Speed();
    if (!settings || !speed) return;
    // Rate 0 asks a serial port to hang up: DTR goes off until a rate is set again.
    if ((*speed == 0) != hungUp_) {
        // Acts only on a change between zero and non-zero. Going from 9600 to 0 and back to 9600
        // switches DTR off and on, and leaves the line as it was.
        hungUp_ = *speed == 0;
        const serport::Outcome set = port_->SetDtr(!hungUp_);
        if (set)
            report(hungUp_ ? "DTR off (rate 0)" : "DTR on");
        else
            warn(set.message);
    }
    // Other settings made while hung up are not applied yet. applied_ keeps the last ones from
    // before, so the first change with a real rate is compared against those.
    if (hungUp_) return;
    const TerminalLine wanted = LineFromTermios(*settings, *speed);
    if (wanted == applied_) return;
    if (!(wanted.line == applied_.line))
        if (const serport::Outcome set = port_->SetLine(wanted.line); !set) warn(set.message);
    if (wanted.flow != applied_.flow)
        if (const serport::Outcome set = port_->SetFlowControl(wanted.flow); !set)
            warn(set.message);
    // Recorded even if the port refused a setting, so the same request is not tried again, with
    // the same warning, at every later change.
    applied_ = wanted;
    // The cable is told what the port now holds, which need not be what the program asked for.
    cable_.LineChanged(port_->Line());
    if (!verbose_) return;
    serport::LineSettings atChip;
    // Asked only for the verbose report; if the chip does not answer, that part of the text is
    // left out.
    const bool known = port_->QueryLine(atChip).ok;
    report("line " + LineText(port_->Line()) +
           (wanted.flow == serport::FlowControl::Hardware ? ", RTS/CTS flow control" : "") +
           (known ? "; the chip reports " + LineText(atChip) : ""));
}

void TerminalSession::finish(End end) {
    // Both threads can notice a removed cable, and call_once lets just one through. end_ is set
    // before ended_ runs, so whoever is notified finds the reason in place.
    std::call_once(endedOnce_, [&] {
        end_ = end;
        ended_();
    });
}

void TerminalSession::report(const std::string& text) const {
    if (verbose_) warn(text);
}

void TerminalSession::warn(const std::string& text) const {
    std::cerr << "brx2com-host: " << serport::PortName(port_->Number()) << ": " << text << '\n';
}
