// Power requests against removal and traffic: a removal that comes while a wake-up's restore is
// queued or under way waits for it, and the restore starts nothing on a device being removed;
// sleeping and waking while data arrive loses only what came while the chip had no power.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>

#include "driver/naming/PortNaming.h"
#include "driver/tests/PowerFixture.h"
#include "driver/tests/SteppedTime.h"

namespace {
using namespace std::chrono_literals;

using PowerRaceTest = PowerTest;
BRX2COM_TEST_IN_BOTH_MODES(PowerRaceTest);

// Real time, with a limit far beyond what a loaded machine needs.
bool eventually(const std::function<bool()>& condition) {
    for (int i = 0; i < 3000; ++i) {
        if (condition()) return true;
        std::this_thread::sleep_for(10ms);
    }
    return false;
}

TEST_P(PowerRaceTest, ARemovalDuringAWakeUpsRestoreWaitsForItAndNoTransferOutlivesIt) {
    enum class HeldWhere { Queued, SendingTheLineCoding };
    for (HeldWhere where : {HeldWhere::Queued, HeldWhere::SendingTheLineCoding}) {
        SCOPED_TRACE(where == HeldWhere::Queued ? "queued" : "sending the line coding");
        Start();
        std::atomic<bool> lineCodingArrived{false};
        if (where == HeldWhere::Queued) {
            ksim::HoldWorkItems(true);
        } else {
            bus->AddFault(pdo, {.matches =
                                    [&](const sim::LoggedRequest& r) {
                                        const bool match = r.setup.bmRequestType == 0x21 &&
                                                           r.setup.bRequest == 0x20;
                                        if (match) lineCodingArrived = true;
                                        return match;
                                    },
                                .kind = sim::FaultKind::Delay,
                                .delay = 1s,
                                .times = 1});
        }
        // While this thread polls in real time the stepped clock stands still, so the held line
        // coding cannot end before the removal has been seen waiting, however slow the machine.
        SteppedTime time(*bus);
        std::atomic<NTSTATUS> woken{STATUS_PENDING};
        std::thread waker([&] { woken = System(PowerSystemWorking).Status; });
        ASSERT_TRUE(SteppedTime::Until([&] {
            return where == HeldWhere::Queued ? KiWorkItemQueuedFor(fdo) : lineCodingArrived.load();
        }));

        std::atomic<bool> removed{false};
        std::thread removal([&] {
            pnp->Remove(pdo);
            removed = true;
        });
        ASSERT_TRUE(eventually([&] { return InterlockedReadPointer(&gDevObj[port]) == nullptr; }));
        std::this_thread::sleep_for(50ms);
        EXPECT_FALSE(removed.load());
        EXPECT_EQ(woken.load(), STATUS_PENDING);
        if (where == HeldWhere::Queued) ksim::HoldWorkItems(false);
        EXPECT_TRUE(SteppedTime::Until([&] { return removed && woken != STATUS_PENDING; }));
        waker.join();
        removal.join();

        EXPECT_EQ(woken.load(), STATUS_SUCCESS);
        EXPECT_TRUE(NoChainRuns());
        EXPECT_EQ(serial->CableRemoveCalls().back(), port);
        bus->Unplug(pdo);
        pdo = nullptr;
    }
}

TEST_P(PowerRaceTest, SleepingAndWakingWhileDataArriveLosesOnlyWhatCameWithoutPower) {
    Start();
    ASSERT_EQ(System(PowerSystemWorking).Status, STATUS_SUCCESS);
    WriteBooleanRelease(&extension->PortIsOpen, TRUE);
    std::atomic<bool> stop{false};
    std::thread feeder([&] {
        for (UCHAR next = 0; !stop && next < 0xF0; ++next) {
            bus->FeedSerialInput(pdo, {next});
            std::this_thread::sleep_for(2ms);
        }
    });
    for (int cycle = 0; cycle < 5; ++cycle) {
        EXPECT_EQ(System(PowerSystemSleeping3).Status, STATUS_SUCCESS);
        EXPECT_EQ(System(PowerSystemWorking).Status, STATUS_SUCCESS);
    }
    stop = true;
    feeder.join();
    bus->FeedSerialInput(pdo, {0xFF});
    Settle();

    std::vector<UCHAR> received;
    for (const auto& read : serial->ReadCalls())
        received.insert(received.end(), read.data.begin(), read.data.end());
    ASSERT_FALSE(received.empty());
    EXPECT_EQ(received.back(), 0xFF);  // the chains run after the last wake-up
    for (size_t i = 1; i < received.size(); ++i)
        EXPECT_LT(received[i - 1], received[i]) << "byte " << i;  // in order, none twice
    EXPECT_TRUE(BothChainsRun());
}
}  // namespace
