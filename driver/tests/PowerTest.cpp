// Sleep and wake-up: the driver maps system states to device states, asks for the device state
// before the system sleeps, and after a wake-up brings the chip back to what it was and has its
// transfers running again.
#include <gtest/gtest.h>

#include <thread>

#include "driver/kernel/Pool.h"
#include "driver/serport/SerialPortDriver.h"
#include "driver/sim/SerialSide.h"
#include "driver/tests/IoctlRequest.h"
#include "driver/tests/PowerFixture.h"

namespace {
using namespace std::chrono_literals;
using Strings = std::vector<std::string>;
using States = std::vector<DEVICE_POWER_STATE>;

constexpr UCHAR classOut = 0x21;
constexpr UCHAR setLineCoding = 0x20;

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

// A program's stop code cancels both chains and leaves the mark 5: a sleep after it is no
// power-down, and the next wake-up restores the chip and restarts the chains.
TEST_P(PowerTest, AfterThePortWasStoppedASleepIsNoWakeUpAndTheNextWakeUpRestarts) {
    Start();
    ASSERT_EQ(System(PowerSystemWorking).Status, STATUS_SUCCESS);
    ASSERT_TRUE(BothChainsRun());
    ReportedStates();
    ASSERT_EQ(SendIoctl(fdo, code::stop, {}, 0).status, STATUS_SUCCESS);
    Settle();
    ASSERT_TRUE(NoChainRuns());
    EXPECT_EQ(Recorded(), 5);
    EXPECT_EQ(ReportedStates(), States{DEVICE_POWER_STATE(5)});
    EXPECT_FALSE(extension->PortIsOpen);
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

// Reads until `count` bytes came or a read ends otherwise than with data.
std::vector<UCHAR> readFrom(serport::SerialPort& port, size_t count) {
    std::vector<UCHAR> bytes(count);
    size_t got = 0;
    while (got < count) {
        const serport::IoResult read = port.Read(bytes.data() + got, count - got, 5s);
        if (read.status != serport::IoStatus::Done) break;
        got += read.bytes;
    }
    bytes.resize(got);
    return bytes;
}

// What the far end of the line received, once `count` bytes are there (or 5 s have passed).
std::vector<UCHAR> lineReceived(sim::SerialSide& side, size_t count) {
    std::vector<UCHAR> bytes;
    for (int i = 0; i < 5000 && bytes.size() < count; ++i) {
        const auto taken = side.TakeReceived();
        bytes.insert(bytes.end(), taken.begin(), taken.end());
        if (bytes.size() < count) std::this_thread::sleep_for(1ms);
    }
    return bytes;
}

// The chip loses its line with its power; after the wake-up the serial-port driver finds the
// line as it set it, and data flow both ways as before. A chip whose EEPROM lacks the
// identification word is initialised again.
TEST_P(PowerTest, ASleepAndWakeUpLeavesTheLineAsItWasWithDataFlowingBeforeAndAfter) {
    struct Case {
        const char* name;
        sim::ChipProfile profile;
        UCHAR register2AfterWake;
    };
    serport::PortOptions options;
    options.line = {.baudRate = 19200, .dataBits = 7, .parity = serport::Parity::Even};
    options.flow = serport::FlowControl::Hardware;
    const sim::LineCoding coding{19200, 0, 2, 7};
    serial.reset();  // the serial-port driver takes the callbacks
    for (const Case& c : {Case{"type 2, configures itself", {}, 0x00},
                          Case{"type 0, initialised by the driver",
                               {.deviceClass = 2, .eepromCarriesId = false},
                               0x24}}) {
        SCOPED_TRACE(c.name);
        Start(c.profile);
        ASSERT_EQ(System(PowerSystemWorking).Status, STATUS_SUCCESS);
        {
            sim::SerialSide side(*bus, pdo);
            side.SetLines({.cts = true, .dsr = true});
            serport::SerialPortDriver driver;
            auto opened = driver.Open(port, options);
            ASSERT_NE(opened.port, nullptr) << opened.error;
            serport::SerialPort& serialPort = *opened.port;
            ASSERT_EQ(Chip([](sim::BridgeChip& chip) { return chip.Coding(); }), coding);
            side.Send({'a', 'b'});
            EXPECT_EQ(readFrom(serialPort, 2), (std::vector<UCHAR>{'a', 'b'}));
            const UCHAR one = '1';
            EXPECT_EQ(serialPort.Write(&one, 1, 5s).bytes, 1u);
            EXPECT_EQ(lineReceived(side, 1), std::vector<UCHAR>{'1'});

            EXPECT_EQ(System(PowerSystemSleeping3).Status, STATUS_SUCCESS);
            EXPECT_EQ(Chip([](sim::BridgeChip& chip) { return chip.Coding(); }),
                      (sim::LineCoding{9600, 0, 0, 8}));
            EXPECT_EQ(Chip([](sim::BridgeChip& chip) { return chip.Flow(); }),
                      sim::FlowControl::None);
            bus->FeedSerialInput(pdo, {'x'});  // the chip has no power: lost

            EXPECT_EQ(System(PowerSystemWorking).Status, STATUS_SUCCESS);
            serport::LineSettings line;
            ASSERT_TRUE(serialPort.QueryLine(line));
            EXPECT_EQ(line, options.line);
            Chip([&](sim::BridgeChip& chip) {
                EXPECT_EQ(chip.Flow(), sim::FlowControl::Hardware);
                EXPECT_TRUE(chip.Dtr());
                EXPECT_TRUE(chip.Rts());
                EXPECT_EQ(chip.registers[2], c.register2AfterWake);
            });
            EXPECT_TRUE(BothChainsRun());
            side.Send({'c'});
            EXPECT_EQ(readFrom(serialPort, 1), std::vector<UCHAR>{'c'});
            EXPECT_EQ(serialPort.Available(), 0u);  // nothing of the sleep came through
            const UCHAR two = '2';
            EXPECT_EQ(serialPort.Write(&two, 1, 5s).bytes, 1u);
            EXPECT_EQ(lineReceived(side, 1), std::vector<UCHAR>{'2'});
        }  // the port closes, then the serial-port driver leaves
        RemoveAndUnplug(pdo);
        pdo = nullptr;
    }
}
}  // namespace
