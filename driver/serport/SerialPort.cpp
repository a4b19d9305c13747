/*
 * Turns a program's calls on an open port into brx2com services and puts failures into words. Data
 * calls go straight to the shared PortState, so a waiting read does not hold up a control call.
 * Control calls take the control_ mutex and run through control(), which checks the port's state
 * before it calls the service. Close ends both kinds: it marks the state closed, tells brx2com and
 * gives the port number back to the driver.
 */
#include "driver/serport/SerialPort.h"

#include "driver/Brx2comServices.h"
#include "driver/serport/SerialPortDriver.h"

namespace serport {
std::string Describe(IoStatus status, LONG port) {
    switch (status) {
        case IoStatus::Done:
            return PortName(port) + ": done.";
        case IoStatus::TimedOut:
            return PortName(port) +
                   ": nothing came in time. Check that the device is connected "
                   "and switched on, then try again.";
        case IoStatus::CableRemoved:
            return PortName(port) +
                   ": the cable was unplugged. Plug it in again and reopen the "
                   "port.";
        case IoStatus::Closed:
            return PortName(port) + " is closed. Open it before using it.";
    }
    return {};
}

SerialPort::SerialPort(SerialPortDriver& driver, std::shared_ptr<PortState> state)
    : driver_(driver), state_(std::move(state)) {}

SerialPort::~SerialPort() { Close(); }

// The caller holds control_. The closed check comes first, so a port that was unplugged and then
// closed is reported as closed. A service that returns FALSE is reported as a removed cable,
// whatever its reason.
Outcome SerialPort::control(const std::function<BOOLEAN()>& service) {
    if (state_->Closed()) return {false, Describe(IoStatus::Closed, Number())};
    if (state_->Removed() || !service()) return {false, Describe(IoStatus::CableRemoved, Number())};
    return {};
}

// The rate first, then data bits, parity and stop bits, each from the same block: brx2com
// writes the rate it chose back into it.
Outcome SerialPort::setLineLocked(const LineSettings& settings) {
    SerialStateBlock block = EncodeLine(settings);
    const LONG number = Number();
    Outcome done = control([&] {
        return SetStateForSerport(block.data(), SERIAL_CHANGE_BAUD_RATE, number) &&
               SetStateForSerport(block.data(), SERIAL_CHANGE_LINE_CONTROL, number);
    });
    // The block now holds the rate in use, so Line() may differ from the request: 250000 can come
    // back as 268800. After a refusal line_ keeps its earlier value, even if the rate step had
    // succeeded.
    if (done) line_ = DecodeLine(block);
    return done;
}

Outcome SerialPort::SetLine(const LineSettings& settings) {
    std::lock_guard lock(control_);
    return setLineLocked(settings);
}

// Gives the settings of the last successful SetLine without asking the chip. The lock keeps a
// reader from seeing line_ while setLineLocked is replacing it.
LineSettings SerialPort::Line() const {
    std::lock_guard lock(const_cast<std::mutex&>(control_));
    return line_;
}

// Reads from the chip and leaves line_ alone; on failure the caller's settings stay untouched.
Outcome SerialPort::QueryLine(LineSettings& settings) {
    std::lock_guard lock(control_);
    SerialStateBlock block{};
    const LONG number = Number();
    Outcome done = control([&] { return GetStateForSerport(block.data(), number); });
    if (done) settings = DecodeLine(block);
    return done;
}

Outcome SerialPort::SetDtr(bool on) {
    std::lock_guard lock(control_);
    const LONG number = Number();
    return control([&] { return SetControlLineForSerport(SERPORT_LINE_DTR, on, number); });
}

Outcome SerialPort::SetRts(bool on) {
    std::lock_guard lock(control_);
    const LONG number = Number();
    return control([&] { return SetControlLineForSerport(SERPORT_LINE_RTS, on, number); });
}

Outcome SerialPort::SetBreak(bool on) {
    std::lock_guard lock(control_);
    const LONG number = Number();
    return control([&] { return SetBreakForSerport(on, number); });
}

// One kind is switched off before the other is switched on. A chip without software flow
// control takes the request and does nothing.
Outcome SerialPort::setFlowLocked(FlowControl flow) {
    const LONG number = Number();
    // The requests are chained, so the first refusal skips the rest and becomes the outcome. The
    // last one is made for software flow control only.
    return control([&] {
        return SetControlLineForSerport(SERPORT_LINE_SOFTWARE_FLOW, flow == FlowControl::Software,
                                        number) &&
               SetControlLineForSerport(SERPORT_LINE_HARDWARE_FLOW, flow == FlowControl::Hardware,
                                        number) &&
               (flow != FlowControl::Software ||
                SetControlLineForSerport(SERPORT_LINE_SOFTWARE_FLOW, TRUE, number));
    });
}

Outcome SerialPort::SetFlowControl(FlowControl flow) {
    std::lock_guard lock(control_);
    return setFlowLocked(flow);
}

IoResult SerialPort::Read(UCHAR* data, size_t capacity, Timeout timeout) {
    return state_->Read(data, capacity, timeout);
}

IoResult SerialPort::Write(const UCHAR* data, size_t count, Timeout timeout) {
    return state_->Write(data, count, timeout);
}

IoStatus SerialPort::WaitForData(Timeout timeout) { return state_->WaitForData(timeout); }

IoStatus SerialPort::Flush(Timeout timeout) { return state_->Flush(timeout); }

// A port whose cable went is closed too: that lets brx2com delete the port's kept node.
void SerialPort::Close() {
    std::lock_guard lock(control_);
    // Makes a second call harmless, such as the destructor's after an explicit Close.
    if (state_->Closed()) return;
    const LONG number = Number();
    // These go to brx2com directly and their results are ignored: a refusal must not stop the port
    // from closing.
    if (!state_->Removed()) {
        SetControlLineForSerport(SERPORT_LINE_DTR, FALSE, number);
        SetControlLineForSerport(SERPORT_LINE_RTS, FALSE, number);
    }
    // Waiting calls are released first. The number is given up last, because once leave has run
    // another Open may take it, and the FALSE sent here would then close that new port.
    state_->Close();
    COMOpenedForSerport(FALSE, number);
    driver_.leave(*state_);
}
}  // namespace serport
