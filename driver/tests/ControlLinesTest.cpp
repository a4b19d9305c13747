/*
 * Checks how line and break changes reach the chip as control requests, and which of them the
 * caller waits for. Both line setters share ControlLineState in the device extension, so each
 * request carries DTR and RTS together. Delayed bus requests separate synchronous from
 * asynchronous calls, and injected pool failures show what remains when an asynchronous request
 * cannot be built.
 */
#include <gtest/gtest.h>

#include <functional>

#include "driver/chip/ChipControl.h"
#include "driver/device/DeviceExtension.h"
#include "driver/kernel/Pool.h"
#include "driver/tests/ChipControlFixture.h"

namespace {
using namespace std::chrono_literals;
using ControlLinesTest = ChipControlTest;
BRX2COM_TEST_IN_BOTH_MODES(ControlLinesTest);

TEST_P(ControlLinesTest, DtrAndRtsSendTheWholeLineStateEachTime) {
    Start();
    struct Step {
        BOOLEAN (*set)(BOOLEAN, LONG);
        BOOLEAN on;
        USHORT lines;
    };
    // DTR is bit 0 and RTS bit 1, so the running state goes 1, 3, 2, 2, 0, 2. The repeated DTR off
    // must still send a request, since the expected list gets one packet per step.
    const Step steps[] = {{USB2SER_SetDTRState, TRUE, 1},  {USB2SER_SetRTSState, TRUE, 3},
                          {USB2SER_SetDTRState, FALSE, 2}, {USB2SER_SetDTRState, FALSE, 2},
                          {USB2SER_SetRTSState, FALSE, 0}, {USB2SER_SetRTSState, TRUE, 2}};
    std::vector<sim::SetupPacket> expected;
    for (const auto& step : steps) {
        EXPECT_TRUE(step.set(step.on, port));
        EXPECT_EQ(extension->ControlLineState, step.lines);
        EXPECT_EQ(Chip([](sim::BridgeChip& chip) { return chip.controlLineState; }), step.lines);
        expected.push_back(packet::controlLines(step.lines));
    }
    EXPECT_EQ(Setups(), expected);
}

// Every request is held back by the bus for a while: a synchronous one has reached the chip
// when the call returns, an asynchronous one not yet, and it is counted as outstanding control
// traffic until it completes.
TEST_P(ControlLinesTest, LinesWaitAtPassiveLevelAndBreakAndRaisedLevelsDoNot) {
    Start();
    struct Case {
        const char* name;
        KIRQL irql;
        std::function<BOOLEAN()> call;
        std::function<bool(sim::BridgeChip&)> applied;
        bool waits;
    };
    // The cases build on each other on one started device: DTR off expects RTS still on from the
    // case before. Each predicate must be untrue before its call, or the check made during the
    // delay would prove nothing.
    const std::vector<Case> cases = {
        {"DTR on at passive", PASSIVE_LEVEL, [&] { return USB2SER_SetDTRState(TRUE, port); },
         [](sim::BridgeChip& chip) { return chip.Dtr(); }, true},
        {"RTS on at passive", PASSIVE_LEVEL, [&] { return USB2SER_SetRTSState(TRUE, port); },
         [](sim::BridgeChip& chip) { return chip.Rts(); }, true},
        {"DTR off at dispatch", DISPATCH_LEVEL, [&] { return USB2SER_SetDTRState(FALSE, port); },
         [](sim::BridgeChip& chip) { return !chip.Dtr() && chip.Rts(); }, false},
        {"RTS off at dispatch", DISPATCH_LEVEL, [&] { return USB2SER_SetRTSState(FALSE, port); },
         [](sim::BridgeChip& chip) { return !chip.Rts(); }, false},
        {"break on at passive", PASSIVE_LEVEL, [&] { return USB2SER_SetBreakState(TRUE, port); },
         [](sim::BridgeChip& chip) { return chip.breakOn; }, false},
        {"break off at dispatch", DISPATCH_LEVEL,
         [&] { return USB2SER_SetBreakState(FALSE, port); },
         [](sim::BridgeChip& chip) { return !chip.breakOn; }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The fault matches once, so each case has its own delay and the next one needs a fresh
        // fault.
        bus->AddFault(pdo, {.matches = [](const sim::LoggedRequest&) { return true; },
                            .kind = sim::FaultKind::Delay,
                            .delay = 150ms,
                            .times = 1});
        EXPECT_TRUE(AtIrql(c.irql, c.call));
        EXPECT_EQ(Chip(c.applied), c.waits);
        EXPECT_EQ(KeReadStateEvent(&extension->CtrlIdleEvent), c.waits ? 1 : 0);
        // Waiting here keeps a delayed request from running into the next case, where it would
        // change the state and the event being checked.
        ASSERT_TRUE(WaitForControlIdle());
        EXPECT_TRUE(Chip(c.applied));
        EXPECT_EQ(KeReadStateEvent(&extension->CtrlIdleEvent), 1);
    }
    const auto setups = Setups();
    ASSERT_EQ(setups.size(), 6u);
    // DTR off leaves 2 and RTS off then leaves 0, so the fourth packet has both lines clear.
    EXPECT_EQ(setups[3], packet::controlLines(0));
    EXPECT_EQ(setups[4], (sim::SetupPacket{0x21, 0x23, 0xFFFF, 0, 0}));
    EXPECT_EQ(setups[5], (sim::SetupPacket{0x21, 0x23, 0, 0, 0}));
}
// Without memory for its URB or its context an asynchronous request is dropped, and nothing of
// it is left behind (the fixture's clean check).
TEST_P(ControlLinesTest, AnAsynchronousRequestWithoutMemoryIsDroppedWithoutLeaking) {
    Start();
    const std::vector<std::function<BOOLEAN()>> calls = {
        [&] { return AtIrql(DISPATCH_LEVEL, [&] { return USB2SER_SetRTSState(TRUE, port); }); },
        [&] { return USB2SER_SetBreakState(TRUE, port); },
    };
    for (const auto& call : calls) {
        for (ULONG skip : {0u, 1u}) {  // the URB, then the control context
            ksim::InjectPoolFailuresForTag(BRX2COM_POOL_TAG);
            ksim::InjectPoolFailures(skip, 1);
            // The call returns TRUE even though the request is lost, so the result says nothing
            // about delivery.
            EXPECT_TRUE(call());
            // Zero left proves that the injected failure was hit, so the call really lost the
            // intended allocation.
            EXPECT_EQ(ksim::PoolFailuresLeft(), 0u);
            ksim::InjectPoolFailures(0, 0);
        }
    }
    ASSERT_TRUE(WaitForControlIdle());
    EXPECT_FALSE(Chip([](sim::BridgeChip& chip) { return chip.Rts() || chip.breakOn; }));
    EXPECT_EQ(extension->ControlLineState, 2);  // what the chip is meant to have next time
}
}  // namespace
