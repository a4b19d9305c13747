// brx2com figures on the simulated bus: the read chain's throughput (256-byte transfers that
// complete and restart themselves, with the bytes handed to the serial-port driver) against the
// 600 000 bytes per second the chip's fastest line rate brings, and the time of one synchronous
// control request through the whole stack. bytes_per_s is to be read against 600 000 B/s.
#include <benchmark/benchmark.h>

#include <atomic>
#include <memory>
#include <thread>

#include "driver/Brx2com.h"
#include "driver/kernel/Interlocked.h"
#include "driver/kernel/SimulationControl.h"
#include "driver/sim/PnpManager.h"
#include "driver/sim/UsbBus.h"

namespace {
constexpr int chunksPerIteration = 64;

std::atomic<ULONGLONG> bytesDelivered{0};
VOID countReceived(PUCHAR, ULONG count, LONG) { bytesDelivered += count; }

// One started device on a fresh simulated system in the given mode.
struct StartedDevice {
    explicit StartedDevice(ksim::SystemMode mode) {
        ksim::ResetKernel();
        ksim::SetSystemMode(mode);
        std::fill(std::begin(gDevObj), std::end(gDevObj), nullptr);
        bus = std::make_unique<sim::UsbBus>();
        pnp = std::make_unique<sim::PnpManager>(DriverEntry);
        pdo = bus->Plug({});
        pnp->AddDevice(pdo);
        pnp->Start(pdo);
        fdo = pdo->AttachedDevice;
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
};

ksim::SystemMode modeOf(const benchmark::State& state) {
    return state.range(0) == 0 ? ksim::SystemMode::Kind : ksim::SystemMode::Unkind;
}

// Kind: one bus thread completes every read, as the bus did before the unkind mode; unkind:
// two threads do.
void BM_ReadChainThroughput(benchmark::State& state) {
    StartedDevice device(modeOf(state));
    SetReadQueueForSerport(countReceived);
    WriteBooleanRelease(&USB2SER_Extension(device.fdo)->PortIsOpen, TRUE);
    USB2SER_AsyncTransfer(device.fdo, PIPE_KIND_READ, nullptr, READ_TRANSFER_LENGTH);
    const std::vector<UCHAR> chunk(READ_TRANSFER_LENGTH, 0x55);
    bytesDelivered = 0;
    ULONGLONG expected = 0;
    for (auto _ : state) {
        for (int i = 0; i < chunksPerIteration; ++i) device.bus->FeedSerialInput(device.pdo, chunk);
        expected += chunksPerIteration * READ_TRANSFER_LENGTH;
        while (bytesDelivered.load() < expected) std::this_thread::yield();
    }
    const double transfers = double(state.iterations()) * chunksPerIteration;
    state.counters["transfers_per_s"] = benchmark::Counter(transfers, benchmark::Counter::kIsRate);
    state.counters["bytes_per_s"] =
        benchmark::Counter(transfers * READ_TRANSFER_LENGTH, benchmark::Counter::kIsRate);
    SetReadQueueForSerport(nullptr);
    state.SetLabel(state.range(0) == 0 ? "kind system" : "unkind system");
}
BENCHMARK(BM_ReadChainThroughput)->Arg(0)->Arg(1)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_SynchronousControlRequest(benchmark::State& state) {
    StartedDevice device(ksim::SystemMode::Kind);
    device.bus->SetCompletionContext(state.range(0) == 0 ? sim::CompletionContext::Caller
                                                         : sim::CompletionContext::BusThread);
    for (auto _ : state) benchmark::DoNotOptimize(USB2SER_ClrFeature(device.fdo));
    state.SetLabel(state.range(0) == 0 ? "completed in the caller" : "completed by the bus thread");
}
BENCHMARK(BM_SynchronousControlRequest)
    ->Arg(0)
    ->Arg(1)
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond);
}  // namespace
