// Device I/O control, serial codes and the port they address: line coding and control lines
// through the serial-port services, the modem status, the port number and the device node.
#include <gtest/gtest.h>

#include <cstring>

#include "driver/chip/ChipControl.h"
#include "driver/kernel/Interlocked.h"
#include "driver/kernel/Power.h"
#include "driver/naming/PortNaming.h"
#include "driver/tests/IoctlFixture.h"
#include "driver/tests/SteppedTime.h"

namespace {
using Bytes = std::vector<UCHAR>;
using Packets = std::vector<sim::SetupPacket>;

class IoctlSerialTest : public IoctlTest {
  protected:
    // The line as the serial-port driver left it: 9600 baud, 8 data bits, no parity, 1 stop bit.
    void SetLine() {
        UCHAR block[SERIAL_STATE_SIZE] = {};
        const ULONG rate = 9600;
        std::memcpy(block + SERIAL_STATE_BAUD_RATE, &rate, sizeof rate);
        block[SERIAL_STATE_DATA_BITS] = 8;
        ASSERT_TRUE(SetStateForSerport(block, SERIAL_CHANGE_LINE_CONTROL, port));
        ASSERT_TRUE(SetStateForSerport(block, SERIAL_CHANGE_BAUD_RATE, port));
        bus->ClearLog(pdo);
    }
    sim::LineCoding Coding() {
        return Chip([](sim::BridgeChip& chip) { return chip.Coding(); });
    }
    static Bytes Little(ULONG value) {
        return {UCHAR(value), UCHAR(value >> 8), UCHAR(value >> 16), UCHAR(value >> 24)};
    }
};
BRX2COM_TEST_IN_BOTH_MODES(IoctlSerialTest);

TEST_P(IoctlSerialTest, BaudRateAndLineControlChangeOnlyTheirPartOfTheStoredLine) {
    Start();
    SteppedTime time(*bus);  // a new rate waits 200 ms
    SetLine();
    IoctlReply reply = Ioctl(code::setBaudRate, Little(19200), 0);
    EXPECT_EQ(reply.status, STATUS_SUCCESS);
    EXPECT_EQ(Setups(), Packets{packet::lineCoding()});
    EXPECT_EQ(Coding(), (sim::LineCoding{19200, 0, 0, 8}));

    bus->ClearLog(pdo);
    reply = Ioctl(code::setLineControl, {0, 2, 7}, 0);
    EXPECT_EQ(reply.status, STATUS_SUCCESS);
    EXPECT_EQ(Setups(), Packets{packet::lineCoding()});
    EXPECT_EQ(Coding(), (sim::LineCoding{19200, 0, 2, 7}));
    EXPECT_EQ(extension->SerialState[SERIAL_STATE_PARITY], 2);
}

// The lines follow the codes; the device is recorded at D0 once, before the first of them acts.
TEST_P(IoctlSerialTest, ControlLineCodesSetTheLinesAndRecordTheDevicePowered) {
    struct Case {
        ULONG code;
        USHORT lines;
    };
    const Case cases[] = {
        {code::setDtr, 1}, {code::setRts, 3}, {code::clrDtr, 2}, {code::clrRts, 0}};
    Start();
    ASSERT_NE(extension->DevicePowerState, PowerDeviceD0);
    ksim::TakePowerStateReports();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        bus->ClearLog(pdo);
        const IoctlReply reply = Ioctl(c.code);
        EXPECT_EQ(reply.status, STATUS_SUCCESS);
        EXPECT_EQ(Setups(), Packets{packet::controlLines(c.lines)});
        EXPECT_EQ(Chip([](sim::BridgeChip& chip) { return chip.controlLineState; }), c.lines);
        EXPECT_EQ(extension->DevicePowerState, PowerDeviceD0);
    }
    const auto reports = ksim::TakePowerStateReports();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].state.DeviceState, PowerDeviceD0);
}

// The line codes act on the port the device is set to; one without a device is not an error.
TEST_P(IoctlSerialTest, LineCodesForAPortWithoutADeviceSucceedAndSendNothing) {
    Start();
    ASSERT_EQ(Ioctl(code::setPort, {UCHAR(port + 1)}, 0).status, STATUS_SUCCESS);
    for (const auto& [lineCode, input] :
         std::vector<std::pair<ULONG, Bytes>>{{code::setBaudRate, Little(19200)},
                                              {code::setLineControl, {0, 2, 7}},
                                              {code::setDtr, {}},
                                              {code::clrRts, {}}}) {
        SCOPED_TRACE(lineCode);
        EXPECT_EQ(Ioctl(lineCode, input, 0).status, STATUS_SUCCESS);
    }
    EXPECT_TRUE(bus->Log(pdo).empty());
}

TEST_P(IoctlSerialTest, PortNumberTakesTheInputByteAsSignedAndRefusesNegativeOnes) {
    struct Case {
        UCHAR input;
        NTSTATUS status;
        LONG portAfter;
    };
    const Case cases[] = {{5, STATUS_SUCCESS, 5},
                          {0x7F, STATUS_SUCCESS, 127},
                          {0xFF, STATUS_INVALID_PARAMETER, 127},
                          {0x80, STATUS_INVALID_PARAMETER, 127},
                          {0, STATUS_SUCCESS, 0}};
    Start();
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.input));
        const IoctlReply reply = Ioctl(code::setPort, {c.input}, 0);
        EXPECT_EQ(reply.status, c.status);
        EXPECT_EQ(reply.information, 0u);
        EXPECT_EQ(extension->PortNumber, c.portAfter);
        EXPECT_EQ(gDevObj[port], fdo);  // the port table is not changed
    }
}

// The modem status is the status word of the last status packet, as an unsigned 32-bit value.
TEST_P(IoctlSerialTest, ModemStatusIsTheLastStatusWordInFourBytes) {
    Start();
    ASSERT_EQ(Ioctl(code::start).status, STATUS_SUCCESS);
    bus->SendStatusPacket(pdo, 0x00B0);
    ASSERT_TRUE(bus->WaitUntilIdle());
    for (ULONG outLength : {4u, 16u}) {
        const IoctlReply reply = Ioctl(code::getModemStatus, outLength);
        EXPECT_EQ(reply.status, STATUS_SUCCESS);
        EXPECT_EQ(reply.output, (Bytes{0xB0, 0, 0, 0}));
    }
}

TEST_P(IoctlSerialTest, DevNodeIsReportedInFourBytes) {
    Start();
    ASSERT_NE(extension->DevNode, 0u);
    const IoctlReply reply = Ioctl(code::devNode, 4);
    EXPECT_EQ(reply.status, STATUS_SUCCESS);
    EXPECT_EQ(reply.output, Little(extension->DevNode));
}
}  // namespace
