// brx2com figures on the simulated bus: the read chain's throughput (256-byte transfers that
// complete and restart themselves, with the bytes handed to the serial-port driver) against the
// 600 000 bytes per second the chip's fastest line rate brings, and the time of one synchronous
// control request through the whole stack, one device I/O control request from a program, and
// one full sleep and wake-up cycle. bytes_per_s is to be read against 600 000 B/s.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <string>
#include <thread>

#include "driver/Brx2comServices.h"
#include "driver/kernel/Clock.h"
#include "driver/kernel/Dispatcher.h"
#include "driver/kernel/Power.h"
#include "driver/kernel/SimulationControl.h"
#include "driver/kernel/WorkItem.h"
#include "driver/sim/PnpManager.h"
#include "driver/sim/UsbBus.h"

namespace {
constexpr int chunksPerIteration = 64;
constexpr ULONG readTransferLength = 256;  // the driver's read transfers

std::atomic<ULONGLONG> bytesDelivered{0};
VOID countReceived(PUCHAR, ULONG count, LONG) { bytesDelivered += count; }

// One started device on a fresh simulated system in the given mode.
struct StartedDevice {
    explicit StartedDevice(ksim::SystemMode mode) {
        ksim::ResetKernel();
        ksim::SetSystemMode(mode);
        bus = std::make_unique<sim::UsbBus>();
        pnp = std::make_unique<sim::PnpManager>(DriverEntry);
        pdo = bus->Plug({});
        pnp->AddDevice(pdo);
        pnp->Start(pdo);
        fdo = pdo->AttachedDevice;
        port = USB2SER_PortNumberOfDevice(fdo);
    }
    ~StartedDevice() {
        pnp->Remove(pdo);
        bus->Unplug(pdo);
        bus.reset();
        pnp.reset();
    }
    std::unique_ptr<sim::UsbBus> bus;
    std::unique_ptr<sim::PnpManager> pnp;
    PDEVICE_OBJECT pdo = nullptr;
    PDEVICE_OBJECT fdo = nullptr;
    LONG port = -1;
};

ksim::SystemMode modeOf(const benchmark::State& state) {
    return state.range(0) == 0 ? ksim::SystemMode::Kind : ksim::SystemMode::Unkind;
}

// Kind: one bus thread completes every read, as the bus did before the unkind mode; unkind:
// two threads do.
void BM_ReadChainThroughput(benchmark::State& state) {
    StartedDevice device(modeOf(state));
    SetReadQueueForSerport(countReceived);
    if (!COMOpenedForSerport(TRUE, device.port)) state.SkipWithError("the port did not open");
    const std::vector<UCHAR> chunk(readTransferLength, 0x55);
    bytesDelivered = 0;
    ULONGLONG expected = 0;
    for (auto _ : state) {
        for (int i = 0; i < chunksPerIteration; ++i) device.bus->FeedSerialInput(device.pdo, chunk);
        expected += chunksPerIteration * readTransferLength;
        while (bytesDelivered.load() < expected) std::this_thread::yield();
    }
    const double transfers = double(state.iterations()) * chunksPerIteration;
    state.counters["transfers_per_s"] = benchmark::Counter(transfers, benchmark::Counter::kIsRate);
    state.counters["bytes_per_s"] =
        benchmark::Counter(transfers * readTransferLength, benchmark::Counter::kIsRate);
    COMOpenedForSerport(FALSE, device.port);
    SetReadQueueForSerport(nullptr);
    state.SetLabel(state.range(0) == 0 ? "kind system" : "unkind system");
}
BENCHMARK(BM_ReadChainThroughput)->Arg(0)->Arg(1)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_SynchronousControlRequest(benchmark::State& state) {
    StartedDevice device(ksim::SystemMode::Kind);
    device.bus->SetCompletionContext(state.range(0) == 0 ? sim::CompletionContext::Caller
                                                         : sim::CompletionContext::BusThread);
    UCHAR block[SERIAL_STATE_SIZE] = {};
    for (auto _ : state)
        if (!GetStateForSerport(block, device.port)) state.SkipWithError("the request failed");
    state.SetLabel(state.range(0) == 0 ? "completed in the caller" : "completed by the bus thread");
}
BENCHMARK(BM_SynchronousControlRequest)
    ->Arg(0)
    ->Arg(1)
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond);

// One device I/O control request as a program sends it: built by the kernel layer with its
// system buffer, dispatched to the driver, completed and its output copied back. The no-data
// code (0x1B0198) does nothing in the driver; the register read (0x222010, vendor request 0x01
// for register 1) adds one synchronous control request on the bus.
void BM_IoctlRoundTrip(benchmark::State& state) {
    StartedDevice device(modeOf(state));
    const bool registerRead = state.range(1) == 1;
    const ULONG code = registerRead ? 0x222010 : 0x1B0198;
    UCHAR input[2] = {0x81, 0x00};
    UCHAR output[1] = {};
    for (auto _ : state) {
        KEVENT done;
        KeInitializeEvent(&done, NotificationEvent, FALSE);
        IO_STATUS_BLOCK ioStatus{};
        PIRP irp =
            IoBuildDeviceIoControlRequest(code, device.fdo, input, registerRead ? 2 : 0, output,
                                          registerRead ? 1 : 0, FALSE, &done, &ioStatus);
        if (IoCallDriver(device.fdo, irp) == STATUS_PENDING)
            KeWaitForSingleObject(&done, Executive, KernelMode, FALSE, nullptr);
        if (ioStatus.Status != STATUS_SUCCESS) state.SkipWithError("the request failed");
    }
    state.SetLabel(std::string(registerRead ? "register read" : "no-data code") + ", " +
                   (state.range(0) == 0 ? "kind" : "unkind") + " system");
}
BENCHMARK(BM_IoctlRoundTrip)
    ->Args({0, 0})
    ->Args({1, 0})
    ->Args({0, 1})
    ->Args({1, 1})
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond);

NTSTATUS setSystemPower(StartedDevice& device, SYSTEM_POWER_STATE systemState) {
    POWER_STATE power;
    power.SystemState = systemState;
    const NTSTATUS status = device.pnp->SetPower(device.pdo, SystemPowerState, power).Status;
    ksim::WaitForWorkItems(std::chrono::seconds(5));  // the restore's last steps
    return status;
}

// S3 then S0 on an open port with both chains running: the device request before the sleep,
// the device request, line, control lines, EEPROM check and restart of the chains after it.
// At clock x1, sim_ms_per_cycle is the cycle's time on the kernel clock, mostly the driver's own
// waits (the EEPROM busy polls); at x1000 those waits take a thousandth, and the real time
// shows what running the cycle costs beyond them.
void BM_SleepWakeCycle(benchmark::State& state) {
    StartedDevice device(modeOf(state));
    if (!COMOpenedForSerport(TRUE, device.port)) state.SkipWithError("the port did not open");
    setSystemPower(device, PowerSystemWorking);
    ksim::SetClockSpeed(double(state.range(1)));
    ULONGLONG simulated = 0;
    for (auto _ : state) {
        const ULONGLONG start = KeQueryInterruptTime();
        if (setSystemPower(device, PowerSystemSleeping3) != STATUS_SUCCESS ||
            setSystemPower(device, PowerSystemWorking) != STATUS_SUCCESS)
            state.SkipWithError("a set-power request failed");
        simulated += KeQueryInterruptTime() - start;
    }
    ksim::SetClockSpeed(1);
    if (state.range(1) == 1)
        state.counters["sim_ms_per_cycle"] =
            double(simulated) / 10000.0 /
            double(std::max<benchmark::IterationCount>(state.iterations(), 1));
    state.SetLabel(std::string(state.range(0) == 0 ? "kind" : "unkind") + " system, clock x" +
                   std::to_string(state.range(1)));
}
BENCHMARK(BM_SleepWakeCycle)
    ->Args({0, 1})
    ->Args({1, 1})
    ->Args({0, 1000})
    ->Args({1, 1000})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
}  // namespace
