// WriteForSerport: one chunk in flight, copied at the call, after the control traffic sent
// before it; a write that cannot start opens the gate again.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <thread>

#include "driver/chip/ChipControl.h"
#include "driver/device/DeviceExtension.h"
#include "driver/kernel/Interlocked.h"
#include "driver/kernel/Pool.h"
#include "driver/tests/ChipControlFixture.h"
#include "driver/tests/SteppedTime.h"

namespace {
using namespace std::chrono_literals;
using Kind = sim::LoggedRequest::Kind;
constexpr ULONGLONG ms = 10000;  // kernel clock ticks
constexpr ULONG requestTag = MakePoolTag('I', 'r', 'p', ' ');

class WriteTest : public ChipControlTest {
  protected:
    void Open() {
        Start();
        ASSERT_TRUE(COMOpenedForSerport(TRUE, port));
    }
    LONG Gate() { return InterlockedRead(&extension->WritesInFlight); }
    std::vector<sim::LoggedRequest> Writes() {
        std::vector<sim::LoggedRequest> writes;
        for (auto& logged : bus->Log(pdo))
            if (logged.kind == Kind::Transfer && logged.endpoint == sim::writeEndpoint)
                writes.push_back(logged);
        return writes;
    }
    // Real time: the limit is far beyond what a loaded machine needs.
    bool WaitForWorkerCall(size_t count) {
        const auto end = std::chrono::steady_clock::now() + 30s;
        while (serial->WriteOutQueueCalls().size() < count) {
            if (std::chrono::steady_clock::now() > end) return false;
            std::this_thread::sleep_for(1ms);
        }
        return true;
    }
    static sim::Fault HoldWrites(sim::FaultKind kind, std::chrono::milliseconds delay = {}) {
        return {.matches =
                    [](const sim::LoggedRequest& r) {
                        return r.kind == Kind::Transfer && r.endpoint == sim::writeEndpoint;
                    },
                .kind = kind,
                .delay = delay,
                .times = 1};
    }
    static sim::Fault HoldLineRequests(sim::FaultKind kind, std::chrono::milliseconds delay = {}) {
        return {.matches = [](const sim::LoggedRequest& r) { return r.setup.bRequest == 0x22; },
                .kind = kind,
                .delay = delay,
                .times = 1};
    }
};
BRX2COM_TEST_IN_BOTH_MODES(WriteTest);

// The caller's buffer is free at once; a second chunk is refused until the first has gone and
// the worker asked for the next.
TEST_P(WriteTest, AChunkIsCopiedAndTheOnlyOneInFlight) {
    Open();
    bus->AddFault(pdo, HoldWrites(sim::FaultKind::Delay, 100ms));
    UCHAR chunk[] = {'a', 'b', 'c'};
    ASSERT_TRUE(WriteForSerport(chunk, sizeof chunk, port));
    std::memset(chunk, 'z', sizeof chunk);
    EXPECT_FALSE(WriteForSerport(chunk, sizeof chunk, port));
    EXPECT_EQ(Gate(), 1);
    ASSERT_TRUE(WaitForWorkerCall(1));
    ASSERT_TRUE(bus->WaitUntilIdle());
    EXPECT_EQ(Gate(), 0);
    EXPECT_EQ(bus->SerialOutput(pdo), (std::vector<UCHAR>{'a', 'b', 'c'}));
    EXPECT_TRUE(WriteForSerport(chunk, sizeof chunk, port));
    ASSERT_TRUE(WaitForWorkerCall(2));
    EXPECT_EQ(Writes().size(), 2u);
}

// A DTR change sent without waiting goes out before the data that follow it: the write waits
// for it, up to 2 s. Above PASSIVE_LEVEL nothing may wait: the data go at once.
TEST_P(WriteTest, DataWaitForTheControlTrafficSentBeforeThem) {
    struct Case {
        const char* name;
        sim::FaultKind hold;
        KIRQL writeLevel;
        ULONGLONG atLeast, below;  // between the control request and the write, in ticks
    };
    const Case cases[] = {
        {"completes after 300 ms", sim::FaultKind::Delay, PASSIVE_LEVEL, 300 * ms, 1000 * ms},
        {"never completes", sim::FaultKind::NeverComplete, PASSIVE_LEVEL, 2000 * ms, 3000 * ms},
        {"write at dispatch level", sim::FaultKind::NeverComplete, DISPATCH_LEVEL, 0, 200 * ms},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Open();
        {
            SteppedTime time(*bus);
            bus->AddFault(pdo, HoldLineRequests(c.hold, 300ms));
            const ULONGLONG sent = KeQueryInterruptTime();
            AtIrql(DISPATCH_LEVEL, [&] { return USB2SER_SetDTRState(TRUE, port); });
            const size_t calls = serial->WriteOutQueueCalls().size();
            UCHAR chunk[] = {'d'};
            EXPECT_TRUE(AtIrql(c.writeLevel, [&] { return WriteForSerport(chunk, 1, port); }));
            ASSERT_TRUE(SteppedTime::Until(
                [&] { return serial->WriteOutQueueCalls().size() >= calls + 1; }));
            const auto writes = Writes();
            ASSERT_EQ(writes.size(), 1u);
            EXPECT_GE(writes[0].time - sent, c.atLeast);
            EXPECT_LT(writes[0].time - sent, c.below);
        }
        Remove();  // cancels the control request that never completes
    }
}

// A write that cannot be started is refused and leaves the gate open: the next one goes.
TEST_P(WriteTest, AWriteThatCannotStartIsRefusedAndTheNextOneGoes) {
    struct Case {
        const char* name;
        std::function<void()> prevent;
        std::function<void()> allow;
    };
    const std::vector<Case> cases = {
        {"no memory for the transfer block",
         [] {
             ksim::InjectPoolFailuresForTag(BRX2COM_POOL_TAG);
             ksim::InjectPoolFailures(0, 1);
         },
         [] { ksim::InjectPoolFailures(0, 0); }},
        {"no memory for its buffer",
         [] {
             ksim::InjectPoolFailuresForTag(BRX2COM_POOL_TAG);
             ksim::InjectPoolFailures(1, 1);
         },
         [] { ksim::InjectPoolFailures(0, 0); }},
        {"no memory for the request",
         [] {
             ksim::InjectPoolFailuresForTag(requestTag);
             ksim::InjectPoolFailures(0, 1);
         },
         [] { ksim::InjectPoolFailures(0, 0); }},
        {"the device stopped", [&] { ASSERT_EQ(pnp->Stop(pdo).Status, STATUS_SUCCESS); },
         [&] { ASSERT_EQ(pnp->Start(pdo).Status, STATUS_SUCCESS); }},
    };
    Open();
    SteppedTime time(*bus);  // the stop's waits and the EEPROM polls of the start after it
    size_t written = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        UCHAR chunk[] = {UCHAR('0' + written)};
        c.prevent();
        EXPECT_FALSE(WriteForSerport(chunk, 1, port));
        EXPECT_EQ(Gate(), 0);
        c.allow();
        EXPECT_TRUE(WriteForSerport(chunk, 1, port));
        ++written;
        ASSERT_TRUE(bus->WaitUntilIdle());
        ASSERT_TRUE(SteppedTime::Until([&] { return Gate() == 0; }));
        EXPECT_EQ(bus->SerialOutput(pdo).size(), written);
    }
}

// A write transfer that fails keeps the gate closed until the port is opened again.
TEST_P(WriteTest, AFailedTransferKeepsThePortFromWritingUntilItIsReopened) {
    Open();
    bus->AddFault(pdo, HoldWrites(sim::FaultKind::Fail));
    UCHAR chunk[] = {'f'};
    EXPECT_TRUE(WriteForSerport(chunk, 1, port));
    ASSERT_TRUE(bus->WaitUntilIdle());
    {
        // The stepped clock moves only once the worker has done all it would do about the failure.
        SteppedTime time(*bus);
        SteppedTime::Sleep(20ms);
    }
    EXPECT_EQ(Gate(), 1);
    EXPECT_FALSE(WriteForSerport(chunk, 1, port));
    EXPECT_TRUE(serial->WriteOutQueueCalls().empty());
    ASSERT_TRUE(COMOpenedForSerport(TRUE, port));
    EXPECT_EQ(Gate(), 0);
    EXPECT_TRUE(WriteForSerport(chunk, 1, port));
    ASSERT_TRUE(WaitForWorkerCall(1));
    EXPECT_EQ(bus->SerialOutput(pdo), std::vector<UCHAR>{'f'});
}
}  // namespace
