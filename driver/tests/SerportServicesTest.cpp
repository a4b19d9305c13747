// The thirteen services the serial-port driver calls: what each refuses, what each does to the
// chip, and the opening and closing of a port.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <thread>

#include "driver/chip/ChipControl.h"
#include "driver/kernel/Interlocked.h"
#include "driver/sim/SteppedClock.h"
#include "driver/tests/ChipControlFixture.h"
#include "driver/tests/SteppedTime.h"
#include "driver/transfer/Transfers.h"

namespace {
using namespace std::chrono_literals;
using ServicesTest = ChipControlTest;
BRX2COM_TEST_IN_BOTH_MODES(ServicesTest);
using Kind = sim::LoggedRequest::Kind;

struct Service {
    const char* name;
    std::function<BOOLEAN(LONG port)> call;
};

std::vector<Service> portServices() {
    static UCHAR block[SERIAL_STATE_SIZE];
    static UCHAR data[] = {'x'};
    return {
        {"GetStateForSerport", [](LONG p) { return GetStateForSerport(block, p); }},
        {"SetStateForSerport", [](LONG p) { return SetStateForSerport(block, 1, p); }},
        {"WriteForSerport", [](LONG p) { return WriteForSerport(data, sizeof data, p); }},
        {"SetControlLineForSerport", [](LONG p) { return SetControlLineForSerport(1, 1, p); }},
        {"GetIntStatusForSerport", [](LONG p) { return GetIntStatusForSerport(nullptr, p); }},
        {"SetBreakForSerport", [](LONG p) { return SetBreakForSerport(1, p); }},
        {"COMOpenedForSerport (open)", [](LONG p) { return COMOpenedForSerport(1, p); }},
        {"COMOpenedForSerport (close)", [](LONG p) { return COMOpenedForSerport(0, p); }},
        {"KickTxForSerport", [](LONG p) { return KickTxForSerport(p); }},
    };
}

std::vector<UCHAR> blockWithRate(ULONG rate) {
    std::vector<UCHAR> block(SERIAL_STATE_SIZE, 0);
    std::memcpy(block.data() + SERIAL_STATE_BAUD_RATE, &rate, sizeof rate);
    block[SERIAL_STATE_DATA_BITS] = 8;
    return block;
}

// Numbers outside the port table, a number no device serves, and the port of a cable that was
// pulled out: refused, and nothing reaches any chip.
TEST_P(ServicesTest, EveryServiceRefusesAPortWithoutADevice) {
    Start();
    PDEVICE_OBJECT other = PlugAndStart();  // port 6
    ASSERT_EQ(ExtensionOf(other)->PortNumber, 6);
    PullCable(other);
    bus->ClearLog(pdo);
    for (const auto& service : portServices())
        for (LONG number : {-1, 256, 4, 6, LONG(0x80000000)})
            EXPECT_FALSE(service.call(number)) << service.name << " for port " << number;
    ASSERT_TRUE(bus->WaitUntilIdle());
    EXPECT_TRUE(bus->Log(pdo).empty());
    // the driver-wide services take no port
    EXPECT_TRUE(ExtBaudrateForSerport("not a table"));
    EXPECT_TRUE(SetMSRShadowForSerport(nullptr));
}

// Services that must wait refuse above PASSIVE_LEVEL (COMOpenedForSerport reports done) and
// send nothing; each is refused without a block to read or write.
TEST_P(ServicesTest, BlockingServicesDoNothingAbovePassiveLevel) {
    Start();
    auto block = blockWithRate(19200);
    const std::vector<Service> raised = {
        {"GetStateForSerport", [&](LONG p) { return GetStateForSerport(block.data(), p); }},
        {"SetStateForSerport", [&](LONG p) { return SetStateForSerport(block.data(), 2, p); }},
        {"GetIntStatusForSerport", [](LONG p) { return GetIntStatusForSerport(nullptr, p); }},
        {"hardware flow control", [](LONG p) { return SetControlLineForSerport(3, 1, p); }},
        {"software flow control", [](LONG p) { return SetControlLineForSerport(4, 1, p); }},
    };
    for (const auto& service : raised)
        EXPECT_FALSE(AtIrql(DISPATCH_LEVEL, [&] { return service.call(port); })) << service.name;
    EXPECT_TRUE(AtIrql(DISPATCH_LEVEL, [&] { return COMOpenedForSerport(TRUE, port); }));
    EXPECT_FALSE(extension->PortIsOpen);
    EXPECT_FALSE(GetStateForSerport(nullptr, port));
    EXPECT_FALSE(SetStateForSerport(nullptr, 2, port));
    EXPECT_FALSE(WriteForSerport(nullptr, 1, port));
    ASSERT_TRUE(bus->WaitUntilIdle());
    EXPECT_TRUE(bus->Log(pdo).empty());
    EXPECT_EQ(extension->SerialState[SERIAL_STATE_BAUD_RATE], 0);
}

// The chip's coding fills the block's rate, stop bits, parity and data bits; the other bytes
// are those the serial-port driver stored. A chip that fails or answers short leaves it alone.
TEST_P(ServicesTest, GetStateReadsTheChipsLineCodingIntoTheStoredBlock) {
    Start();
    auto stored = blockWithRate(0);
    stored[30] = 0x5A;
    ASSERT_TRUE(SetStateForSerport(stored.data(), 0xFF, port));  // stores, resends the coding
    Chip([](sim::BridgeChip& chip) { chip.lineCoding = {0x00, 0x4B, 0x00, 0x00, 2, 1, 7}; });
    std::vector<UCHAR> block(SERIAL_STATE_SIZE, 0xEE);
    ASSERT_TRUE(GetStateForSerport(block.data(), port));
    auto expected = stored;
    const ULONG rate = 19200;
    std::memcpy(expected.data() + SERIAL_STATE_BAUD_RATE, &rate, sizeof rate);
    expected[SERIAL_STATE_STOP_BITS] = 2;
    expected[SERIAL_STATE_PARITY] = 1;
    expected[SERIAL_STATE_DATA_BITS] = 7;
    EXPECT_EQ(block, expected);
    EXPECT_EQ(std::vector<UCHAR>(extension->SerialState, extension->SerialState + 48), expected);

    const std::vector<sim::Fault> faults = {
        {.matches = [](const sim::LoggedRequest& r) { return r.setup.bRequest == 0x21; },
         .times = 1},
        {.matches = [](const sim::LoggedRequest& r) { return r.setup.bRequest == 0x21; },
         .kind = sim::FaultKind::Rewrite,
         .rewrite = [](std::vector<UCHAR>& answer) { answer.resize(3); },
         .times = 1},
    };
    for (const auto& fault : faults) {
        bus->AddFault(pdo, fault);
        std::vector<UCHAR> untouched(SERIAL_STATE_SIZE, 0xEE);
        EXPECT_FALSE(GetStateForSerport(untouched.data(), port));
        EXPECT_EQ(untouched, std::vector<UCHAR>(SERIAL_STATE_SIZE, 0xEE));
    }
}

TEST_P(ServicesTest, SetStateSendsTheChosenRateAndWritesItBack) {
    Start(typeZeroChip);
    auto block = blockWithRate(250000);
    SteppedTime time(*bus);  // the settling wait after a change of rate
    ASSERT_TRUE(SetStateForSerport(block.data(), 2, port));
    EXPECT_EQ(Chip([](sim::BridgeChip& chip) { return chip.Coding().rate; }), 268800u);
    EXPECT_EQ(block, blockWithRate(268800));
    auto stopped = blockWithRate(0);
    bus->ClearLog(pdo);
    EXPECT_TRUE(SetStateForSerport(stopped.data(), 2, port));
    EXPECT_TRUE(Setups().empty());
}

// Line 1 DTR, 2 RTS, 3 hardware and 4 software flow control (type 2 only); any other line
// does nothing, and all of them are done as far as the serial-port driver is told.
TEST_P(ServicesTest, ControlLinesBreakAndFlowControlReachTheChip) {
    struct Case {
        const char* name;
        sim::ChipProfile chip;
        std::function<BOOLEAN(LONG)> call;
        std::function<bool(sim::BridgeChip&)> applied;
    };
    const std::vector<Case> cases = {
        {"DTR", typeTwoChip, [](LONG p) { return SetControlLineForSerport(1, 1, p); },
         [](sim::BridgeChip& chip) { return chip.Dtr() && !chip.Rts(); }},
        {"RTS", typeTwoChip, [](LONG p) { return SetControlLineForSerport(2, 1, p); },
         [](sim::BridgeChip& chip) { return chip.Rts() && !chip.Dtr(); }},
        {"hardware flow", typeTwoChip, [](LONG p) { return SetControlLineForSerport(3, 1, p); },
         [](sim::BridgeChip& chip) { return chip.Flow() == sim::FlowControl::Hardware; }},
        {"software flow", typeTwoChip, [](LONG p) { return SetControlLineForSerport(4, 1, p); },
         [](sim::BridgeChip& chip) { return chip.Flow() == sim::FlowControl::Software; }},
        {"software flow, type 0", typeZeroChip,
         [](LONG p) { return SetControlLineForSerport(4, 1, p); },
         [](sim::BridgeChip& chip) { return chip.Flow() == sim::FlowControl::None; }},
        {"line 0", typeTwoChip, [](LONG p) { return SetControlLineForSerport(0, 1, p); },
         [](sim::BridgeChip& chip) { return chip.controlLineState == 0; }},
        {"line -1", typeTwoChip, [](LONG p) { return SetControlLineForSerport(-1, 1, p); },
         [](sim::BridgeChip& chip) { return chip.controlLineState == 0; }},
        {"break on", typeTwoChip, [](LONG p) { return SetBreakForSerport(1, p); },
         [](sim::BridgeChip& chip) { return chip.breakOn; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Start(c.chip);
        const size_t logged = bus->Log(pdo).size();
        EXPECT_TRUE(c.call(port));
        ASSERT_TRUE(WaitForControlIdle());
        EXPECT_TRUE(Chip(c.applied));
        if (std::string(c.name).starts_with("line") || std::string(c.name).ends_with("type 0")) {
            EXPECT_EQ(bus->Log(pdo).size(), logged);
        }
        Remove();
    }
}

// The extended table is driver-wide: a rate it lists goes to a type-2 chip as its code.
TEST_P(ServicesTest, TheExtendedTableSetByTextGivesItsCode) {
    Start();
    EXPECT_TRUE(ExtBaudrateForSerport("31250,-2147480000 250000,-2147482528"));
    auto block = blockWithRate(250000);
    SteppedTime time(*bus);
    ASSERT_TRUE(SetStateForSerport(block.data(), 2, port));
    EXPECT_EQ(Chip([](sim::BridgeChip& chip) { return chip.Coding().rate; }), 0x80000460u);
    EXPECT_EQ(block, blockWithRate(250000));
    EXPECT_TRUE(ExtBaudrateForSerport(""));  // any text: the table is emptied
    EXPECT_EQ(gExtBaudrateCnt, 0u);
}

TEST_P(ServicesTest, GetIntStatusReadsOneStatusPacketAndDropsIt) {
    Start();
    bus->SendStatusPacket(pdo, 0x31);
    EXPECT_TRUE(GetIntStatusForSerport(nullptr, port));
    const auto log = bus->Log(pdo);
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].endpoint, sim::statusEndpoint);
    EXPECT_EQ(log[0].data.size(), STATUS_TRANSFER_LENGTH);
    EXPECT_EQ(std::atomic_ref<USHORT>(extension->LastModemStatus).load(), 0);
    EXPECT_TRUE(serial->StatusCalls().empty());
}

// Opening: the registers are read, the chip's open sequence runs, the data pipes are reset
// (type 2), the write gate opens, the last modem status goes up, and the status and read
// transfers start after their pipes are reset.
TEST_P(ServicesTest, OpeningRunsItsStepsInOrder) {
    Start();
    Chip([](sim::BridgeChip& chip) {
        chip.registers = {0x01, 0x04, 0x00};
        chip.RaiseRegisterBitsAfterReads(1, sim::reg::openReady, 3);
    });
    std::atomic_ref<USHORT>(extension->LastModemStatus).store(0x0031);
    InterlockedExchange(&extension->WritesInFlight, 1);
    sim::SteppedClock clock(*bus, 10ms);
    ASSERT_TRUE(COMOpenedForSerport(TRUE, port));
    EXPECT_TRUE(extension->PortIsOpen);
    EXPECT_EQ(InterlockedRead(&extension->WritesInFlight), 0);
    std::vector<sim::LoggedRequest> log = bus->Log(pdo);
    std::vector<sim::SetupPacket> setups;
    std::vector<UCHAR> pipeResets;
    for (const auto& logged : log) {
        if (logged.kind == Kind::Control) setups.push_back(logged.setup);
        if (logged.kind == Kind::ResetPipe) pipeResets.push_back(logged.endpoint);
    }
    EXPECT_EQ(setups, (std::vector<sim::SetupPacket>{packet::readRegister(0),
                                                     packet::readRegister(1),
                                                     packet::readRegister(2),
                                                     packet::readRegister(1),
                                                     packet::readRegister(1),
                                                     packet::writeRegister(2, 0x40),
                                                     {0x40, 1, 0x0909, 0, 0},
                                                     {0x40, 1, 0x0808, 0, 0}}));
    EXPECT_EQ(pipeResets, (std::vector<UCHAR>{sim::statusEndpoint, sim::readEndpoint}));
    EXPECT_EQ(bus->PendingRequests(pdo, sim::statusEndpoint), 1u);
    EXPECT_EQ(bus->PendingRequests(pdo, sim::readEndpoint), 1u);
    const auto status = serial->StatusCalls();
    ASSERT_EQ(status.size(), 1u);
    EXPECT_EQ(status[0].statusWord, 0x0031);
    EXPECT_EQ(status[0].irql, PASSIVE_LEVEL);  // the opener's thread
}

// The modem status goes up at the opening only when there is one and capture mode is off.
TEST_P(ServicesTest, OpeningReportsTheModemStatusOnlyWhenThereIsOne) {
    struct Case {
        USHORT status;
        BOOLEAN capture;
        bool reported;
    };
    for (const Case c : {Case{0, FALSE, false}, Case{0x31, TRUE, false}, Case{0x31, FALSE, true}}) {
        Start();
        std::atomic_ref<USHORT>(extension->LastModemStatus).store(c.status);
        WriteBooleanRelease(&extension->CaptureMode, c.capture);
        const size_t before = serial->StatusCalls().size();
        ASSERT_TRUE(COMOpenedForSerport(TRUE, port));
        EXPECT_EQ(serial->StatusCalls().size(), before + (c.reported ? 1 : 0));
        Remove();
    }
}

// Closing runs the close sequence and leaves both transfers running; what they bring is
// dropped. Opening again starts no second transfer and resets no pipe under a running one.
TEST_P(ServicesTest, ClosingKeepsTheTransfersAndReopeningStartsNoSecondOnes) {
    Start();
    ASSERT_TRUE(COMOpenedForSerport(TRUE, port));
    Chip([](sim::BridgeChip& chip) { chip.registers = {0x01, 0x04, 0x00}; });
    bus->ClearLog(pdo);
    sim::SteppedClock clock(*bus, 10ms);
    ASSERT_TRUE(COMOpenedForSerport(FALSE, port));
    EXPECT_FALSE(extension->PortIsOpen);
    const auto closing = Setups();
    ASSERT_GE(closing.size(), 2u);
    EXPECT_EQ(closing[0], packet::readRegister(1));
    EXPECT_EQ(closing[1], packet::controlLines(0));  // DTR off: the close sequence
    bus->FeedSerialInput(pdo, {'x'});
    bus->SendStatusPacket(pdo, 0x31);
    ASSERT_TRUE(bus->WaitUntilIdle());
    EXPECT_TRUE(serial->ReadCalls().empty());
    EXPECT_TRUE(serial->StatusCalls().empty());
    EXPECT_EQ(bus->PendingRequests(pdo, sim::statusEndpoint), 1u);
    EXPECT_EQ(bus->PendingRequests(pdo, sim::readEndpoint), 1u);

    bus->ClearLog(pdo);
    ASSERT_TRUE(COMOpenedForSerport(TRUE, port));
    for (const auto& logged : bus->Log(pdo)) EXPECT_NE(logged.kind, Kind::ResetPipe);
    EXPECT_EQ(bus->PendingRequests(pdo, sim::statusEndpoint), 1u);
    EXPECT_EQ(bus->PendingRequests(pdo, sim::readEndpoint), 1u);
    bus->FeedSerialInput(pdo, {'y'});
    ASSERT_TRUE(bus->WaitUntilIdle());
    ASSERT_EQ(serial->ReadCalls().size(), 1u);
    EXPECT_EQ(serial->ReadCalls()[0].data, std::vector<UCHAR>{'y'});
}

// Status and received data come up from completion routines at DISPATCH_LEVEL, requests for
// data from the worker at PASSIVE_LEVEL (priority 17), the removal at PASSIVE_LEVEL, once.
TEST_P(ServicesTest, CallbacksArriveAtTheirLevels) {
    Start();
    ASSERT_TRUE(COMOpenedForSerport(TRUE, port));
    bus->SendStatusPacket(pdo, 0x31);
    bus->FeedSerialInput(pdo, {'r'});
    ASSERT_TRUE(KickTxForSerport(port));
    ASSERT_TRUE(bus->WaitUntilIdle());
    // Real time, with a limit far beyond what a loaded machine needs.
    const auto end = std::chrono::steady_clock::now() + 30s;
    while (serial->WriteOutQueueCalls().empty() && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(1ms);
    Remove();
    ASSERT_EQ(serial->StatusCalls().size(), 1u);
    EXPECT_EQ(serial->StatusCalls()[0].irql, DISPATCH_LEVEL);
    ASSERT_EQ(serial->ReadCalls().size(), 1u);
    EXPECT_EQ(serial->ReadCalls()[0].irql, DISPATCH_LEVEL);
    ASSERT_EQ(serial->WriteOutQueueContexts().size(), 1u);
    EXPECT_EQ(serial->WriteOutQueueContexts()[0].irql, PASSIVE_LEVEL);
    EXPECT_EQ(serial->WriteOutQueueContexts()[0].priority, 17);
    EXPECT_EQ(serial->CableRemoveCalls(), std::vector<LONG>{5});
    EXPECT_EQ(serial->CableRemoveLevels(), std::vector<KIRQL>{PASSIVE_LEVEL});
}
}  // namespace
