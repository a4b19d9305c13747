// Loop-back throughput through the serial-port driver and brx2com at the chip's fastest line
// rate, 6 Mbaud 8N1: 600 000 bytes per second on the line. A program writes 256 KiB in chunks
// and reads them back through a loop-back plug on the simulated chip, both system modes.
//
// Stepped: simulated time stands still while the system works (sim::SteppedClock).
//   sim_bytes_per_s  throughput on the simulated clock, to be read against 600 000;
//   sim_per_real     seconds of line time per real second (above 1: the simulation is not the
//                    limit);
//   cpu_ms_per_MB    CPU time of the whole process (every thread) per megabyte moved.
// Real time: the clock runs at real speed, with RTS/CTS flow control so that the chip's
//   receive buffer never overflows; bytes_per_s is what the simulation sustains in real time.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <latch>
#include <memory>
#include <thread>

#include "driver/Brx2comServices.h"
#include "driver/kernel/Clock.h"
#include "driver/kernel/PortsInstaller.h"
#include "driver/kernel/SimulationControl.h"
#include "driver/kernel/Thread.h"
#include "driver/serport/SerialPortDriver.h"
#include "driver/sim/PnpManager.h"
#include "driver/sim/SerialSide.h"
#include "driver/sim/SteppedClock.h"
#include "driver/sim/UsbBus.h"

namespace {
constexpr size_t bytesPerIteration = 256 * 1024;
constexpr size_t chunk = 4096;
constexpr ULONG lineRate = 6000000;

double cpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

ksim::SystemMode modeOf(const benchmark::State& state) {
    return state.range(0) == 0 ? ksim::SystemMode::Kind : ksim::SystemMode::Unkind;
}

// A started cable with a loop-back plug and its port open at 6 Mbaud.
struct LoopBack {
    LoopBack(ksim::SystemMode mode, bool stepped) {
        ksim::ResetKernel();
        ksim::SetSystemMode(mode);
        ksim::EnablePortsInstaller(5);
        bus = std::make_unique<sim::UsbBus>();
        pnp = std::make_unique<sim::PnpManager>(DriverEntry);
        pdo = bus->Plug({});
        pnp->AddDevice(pdo);
        ksim::SetClockSpeed(100);  // the EEPROM polls of the start
        pnp->Start(pdo);
        ksim::SetClockSpeed(1);
        sim::SerialSide(*bus, pdo).SetLoopBack(true);
        if (stepped)
            clock = std::make_unique<sim::SteppedClock>(*bus, std::chrono::microseconds(27));
        driver = std::make_unique<serport::SerialPortDriver>();
        serport::PortOptions options;
        options.line.baudRate = lineRate;
        if (!stepped) options.flow = serport::FlowControl::Hardware;
        auto opened = driver->Open(5, options);
        port = std::move(opened.port);
        if (port == nullptr) throw std::runtime_error(opened.error);
    }
    ~LoopBack() {
        port.reset();
        driver.reset();
        clock.reset();
        pnp->Remove(pdo);
        bus->Unplug(pdo);
        bus.reset();
        pnp.reset();
    }

    // Writes and reads back `bytesPerIteration` bytes; false if any differs or is missing.
    bool MoveOnce(const std::vector<UCHAR>& sent) {
        const ksim::SimulationThread reading;  // a stepped clock waits for both threads
        std::latch writing(1);
        std::thread writer([&] {
            const ksim::SimulationThread joined;
            writing.count_down();
            for (size_t at = 0; at < sent.size(); at += chunk)
                port->Write(sent.data() + at, std::min(chunk, sent.size() - at),
                            std::chrono::seconds(60));
        });
        writing.wait();
        std::vector<UCHAR> received(sent.size());
        size_t got = 0;
        while (got < received.size()) {
            const auto read =
                port->Read(received.data() + got, received.size() - got, std::chrono::seconds(10));
            if (read.status != serport::IoStatus::Done) break;
            got += read.bytes;
        }
        writer.join();
        return received == sent;
    }

    std::unique_ptr<sim::UsbBus> bus;
    std::unique_ptr<sim::PnpManager> pnp;
    PDEVICE_OBJECT pdo = nullptr;
    std::unique_ptr<sim::SteppedClock> clock;
    std::unique_ptr<serport::SerialPortDriver> driver;
    std::unique_ptr<serport::SerialPort> port;
};

std::vector<UCHAR> pattern() {
    std::vector<UCHAR> bytes(bytesPerIteration);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = UCHAR(i * 131 ^ i >> 8);
    return bytes;
}

void BM_LoopBack6MbaudSteppedClock(benchmark::State& state) {
    LoopBack loopBack(modeOf(state), true);
    const auto sent = pattern();
    double simulated = 0, real = 0, cpu = 0;
    for (auto _ : state) {
        const ULONGLONG simStart = KeQueryInterruptTime();
        const auto realStart = std::chrono::steady_clock::now();
        const double cpuStart = cpuSeconds();
        if (!loopBack.MoveOnce(sent)) state.SkipWithError("bytes lost or changed");
        simulated += double(KeQueryInterruptTime() - simStart) / 1e7;
        real += std::chrono::duration<double>(std::chrono::steady_clock::now() - realStart).count();
        cpu += cpuSeconds() - cpuStart;
    }
    const double bytes = double(state.iterations()) * bytesPerIteration;
    state.counters["sim_bytes_per_s"] = bytes / simulated;
    state.counters["sim_per_real"] = simulated / real;
    state.counters["cpu_ms_per_MB"] = cpu * 1e3 / (bytes / 1e6);
    state.SetBytesProcessed(int64_t(bytes));
    state.SetLabel(state.range(0) == 0 ? "kind system" : "unkind system");
}
BENCHMARK(BM_LoopBack6MbaudSteppedClock)
    ->Arg(0)
    ->Arg(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

void BM_LoopBack6MbaudRealTime(benchmark::State& state) {
    LoopBack loopBack(modeOf(state), false);
    const auto sent = pattern();
    double cpu = 0;
    for (auto _ : state) {
        const double cpuStart = cpuSeconds();
        if (!loopBack.MoveOnce(sent)) state.SkipWithError("bytes lost or changed");
        cpu += cpuSeconds() - cpuStart;
    }
    const double bytes = double(state.iterations()) * bytesPerIteration;
    state.counters["cpu_ms_per_MB"] = cpu * 1e3 / (bytes / 1e6);
    state.SetBytesProcessed(int64_t(bytes));
    state.SetLabel(state.range(0) == 0 ? "kind system" : "unkind system");
}
BENCHMARK(BM_LoopBack6MbaudRealTime)->Arg(0)->Arg(1)->UseRealTime()->Unit(benchmark::kMillisecond);
}  // namespace
