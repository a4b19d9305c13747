// A started cable that the system puts to sleep and wakes: set-power requests go to it as the
// power manager sends them, and the test reads what reached the bus below the driver.
#pragma once

#include <string>
#include <vector>

#include "driver/device/DeviceExtension.h"
#include "driver/kernel/Interlocked.h"
#include "driver/kernel/Power.h"
#include "driver/kernel/WorkItem.h"
#include "driver/tests/DriverFixture.h"

class PowerTest : public DriverTest {
  protected:
    void TearDown() override {
        if (pdo != nullptr) RemoveAndUnplug(pdo);
        DriverTest::TearDown();
    }

    void Start(const sim::ChipProfile& profile = {}) {
        pdo = PlugAndStart(profile);
        fdo = FdoOf(pdo);
        extension = ExtensionOf(pdo);
        port = extension->PortNumber;
        Settle();
    }

    // Each sends one set-power request and waits for it, then for what it set going.
    IO_STATUS_BLOCK System(SYSTEM_POWER_STATE state) {
        POWER_STATE power;
        power.SystemState = state;
        const IO_STATUS_BLOCK result = pnp->SetPower(pdo, SystemPowerState, power);
        Settle();
        return result;
    }
    IO_STATUS_BLOCK Device(DEVICE_POWER_STATE state) {
        POWER_STATE power;
        power.DeviceState = state;
        const IO_STATUS_BLOCK result = pnp->SetPower(pdo, DevicePowerState, power);
        Settle();
        return result;
    }
    // Real time, with a limit far beyond what a loaded machine needs.
    void Settle() {
        ksim::WaitForWorkItems(std::chrono::seconds(30));
        ksim::WaitForPowerDeliveries();
        bus->WaitUntilIdle();
    }

    // The set-power requests that reached the bus since the last call: "S3", "D0", ...
    std::vector<std::string> PowerRequestsAtTheBus() {
        std::vector<std::string> names;
        for (const auto& call : ksim::TakePowerCalls()) {
            if (call.device != pdo || call.minorFunction != IRP_MN_SET_POWER) continue;
            const bool system = call.type == SystemPowerState;
            const int state = system ? call.state.SystemState - 1 : call.state.DeviceState - 1;
            names.push_back((system ? "S" : "D") + std::to_string(state));
        }
        return names;
    }
    // The device states the driver reported to the power manager since the last call.
    std::vector<DEVICE_POWER_STATE> ReportedStates() {
        std::vector<DEVICE_POWER_STATE> states;
        for (const auto& report : ksim::TakePowerStateReports()) {
            EXPECT_EQ(report.device, pdo);
            EXPECT_EQ(report.type, DevicePowerState);
            states.push_back(report.state.DeviceState);
        }
        return states;
    }
    LONG Recorded() { return InterlockedRead(&extension->DevicePowerState); }

    template <typename Action>
    auto Chip(Action action) {
        return bus->WithChip(pdo, action);
    }
    bool ChipPowered() {
        return Chip([](sim::BridgeChip& chip) { return chip.Powered(); });
    }
    // Status and read transfers waiting on the bus.
    bool BothChainsRun() {
        return bus->PendingRequests(pdo, sim::statusEndpoint) == 1 &&
               bus->PendingRequests(pdo, sim::readEndpoint) == 1;
    }
    bool NoChainRuns() {
        return bus->PendingRequests(pdo, sim::statusEndpoint) == 0 &&
               bus->PendingRequests(pdo, sim::readEndpoint) == 0;
    }

    PDEVICE_OBJECT pdo = nullptr;
    PDEVICE_OBJECT fdo = nullptr;
    PDEVICE_EXTENSION extension = nullptr;
    LONG port = -1;
};
