// A simulated system with the bridge driver loaded: a USB bus, the Plug and Play manager, the
// ports installer and a serial-port driver above. Every test runs once in each system mode
// (unkind first, the default) and ends with the kernel's clean check.
#pragma once

#include <memory>
#include <string>

#include "driver/device/DeviceExtension.h"
#include "driver/sim/PnpManager.h"
#include "driver/sim/UsbBus.h"
#include "driver/tests/FakeSerialPort.h"
#include "driver/tests/KernelFixture.h"

class DriverTest : public KernelTest, public ::testing::WithParamInterface<ksim::SystemMode> {
  protected:
    void SetUp() override;
    void TearDown() override;

    bool Unkind() const { return GetParam() == ksim::SystemMode::Unkind; }
    // Plugs a chip in and adds the driver above it (not started).
    PDEVICE_OBJECT Plug(const sim::ChipProfile& profile = {});
    // Plugs, adds and starts; the start must succeed.
    PDEVICE_OBJECT PlugAndStart(const sim::ChipProfile& profile = {});
    // Removes the driver's device and unplugs the chip.
    IO_STATUS_BLOCK RemoveAndUnplug(PDEVICE_OBJECT pdo);
    // The cable is pulled out, as the system then goes on: unkind, the bus fails everything at
    // once and the removal follows; kind, the removal comes first.
    IO_STATUS_BLOCK PullCable(PDEVICE_OBJECT pdo);

    static PDEVICE_OBJECT FdoOf(PDEVICE_OBJECT pdo) { return pdo->AttachedDevice; }
    static PDEVICE_EXTENSION ExtensionOf(PDEVICE_OBJECT pdo) {
        return USB2SER_Extension(FdoOf(pdo));
    }
    // The control requests logged so far, filtered by request type and request.
    std::vector<sim::SetupPacket> ControlRequests(PDEVICE_OBJECT pdo, UCHAR requestType,
                                                  UCHAR request);

    std::unique_ptr<sim::UsbBus> bus;
    std::unique_ptr<sim::PnpManager> pnp;
    std::unique_ptr<FakeSerialPort> serial;
};

std::string SystemModeName(const ::testing::TestParamInfo<ksim::SystemMode>& info);
namespace ksim {
void PrintTo(SystemMode mode, std::ostream* out);
}

// Runs every test of a DriverTest suite in both system modes ("Suite.Test/Unkind", "/Kind").
#define BRX2COM_TEST_IN_BOTH_MODES(suite)                                                         \
    INSTANTIATE_TEST_SUITE_P(, suite,                                                             \
                             ::testing::Values(ksim::SystemMode::Unkind, ksim::SystemMode::Kind), \
                             SystemModeName)
