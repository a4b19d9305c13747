/*
 * Acts as the serial-port driver for the tests: construction registers four static callbacks with
 * the bridge driver, and these reach the live object through one file-level pointer. Where a
 * callback has a hook, the hook runs first; then the call is stored under the mutex together with
 * the current IRQL. The accessors return copies taken under the same mutex, so a test can look
 * while driver threads still add calls. One object may exist at a time, because a second would
 * take over the shared pointer.
 */
#include "driver/tests/FakeSerialPort.h"

#include "driver/kernel/Irql.h"
#include "driver/kernel/Thread.h"

namespace {
FakeSerialPort* registered = nullptr;
}

FakeSerialPort::FakeSerialPort() {
    // Set before the callbacks are registered, since they dereference it without a null test.
    registered = this;
    SetMSRShadowForSerport(setMsrShadow);
    SetReadQueueForSerport(setReadQueue);
    CableRemoveForSerport(cableRemove);
    WriteOutQueueForSerport(writeOutQueue);
}

FakeSerialPort::~FakeSerialPort() {
    // The callbacks are withdrawn before the pointer they use is cleared.
    SetMSRShadowForSerport(nullptr);
    SetReadQueueForSerport(nullptr);
    CableRemoveForSerport(nullptr);
    WriteOutQueueForSerport(nullptr);
    registered = nullptr;
}

VOID FakeSerialPort::setMsrShadow(PUCHAR statusWord, LONG port) {
    // Runs outside the lock, so a hook may call StatusCalls() without deadlocking on the
    // non-recursive mutex.
    if (registered->onStatus) registered->onStatus(port);
    std::lock_guard lock(registered->mutex_);
    // The word arrives low byte first: B0 00 is stored as 0x00B0.
    registered->status_.push_back(
        {USHORT(statusWord[0] | statusWord[1] << 8), port, KeGetCurrentIrql()});
}

VOID FakeSerialPort::setReadQueue(PUCHAR data, ULONG count, LONG port) {
    if (registered->onReadQueue) registered->onReadQueue(port);
    std::lock_guard lock(registered->mutex_);
    registered->reads_.push_back({{data, data + count}, port, KeGetCurrentIrql()});
}

VOID FakeSerialPort::cableRemove(LONG port) {
    std::lock_guard lock(registered->mutex_);
    registered->cableRemove_.push_back(port);
    registered->cableRemoveLevels_.push_back(KeGetCurrentIrql());
}

VOID FakeSerialPort::writeOutQueue(LONG port) {
    if (registered->onWriteOutQueue) registered->onWriteOutQueue(port);
    std::lock_guard lock(registered->mutex_);
    registered->writeOutQueue_.push_back(
        {port, KeGetCurrentIrql(), KeQueryPriorityThread(KeGetCurrentThread())});
}

std::vector<FakeSerialPort::StatusCall> FakeSerialPort::StatusCalls() {
    std::lock_guard lock(mutex_);
    return status_;
}

std::vector<FakeSerialPort::ReadCall> FakeSerialPort::ReadCalls() {
    std::lock_guard lock(mutex_);
    return reads_;
}

std::vector<LONG> FakeSerialPort::WriteOutQueueCalls() {
    std::vector<LONG> ports;
    for (const auto& call : WriteOutQueueContexts()) ports.push_back(call.port);
    return ports;
}

std::vector<FakeSerialPort::WriteOutQueueCall> FakeSerialPort::WriteOutQueueContexts() {
    std::lock_guard lock(mutex_);
    return writeOutQueue_;
}

std::vector<LONG> FakeSerialPort::CableRemoveCalls() {
    std::lock_guard lock(mutex_);
    return cableRemove_;
}

std::vector<KIRQL> FakeSerialPort::CableRemoveLevels() {
    std::lock_guard lock(mutex_);
    return cableRemoveLevels_;
}
