// A started cable whose chip a test sets up and inspects. The routines addressed by port number
// reach it through `port`; the log of the bus starts empty after the start, and from then on
// the bus completes every request from its own thread.
#pragma once

#include <vector>

#include "driver/chip/ChipControl.h"
#include "driver/device/DeviceExtension.h"
#include "driver/kernel/Clock.h"
#include "driver/kernel/Irql.h"
#include "driver/tests/DriverFixture.h"

// The descriptor decides the chip type: class 2 → 0, class 0xFF → 1, otherwise packet size 64 → 2.
inline constexpr sim::ChipProfile typeZeroChip{.deviceClass = 2};
inline constexpr sim::ChipProfile typeOneChip{.deviceClass = 0xFF};
inline constexpr sim::ChipProfile typeTwoChip{.deviceClass = 0, .maxPacketSize0 = 64};

class ChipControlTest : public DriverTest {
  protected:
    void SetUp() override {
        DriverTest::SetUp();
        USB2SER_SetExtBaudRateTable(nullptr);  // driver-wide: empty, as when the driver loads
    }
    void TearDown() override {
        ksim::SetClockSpeed(1);
        if (pdo != nullptr) RemoveAndUnplug(pdo);
        DriverTest::TearDown();
    }

    void Start(const sim::ChipProfile& profile = typeTwoChip) {
        pdo = PlugAndStart(profile);
        fdo = FdoOf(pdo);
        extension = ExtensionOf(pdo);
        port = extension->PortNumber;
        // Every request then completes on the bus's own thread, as on a real bus.
        bus->SetCompletionContext(sim::CompletionContext::BusThread);
        bus->ClearLog(pdo);
    }

    void Remove() {
        RemoveAndUnplug(pdo);
        pdo = nullptr;
    }

    // Runs `call` at `irql` (from PASSIVE_LEVEL).
    template <typename Call>
    auto AtIrql(KIRQL irql, Call call) {
        KIRQL old;
        KeRaiseIrql(irql, &old);
        auto result = call();
        KeLowerIrql(old);
        return result;
    }

    // Waits until no asynchronous control request of the device is outstanding (the bus holds
    // delayed requests back past its own idle point).
    bool WaitForControlIdle() {
        LARGE_INTEGER limit{-5LL * 1000 * 10000};
        return KeWaitForSingleObject(&extension->CtrlIdleEvent, Executive, KernelMode, FALSE,
                                     &limit) == STATUS_SUCCESS &&
               bus->WaitUntilIdle();
    }

    template <typename Action>
    auto Chip(Action action) {
        return bus->WithChip(pdo, action);
    }

    // Control requests logged since the start (or the last ClearLog), in order.
    std::vector<sim::LoggedRequest> Controls() {
        std::vector<sim::LoggedRequest> controls;
        for (auto& logged : bus->Log(pdo))
            if (logged.kind == sim::LoggedRequest::Kind::Control) controls.push_back(logged);
        return controls;
    }
    std::vector<sim::SetupPacket> Setups() {
        std::vector<sim::SetupPacket> setups;
        for (const auto& logged : Controls()) setups.push_back(logged.setup);
        return setups;
    }

    PDEVICE_OBJECT pdo = nullptr;
    PDEVICE_OBJECT fdo = nullptr;
    PDEVICE_EXTENSION extension = nullptr;
    LONG port = -1;
};

// Setup packets of the chip's requests.
namespace packet {
inline sim::SetupPacket readRegister(USHORT reg) { return {0xC0, 1, USHORT(0x80 + reg), 0, 1}; }
inline sim::SetupPacket writeRegister(USHORT reg, UCHAR value) { return {0x40, 1, reg, value, 0}; }
inline sim::SetupPacket controlLines(USHORT lines) { return {0x21, 0x22, lines, 0, 0}; }
inline sim::SetupPacket lineCoding() { return {0x21, 0x20, 0, 0, 7}; }
}  // namespace packet
