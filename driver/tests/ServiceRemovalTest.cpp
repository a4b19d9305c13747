// Removal against the serial-port services and the asynchronous control requests they send:
// a service inside its device holds the removal off until it leaves; removal cancels control
// requests the bus never completes, and a request completing while it is cancelled is freed
// once. Run under ThreadSanitizer too.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>

#include "driver/chip/ChipControl.h"
#include "driver/kernel/Clock.h"
#include "driver/kernel/Interlocked.h"
#include "driver/kernel/Irql.h"
#include "driver/naming/PortNaming.h"
#include "driver/tests/ChipControlFixture.h"
#include "driver/tests/SteppedTime.h"
#include "driver/transfer/Transfers.h"

namespace {
using namespace std::chrono_literals;
using Kind = sim::LoggedRequest::Kind;
using ServiceRemovalTest = ChipControlTest;
BRX2COM_TEST_IN_BOTH_MODES(ServiceRemovalTest);

using Match = std::function<bool(const sim::LoggedRequest&)>;

Match controlRequest(UCHAR requestType, UCHAR request, std::optional<USHORT> value = {}) {
    return [=](const sim::LoggedRequest& r) {
        return r.kind == Kind::Control && r.setup.bmRequestType == requestType &&
               r.setup.bRequest == request && (!value || r.setup.wValue == *value);
    };
}

// The request a service waits for stays with the bus until its 5 s time limit cancels it; the
// removal that comes meanwhile may return only after the service has left its device.
TEST_P(ServiceRemovalTest, RemovalWaitsForAServiceInsideItsDevice) {
    struct Case {
        const char* name;
        Match held;
        std::function<void(LONG port)> call;
    };
    static UCHAR block[SERIAL_STATE_SIZE];
    const std::vector<Case> cases = {
        {"GetStateForSerport", controlRequest(0xA1, 0x21),
         [](LONG p) { GetStateForSerport(block, p); }},
        {"SetStateForSerport", controlRequest(0x21, 0x20),
         [](LONG p) { SetStateForSerport(block, 1, p); }},
        {"COMOpenedForSerport", controlRequest(0xC0, 0x01, 0x80),
         [](LONG p) { COMOpenedForSerport(TRUE, p); }},
        {"SetControlLineForSerport (flow)", controlRequest(0xC0, 0x01, 0x80),
         [](LONG p) { SetControlLineForSerport(3, 1, p); }},
        {"SetControlLineForSerport (DTR)", controlRequest(0x21, 0x22),
         [](LONG p) { SetControlLineForSerport(1, 1, p); }},
        {"GetIntStatusForSerport",
         [](const sim::LoggedRequest& r) { return r.endpoint == sim::statusEndpoint; },
         [](LONG p) { GetIntStatusForSerport(nullptr, p); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Start();
        bus->AddFault(pdo, {.matches = c.held, .kind = sim::FaultKind::NeverComplete, .times = 1});
        {
            // The service's time limit cannot pass before the removal has begun: the stepped
            // clock stands still while this thread runs.
            SteppedTime time(*bus);
            std::atomic<bool> served{false}, removed{false};
            std::thread service([&] {
                c.call(port);
                served = true;
            });
            EXPECT_TRUE(bus->WaitForPending(pdo, 0, 1));
            std::thread removal([&] {
                pnp->Remove(pdo);
                bool released = false;  // the held request ended before the removal did
                for (const auto& logged : bus->Log(pdo)) released |= c.held(logged);
                EXPECT_TRUE(released);
                removed = true;
            });
            // Real time, with a limit far beyond what a loaded machine needs.
            const auto end = std::chrono::steady_clock::now() + 30s;
            while (InterlockedReadPointer(&gDevObj[port]) != nullptr &&
                   std::chrono::steady_clock::now() < end)
                std::this_thread::sleep_for(1ms);
            EXPECT_EQ(InterlockedReadPointer(&gDevObj[port]), nullptr) << "the removal never began";
            EXPECT_TRUE(SteppedTime::Until([&] { return served && removed; }));
            service.join();
            removal.join();
        }
        bus->Unplug(pdo);
        pdo = nullptr;
    }
}

// Requests sent without waiting that the bus never completes: removal cancels them and ends.
TEST_P(ServiceRemovalTest, RemovalCancelsControlRequestsTheBusNeverCompletes) {
    struct Case {
        const char* name;
        Match held;
        std::function<void(LONG port)> send;
    };
    const std::vector<Case> cases = {
        {"DTR at dispatch level", controlRequest(0x21, 0x22),
         [](LONG p) {
             KIRQL old;
             KeRaiseIrql(DISPATCH_LEVEL, &old);
             USB2SER_SetDTRState(TRUE, p);
             KeLowerIrql(old);
         }},
        {"break", controlRequest(0x21, 0x23), [](LONG p) { SetBreakForSerport(1, p); }},
        {"hardware flow control", controlRequest(0x40, 0x01, 0),
         [](LONG p) { SetControlLineForSerport(3, 1, p); }},
        {"software flow control", controlRequest(0x40, 0x01, 0),
         [](LONG p) { SetControlLineForSerport(4, 1, p); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Start();
        bus->AddFault(pdo, {.matches = c.held, .kind = sim::FaultKind::NeverComplete});
        c.send(port);
        EXPECT_EQ(InterlockedRead(&extension->CtrlIoCount), 1);
        std::atomic<bool> removed{false};
        std::thread removal([&] {
            pnp->Remove(pdo);
            removed = true;
        });
        // Real time: the limit is far beyond what a loaded machine needs.
        const auto end = std::chrono::steady_clock::now() + 30s;
        while (!removed && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(1ms);
        ASSERT_TRUE(removed.load()) << "the removal hangs";
        removal.join();
        const auto log = bus->Log(pdo);
        ASSERT_FALSE(log.empty());
        EXPECT_EQ(log.back().status, STATUS_CANCELLED);
        bus->Unplug(pdo);
        pdo = nullptr;
    }
}

// A write waiting for the control traffic to end (up to 2 s) is let go by the removal's
// cancellation, and refused since its device is going.
TEST_P(ServiceRemovalTest, AWriteWaitingForControlTrafficEndsWhenRemovalBegins) {
    Start();
    ASSERT_TRUE(COMOpenedForSerport(TRUE, port));
    bus->AddFault(pdo,
                  {.matches = controlRequest(0x21, 0x23), .kind = sim::FaultKind::NeverComplete});
    SetBreakForSerport(1, port);
    SteppedTime time(*bus);
    std::atomic<int> written{-1};
    std::thread writer([&] {
        UCHAR data[] = {'w'};
        written = WriteForSerport(data, 1, port);
    });
    // The writer's wait is the only one with a time limit; while this thread runs, the stepped
    // clock stands still and that limit cannot pass.
    const auto end = std::chrono::steady_clock::now() + 30s;
    while (!ksim::NextWaitDeadline() && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(1ms);
    EXPECT_TRUE(ksim::NextWaitDeadline()) << "the write never waited";
    const ULONGLONG start = KeQueryInterruptTime();
    pnp->Remove(pdo);
    EXPECT_TRUE(SteppedTime::Until([&] { return written != -1; }));
    EXPECT_LT(KeQueryInterruptTime() - start, 2000ULL * 10000);  // not the 2 s of the wait
    writer.join();
    EXPECT_EQ(written.load(), FALSE);
    EXPECT_TRUE(bus->SerialOutput(pdo).empty());
    bus->Unplug(pdo);
    pdo = nullptr;
}

// Requests complete on the bus's threads while the removal's cancellation walks the list.
TEST_P(ServiceRemovalTest, ControlCompletionsRacingCancellationFreeEachRequestOnce) {
    Start();
    for (int round = 0; round < 300; ++round) {
        std::thread sender([&] {
            KIRQL old;
            KeRaiseIrql(DISPATCH_LEVEL, &old);
            for (int i = 0; i < 8; ++i) USB2SER_SetRTSState(i % 2, port);
            KeLowerIrql(old);
        });
        for (int i = 0; i < 8; ++i) USB2SER_CancelControlRequests(extension);
        sender.join();
        USB2SER_CancelControlRequests(extension);
        ASSERT_TRUE(WaitForControlIdle());
        ASSERT_EQ(InterlockedRead(&extension->CtrlIoCount), 0);
        ASSERT_EQ(extension->ControlRequests, nullptr);
    }
}
}  // namespace
