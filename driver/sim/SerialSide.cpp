/*
 * Forwards calls to the chip's UART model through onUart, which hands an action to the bus and
 * gets back its result. Actions that change or drain the line pass on the current time, and
 * several getters bring the UART up to that time before they read it. The object itself holds only
 * the bus and the device the calls are meant for.
 */
#include "driver/sim/SerialSide.h"

namespace sim {
void SerialSide::Send(const std::vector<UCHAR>& bytes) {
    // The bytes are captured by reference, so the action has to run before Send returns.
    onUart([&](ChipUart& uart, ULONGLONG now) { uart.Send(bytes.data(), bytes.size(), now); });
}

std::vector<UCHAR> SerialSide::TakeReceived() {
    return onUart([](ChipUart& uart, ULONGLONG now) { return uart.TakeOutput(now); });
}

void SerialSide::SetLines(ModemLines lines) {
    onUart([&](ChipUart& uart, ULONGLONG now) { uart.SetFarEndLines(lines, now); });
}

void SerialSide::FollowRts(bool follows) {
    onUart([&](ChipUart& uart, ULONGLONG now) { uart.SetFarEndFollowsRts(follows, now); });
}

void SerialSide::SetLoopBack(bool on) {
    onUart([&](ChipUart& uart, ULONGLONG now) { uart.SetLoopBack(on, now); });
}

bool SerialSide::Dtr() {
    return onUart([](ChipUart& uart, ULONGLONG) { return uart.Dtr(); });
}

bool SerialSide::Rts() {
    return onUart([](ChipUart& uart, ULONGLONG now) {
        // Without this the answer would describe the chip as of an earlier access instead of now.
        uart.CatchUp(now);
        return uart.Rts();
    });
}

bool SerialSide::BreakOn() {
    return onUart([](ChipUart& uart, ULONGLONG) { return uart.BreakOn(); });
}

ModemLines SerialSide::LinesIn() {
    return onUart([](ChipUart& uart, ULONGLONG now) {
        uart.CatchUp(now);
        return uart.LinesIn();
    });
}

ULONGLONG SerialSide::Overruns() {
    return onUart([](ChipUart& uart, ULONGLONG now) {
        uart.CatchUp(now);
        return uart.Overruns();
    });
}

size_t SerialSide::ReceiveBuffered() {
    return onUart([](ChipUart& uart, ULONGLONG now) {
        uart.CatchUp(now);
        return uart.ReceiveBuffered();
    });
}

size_t SerialSide::TransmitBuffered() {
    return onUart([](ChipUart& uart, ULONGLONG now) {
        uart.CatchUp(now);
        return uart.TransmitBuffered();
    });
}
}  // namespace sim
