/*
 * Builds a fresh simulated system around DriverEntry for each test and gives the suites their
 * plug, start and removal steps. Plug attaches the driver, PlugAndStart builds on it, and
 * PullCable ends in RemoveAndUnplug in both modes. The test parameter picks the system mode before
 * the bus and the driver are created.
 */
#include "driver/tests/DriverFixture.h"

#include <algorithm>
#include <cstring>

#include "driver/kernel/PortsInstaller.h"
#include "driver/naming/PortNaming.h"

void DriverTest::SetUp() {
    KernelTest::SetUp();
    ksim::SetSystemMode(GetParam());
    // gDevObj is a global table that would otherwise carry device pointers over from an earlier
    // test.
    std::fill(std::begin(gDevObj), std::end(gDevObj), nullptr);
    ksim::EnablePortsInstaller(5);
    bus = std::make_unique<sim::UsbBus>();
    pnp = std::make_unique<sim::PnpManager>(DriverEntry);
    serial = std::make_unique<FakeSerialPort>();
}

void DriverTest::TearDown() {
    serial.reset();
    bus.reset();
    pnp.reset();
    KernelTest::TearDown();
}

PDEVICE_OBJECT DriverTest::Plug(const sim::ChipProfile& profile) {
    PDEVICE_OBJECT pdo = bus->Plug(profile);
    EXPECT_EQ(pnp->AddDevice(pdo), STATUS_SUCCESS);
    return pdo;
}

PDEVICE_OBJECT DriverTest::PlugAndStart(const sim::ChipProfile& profile) {
    PDEVICE_OBJECT pdo = Plug(profile);
    EXPECT_EQ(pnp->Start(pdo).Status, STATUS_SUCCESS);
    return pdo;
}

IO_STATUS_BLOCK DriverTest::RemoveAndUnplug(PDEVICE_OBJECT pdo) {
    const IO_STATUS_BLOCK status = pnp->Remove(pdo);
    bus->Unplug(pdo);
    return status;
}

IO_STATUS_BLOCK DriverTest::PullCable(PDEVICE_OBJECT pdo) {
    if (!Unkind()) return RemoveAndUnplug(pdo);
    bus->Pull(pdo);
    // The pull comes first so that the bus already fails requests when the surprise removal
    // arrives.
    pnp->SurpriseRemove(pdo);
    return RemoveAndUnplug(pdo);
}

std::vector<sim::SetupPacket> DriverTest::ControlRequests(PDEVICE_OBJECT pdo, UCHAR requestType,
                                                          UCHAR request) {
    std::vector<sim::SetupPacket> result;
    for (const auto& logged : bus->Log(pdo))
        if (logged.kind == sim::LoggedRequest::Kind::Control &&
            logged.setup.bmRequestType == requestType && logged.setup.bRequest == request)
            result.push_back(logged.setup);
    return result;
}

std::string SystemModeName(const ::testing::TestParamInfo<ksim::SystemMode>& info) {
    return info.param == ksim::SystemMode::Unkind ? "Unkind" : "Kind";
}

// GoogleTest finds this overload through the namespace of SystemMode; the index 0 only fills the
// struct, as SystemModeName reads the parameter alone.
void ksim::PrintTo(SystemMode mode, std::ostream* out) { *out << SystemModeName({mode, 0}); }
