// Sleep and wake-up: the driver maps system states to device states, asks for the device state
// before the system sleeps, and after a wake-up brings the chip back to what it was and has its
// transfers running again.
#include <gtest/gtest.h>

#include <cstring>

#include "driver/kernel/Pool.h"
#include "driver/tests/PowerFixture.h"

namespace {
using Strings = std::vector<std::string>;
using States = std::vector<DEVICE_POWER_STATE>;

constexpr UCHAR classOut = 0x21;
constexpr UCHAR setLineCoding = 0x20;
constexpr UCHAR getLineCoding = 0x21;

BRX2COM_TEST_IN_BOTH_MODES(PowerTest);

TEST_P(PowerTest, GoingToSleepAsksForD3AndHasItBeforeTheSystemRequestGoesDown) {
    Start();
    for (SYSTEM_POWER_STATE sleeping :
         {PowerSystemSleeping1, PowerSystemSleeping2, PowerSystemSleeping3, PowerSystemHibernate,
          PowerSystemShutdown}) {
        SCOPED_TRACE(sleeping);
        ASSERT_EQ(System(PowerSystemWorking).Status, STATUS_SUCCESS);
        PowerRequestsAtTheBus();
        ReportedStates();
        EXPECT_EQ(System(sleeping).Status, STATUS_SUCCESS);
        const std::string system = "S" + std::to_string(sleeping - 1);
        EXPECT_EQ(PowerRequestsAtTheBus(), (Strings{"D3", system}));
        EXPECT_EQ(ReportedStates(), States{PowerDeviceD3});
        EXPECT_EQ(Recorded(), PowerDeviceD3);
        EXPECT_FALSE(ChipPowered());
    }
    // Already at D3: a deeper sleep needs no device request.
    EXPECT_EQ(System(PowerSystemHibernate).Status, STATUS_SUCCESS);
    EXPECT_EQ(PowerRequestsAtTheBus(), Strings{"S4"});
    EXPECT_TRUE(ReportedStates().empty());
}

// After the start the device is recorded at D3 and nothing reads from the chip: the first
// working state is a wake-up.
TEST_P(PowerTest, WakingFromD3AsksForD0AfterTheSystemRequestRestoresTheLineAndStartsBothChains) {
    Start();
    ASSERT_TRUE(NoChainRuns());
    bus->ClearLog(pdo);
    EXPECT_EQ(System(PowerSystemWorking).Status, STATUS_SUCCESS);
    EXPECT_EQ(PowerRequestsAtTheBus(), (Strings{"S0", "D0"}));
    EXPECT_EQ(ReportedStates(), States{PowerDeviceD0});
    EXPECT_EQ(Recorded(), PowerDeviceD0);
    EXPECT_EQ(ControlRequests(pdo, classOut, setLineCoding).size(), 1u);
    EXPECT_TRUE(BothChainsRun());
    EXPECT_EQ(InterlockedRead(&extension->IoCount), 3);  // the hold and one per transfer

    bus->ClearLog(pdo);
    EXPECT_EQ(System(PowerSystemWorking).Status, STATUS_SUCCESS);  // already D0: passed down
    EXPECT_EQ(PowerRequestsAtTheBus(), Strings{"S0"});
    EXPECT_TRUE(ReportedStates().empty());
    EXPECT_TRUE(bus->Log(pdo).empty());
    EXPECT_TRUE(BothChainsRun());
}

// Powering down is recorded before the request goes down, powering up once it has come back.
TEST_P(PowerTest, DeviceRequestsRecordTheirStateAndOneForTheRecordedStateIsOnlyPassedDown) {
    struct Step {
        DEVICE_POWER_STATE request;
        States reported;
    };
    Start();
    bus->ClearLog(pdo);
    for (const Step& step :
         {Step{PowerDeviceD3, {}}, Step{PowerDeviceD0, {PowerDeviceD0}}, Step{PowerDeviceD0, {}},
          Step{PowerDeviceD2, {PowerDeviceD2}}, Step{PowerDeviceD3, {PowerDeviceD3}},
          Step{PowerDeviceD1, {PowerDeviceD1}}}) {
        SCOPED_TRACE(step.request);
        EXPECT_EQ(Device(step.request).Status, STATUS_SUCCESS);
        EXPECT_EQ(PowerRequestsAtTheBus(), Strings{"D" + std::to_string(step.request - 1)});
        EXPECT_EQ(ReportedStates(), step.reported);
        EXPECT_EQ(Recorded(), step.request);
    }
    EXPECT_TRUE(bus->Log(pdo).empty());  // a device request alone restores nothing
    EXPECT_TRUE(NoChainRuns());
}

TEST_P(PowerTest, AFailedDevicePowerDownFailsTheSystemRequestWithItsStatus) {
    Start();
    ASSERT_EQ(System(PowerSystemWorking).Status, STATUS_SUCCESS);
    PowerRequestsAtTheBus();
    bus->FailNextSetPower(pdo, DevicePowerState, STATUS_IO_DEVICE_ERROR);
    const IO_STATUS_BLOCK result = System(PowerSystemSleeping3);
    EXPECT_EQ(result.Status, STATUS_IO_DEVICE_ERROR);
    EXPECT_EQ(result.Information, 0u);
    EXPECT_EQ(PowerRequestsAtTheBus(), Strings{"D3"});  // the system request went no further
    EXPECT_TRUE(ChipPowered());
    EXPECT_TRUE(BothChainsRun());
}

TEST_P(PowerTest, AFailedSystemPowerUpSkipsTheRestore) {
    Start();
    bus->ClearLog(pdo);
    bus->FailNextSetPower(pdo, SystemPowerState, STATUS_IO_DEVICE_ERROR);
    EXPECT_EQ(System(PowerSystemWorking).Status, STATUS_IO_DEVICE_ERROR);
    EXPECT_EQ(PowerRequestsAtTheBus(), Strings{"S0"});
    EXPECT_EQ(Recorded(), PowerDeviceD3);
    EXPECT_TRUE(bus->Log(pdo).empty());
    EXPECT_TRUE(NoChainRuns());
}

TEST_P(PowerTest, WithoutMemoryForTheRestoreAWakeUpCompletesAndTheNextOneRestores) {
    Start();
    ksim::InjectPoolFailuresForTag(ksim::workItemPoolTag);
    ksim::InjectPoolFailures(0, 1);
    EXPECT_EQ(System(PowerSystemWorking).Status, STATUS_SUCCESS);
    EXPECT_EQ(PowerRequestsAtTheBus(), Strings{"S0"});
    EXPECT_EQ(Recorded(), PowerDeviceD3);
    EXPECT_TRUE(NoChainRuns());
    EXPECT_EQ(System(PowerSystemWorking).Status, STATUS_SUCCESS);
    EXPECT_EQ(PowerRequestsAtTheBus(), (Strings{"S0", "D0"}));
    EXPECT_TRUE(BothChainsRun());
}

// The device I/O control interface's stop code cancels both chains and leaves the mark 5.
TEST_P(PowerTest, AfterThePortWasStoppedASleepIsNoWakeUpAndTheNextWakeUpRestarts) {
    Start();
    ASSERT_EQ(System(PowerSystemWorking).Status, STATUS_SUCCESS);
    CancelTheIrp(extension, PIPE_KIND_STATUS);
    CancelTheIrp(extension, PIPE_KIND_READ);
    ASSERT_TRUE(bus->WaitUntilIdle());
    SetPowerState(extension, 5);
    ASSERT_TRUE(NoChainRuns());
    PowerRequestsAtTheBus();
    bus->ClearLog(pdo);

    EXPECT_EQ(System(PowerSystemSleeping3).Status, STATUS_SUCCESS);
    EXPECT_EQ(PowerRequestsAtTheBus(), Strings{"S3"});
    EXPECT_TRUE(bus->Log(pdo).empty());
    EXPECT_EQ(Recorded(), 5);

    EXPECT_EQ(System(PowerSystemWorking).Status, STATUS_SUCCESS);
    EXPECT_EQ(PowerRequestsAtTheBus(), (Strings{"S0", "D0"}));
    EXPECT_EQ(Recorded(), PowerDeviceD0);
    EXPECT_EQ(ControlRequests(pdo, classOut, setLineCoding).size(), 1u);
    EXPECT_TRUE(BothChainsRun());
}

// The serial-port driver's view of the line: the chip's own line coding, read back.
sim::LineCoding readBackLineCoding(PDEVICE_OBJECT fdo) {
    UCHAR bytes[7] = {};
    EXPECT_EQ(USB2SER_ClassRequest(fdo, TRUE, getLineCoding, 0, bytes, sizeof bytes, nullptr),
              STATUS_SUCCESS);
    ULONG rate;
    std::memcpy(&rate, bytes, sizeof rate);
    return {rate, bytes[4], bytes[5], bytes[6]};
}

void setLine(PDEVICE_OBJECT fdo, LONG port, ULONG rate) {
    UCHAR block[SERIAL_STATE_SIZE] = {};
    std::memcpy(block + SERIAL_STATE_BAUD_RATE, &rate, sizeof rate);
    block[SERIAL_STATE_DATA_BITS] = 7;
    block[SERIAL_STATE_PARITY] = 2;
    block[SERIAL_STATE_STOP_BITS] = 0;
    USB2SER_ApplyLineCoding(fdo, block, SERIAL_CHANGE_BAUD_RATE);
    USB2SER_ApplyLineCoding(fdo, block, SERIAL_CHANGE_LINE_CONTROL);
    USB2SER_SetDTRState(TRUE, port);
    USB2SER_SetRTSState(TRUE, port);
    USB2SER_SetDCRState(TRUE, port);
}

// A chunk from the serial-port driver, sent as its write service does.
void writeChunk(PDEVICE_OBJECT fdo, const std::vector<UCHAR>& bytes) {
    InterlockedIncrement(&USB2SER_Extension(fdo)->WritesInFlight);
    USB2SER_AsyncTransfer(fdo, PIPE_KIND_WRITE, bytes.data(), ULONG(bytes.size()));
}

// The chip loses its line with its power; after the wake-up it has it back, and data flow both
// ways as before. A chip whose EEPROM lacks the identification word is initialised again.
TEST_P(PowerTest, ASleepAndWakeUpLeavesTheLineAsItWasWithDataFlowingBeforeAndAfter) {
    struct Case {
        const char* name;
        sim::ChipProfile profile;
        UCHAR register2AfterWake;
    };
    for (const Case& c : {Case{"type 2, configures itself", {}, 0x00},
                          Case{"type 0, initialised by the driver",
                               {.deviceClass = 2, .eepromCarriesId = false},
                               0x24}}) {
        SCOPED_TRACE(c.name);
        Start(c.profile);
        ASSERT_EQ(System(PowerSystemWorking).Status, STATUS_SUCCESS);
        WriteBooleanRelease(&extension->PortIsOpen, TRUE);
        setLine(fdo, port, 19200);
        const sim::LineCoding line{19200, 0, 2, 7};
        bus->FeedSerialInput(pdo, {'a', 'b'});
        writeChunk(fdo, {'1'});
        Settle();
        ASSERT_EQ(Chip([](sim::BridgeChip& chip) { return chip.Coding(); }), line);

        EXPECT_EQ(System(PowerSystemSleeping3).Status, STATUS_SUCCESS);
        EXPECT_EQ(Chip([](sim::BridgeChip& chip) { return chip.Coding(); }),
                  (sim::LineCoding{9600, 0, 0, 8}));
        EXPECT_EQ(Chip([](sim::BridgeChip& chip) { return chip.Flow(); }), sim::FlowControl::None);
        bus->FeedSerialInput(pdo, {'x'});  // the chip has no power: lost

        EXPECT_EQ(System(PowerSystemWorking).Status, STATUS_SUCCESS);
        EXPECT_EQ(readBackLineCoding(fdo), line);
        Chip([&](sim::BridgeChip& chip) {
            EXPECT_EQ(chip.Flow(), sim::FlowControl::Hardware);
            EXPECT_TRUE(chip.Dtr());
            EXPECT_TRUE(chip.Rts());
            EXPECT_EQ(chip.registers[2], c.register2AfterWake);
        });
        EXPECT_TRUE(BothChainsRun());
        bus->FeedSerialInput(pdo, {'c'});
        writeChunk(fdo, {'2'});
        Settle();

        const auto reads = serial->ReadCalls();
        ASSERT_EQ(reads.size(), 2u);
        EXPECT_EQ(reads[0].data, (std::vector<UCHAR>{'a', 'b'}));
        EXPECT_EQ(reads[1].data, std::vector<UCHAR>{'c'});
        EXPECT_EQ(bus->SerialOutput(pdo), (std::vector<UCHAR>{'1', '2'}));
        EXPECT_EQ(InterlockedRead(&extension->WritesInFlight), 0);
        RemoveAndUnplug(pdo);
        pdo = nullptr;
        serial.reset();  // a new one for the next chip, registered after the old one has left
        serial = std::make_unique<FakeSerialPort>();
    }
}
}  // namespace
