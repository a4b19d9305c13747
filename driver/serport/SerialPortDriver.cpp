/*
 * Connects brx2com's driver-wide callbacks to the ports that are open. Each callback finds the one
 * registered driver, looks the port number up in a table under a spin lock and passes the call to
 * that port's PortState; a call for a port not in the table is dropped. Open puts a state into the
 * table and SerialPort::Close takes it out. Shared ownership keeps a state alive for a callback
 * that is still using it.
 */
#include "driver/serport/SerialPortDriver.h"

#include <atomic>
#include <stdexcept>
#include <thread>

#include "driver/Brx2comServices.h"

namespace serport {
namespace {
// The driver the callbacks reach, and the callbacks running: the destructor waits until none
// runs after it stopped them from finding it. A callback counts itself before it looks.
std::atomic<SerialPortDriver*> registered{nullptr};
std::atomic<int> callbacksRunning{0};

// Counts a callback for as long as it runs, whichever way it returns. It must be the first object
// in each callback, ahead of the lookup.
class CallbackScope {
  public:
    CallbackScope() { ++callbacksRunning; }
    ~CallbackScope() { --callbacksRunning; }
    CallbackScope(const CallbackScope&) = delete;
    CallbackScope& operator=(const CallbackScope&) = delete;
};
}  // namespace

SerialPortDriver::SerialPortDriver() {
    KeInitializeSpinLock(&tableLock_);
    SerialPortDriver* none = nullptr;
    // Done before the callbacks are set, so one that arrives at once finds a driver whose lock is
    // ready. A second driver throws here and leaves the first one's registration as it was.
    if (!registered.compare_exchange_strong(none, this))
        throw std::logic_error("a serial-port driver is registered with brx2com already");
    SetMSRShadowForSerport(setMsrShadow);
    SetReadQueueForSerport(setReadQueue);
    CableRemoveForSerport(cableRemove);
    WriteOutQueueForSerport(writeOutQueue);
}

SerialPortDriver::~SerialPortDriver() {
    SetMSRShadowForSerport(nullptr);
    SetReadQueueForSerport(nullptr);
    CableRemoveForSerport(nullptr);
    WriteOutQueueForSerport(nullptr);
    // A callback that counted itself before this store is waited for; one that looks after it
    // finds null and touches nothing.
    registered = nullptr;
    while (callbacksRunning > 0) std::this_thread::yield();
    // Closing the state wakes its waiting calls. It also makes a later SerialPort::Close return
    // before it uses driver_, which is gone by then.
    for (LONG number = 0; number <= LONG(MAX_PORT_NUMBER); ++number)
        if (auto port = find(number)) port->Close();
}

SerialPortDriver::Opened SerialPortDriver::Open(LONG number, PortOptions options) {
    if (!IsPortNumber(number))
        return {nullptr, PortName(number) +
                             ": there is no such port; cable ports are COM0 to "
                             "COM255. Pick the port the cable was given."};
    auto state = std::make_shared<PortState>(number, options.receiveQueueSize,
                                             options.transmitQueueSize, options.cableRemoved);
    // The state is in the table before brx2com opens the port, because reports may come during
    // that call. Entering also claims the number, so of two Opens at once only one goes on.
    if (!enter(state))
        return {nullptr, PortName(number) + " is open already. Close it before opening it again."};
    if (!COMOpenedForSerport(TRUE, number)) {
        leave(*state);
        return {nullptr, PortName(number) +
                             ": no cable serves this port. Plug the cable in, or pick the port "
                             "the cable was given, and open it again."};
    }
    // The constructor is private, which rules out make_unique.
    std::unique_ptr<SerialPort> port(new SerialPort(*this, std::move(state)));
    Outcome set = port->SetLine(options.line);
    if (set) set = port->SetFlowControl(options.flow);
    if (set) set = port->SetDtr(options.dtr);
    if (set) set = port->SetRts(options.rts);
    // Returning destroys the port, and its destructor closes it and frees the number for another
    // try.
    if (!set) return {nullptr, set.message};
    return {std::move(port), {}};
}

std::shared_ptr<PortState> SerialPortDriver::find(LONG number) {
    if (!IsPortNumber(number)) return nullptr;
    ksim::SpinLockGuard lock(tableLock_);
    return ports_[number];
}

bool SerialPortDriver::enter(const std::shared_ptr<PortState>& port) {
    ksim::SpinLockGuard lock(tableLock_);
    auto& entry = ports_[port->Number()];
    if (entry != nullptr) return false;
    entry = port;
    return true;
}

// Compares the state and not just the number, so a newer port under the same number stays. Locals
// are destroyed in reverse order, so the lock is released before the state is.
void SerialPortDriver::leave(const PortState& port) {
    std::shared_ptr<PortState> left;  // released outside the lock
    ksim::SpinLockGuard lock(tableLock_);
    if (ports_[port.Number()].get() == &port) left.swap(ports_[port.Number()]);
}

std::shared_ptr<PortState> SerialPortDriver::portOfCallback(LONG number) {
    SerialPortDriver* driver = registered.load();
    return driver != nullptr ? driver->find(number) : nullptr;
}

VOID SerialPortDriver::setMsrShadow(PUCHAR statusWord, LONG port) {
    CallbackScope scope;
    // The low byte comes first: 0x10, 0x02 gives 0x0210.
    if (auto state = portOfCallback(port))
        state->StatusReported(USHORT(statusWord[0] | statusWord[1] << 8));
}

VOID SerialPortDriver::setReadQueue(PUCHAR data, ULONG count, LONG port) {
    CallbackScope scope;
    if (auto state = portOfCallback(port)) state->Received(data, count);
}

VOID SerialPortDriver::cableRemove(LONG port) {
    CallbackScope scope;
    // The program's cableRemoved function runs inside this scope, so it must not destroy the
    // driver: the destructor would wait for this very callback.
    if (auto state = portOfCallback(port)) state->CableRemoved();
}

VOID SerialPortDriver::writeOutQueue(LONG port) {
    CallbackScope scope;
    if (auto state = portOfCallback(port)) state->TransmitRequested();
}
}  // namespace serport
