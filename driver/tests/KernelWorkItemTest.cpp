// Work items run their routine at PASSIVE_LEVEL on a system worker thread, and the layer
// catches the ways a driver can misuse them.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>

#include "driver/kernel/DeviceObject.h"
#include "driver/kernel/Irql.h"
#include "driver/kernel/SimulationControl.h"
#include "driver/kernel/Violation.h"
#include "driver/kernel/WorkItem.h"
#include "driver/tests/KernelFixture.h"

namespace {
using namespace std::chrono_literals;

// Gives each test a driver object and a device to hang work items on. A test that deletes the
// device itself must set the pointer to null, or TearDown would delete it again.
class WorkItemTest : public KernelTest {
  protected:
    void SetUp() override {
        KernelTest::SetUp();
        driver = ksim::CreateDriverObject(u"\\Driver\\Worker");
        IoCreateDevice(driver, 0, nullptr, FILE_DEVICE_UNKNOWN, 0, FALSE, &device);
    }
    void TearDown() override {
        // Held items would never run, so the hold is lifted before the wait, and the wait comes
        // before the device they run on is deleted.
        ksim::HoldWorkItems(false);
        ksim::WaitForWorkItems(5s);
        if (device != nullptr) IoDeleteDevice(device);
        ksim::DeleteDriverObject(driver);
        KernelTest::TearDown();
    }

    // Whether some violation so far says `text`.
    static bool Reported(const std::string& text) {
        // Taking the violations also empties the list, so each misuse must be checked before the
        // next one, and a second question about the same violation finds nothing.
        const auto violations = ksim::TakeViolations();
        return std::any_of(violations.begin(), violations.end(),
                           [&](const std::string& v) { return v.find(text) != std::string::npos; });
    }

    PDRIVER_OBJECT driver = nullptr;
    PDEVICE_OBJECT device = nullptr;
};

// What a routine saw when it ran. The level starts at 0xFF, which is not PASSIVE_LEVEL, so a
// routine that never ran can't pass for one that ran correctly.
struct RoutineRun {
    PDEVICE_OBJECT device = nullptr;
    KIRQL irql = 0xFF;
    std::thread::id thread;
    std::atomic<int> calls{0};
    PIO_WORKITEM freeInside = nullptr;
};

VOID record(PDEVICE_OBJECT device, PVOID context) {
    auto* run = static_cast<RoutineRun*>(context);
    run->device = device;
    run->irql = KeGetCurrentIrql();
    run->thread = std::this_thread::get_id();
    if (run->freeInside != nullptr) IoFreeWorkItem(run->freeInside);
    // Counted last, when the other fields are filled in and the item, if given, is freed.
    ++run->calls;
}

TEST_F(WorkItemTest, ARoutineQueuedAtDispatchLevelRunsAtPassiveLevelOnAWorkerThread) {
    PIO_WORKITEM item = IoAllocateWorkItem(device);
    ASSERT_NE(item, nullptr);
    RoutineRun run;
    run.freeInside = item;  // the usual end of a routine: it frees its own item
    KIRQL old;
    KeRaiseIrql(DISPATCH_LEVEL, &old);
    IoQueueWorkItem(item, record, DelayedWorkQueue, &run);
    KeLowerIrql(old);
    ASSERT_TRUE(ksim::WaitForWorkItems(5s));
    EXPECT_EQ(run.calls, 1);
    EXPECT_EQ(run.device, device);
    EXPECT_EQ(run.irql, PASSIVE_LEVEL);
    EXPECT_NE(run.thread, std::this_thread::get_id());
    EXPECT_EQ(ksim::LiveWorkItems(), 0u);
}

TEST_F(WorkItemTest, AnItemIsQueuedOnceAndAQueuedOneIsNeitherFreedNorItsDeviceDeletedUnseen) {
    // Keeps the item in the queue, so that each misuse below meets one that has certainly not run.
    ksim::HoldWorkItems(true);
    PIO_WORKITEM item = IoAllocateWorkItem(device);
    RoutineRun run;
    IoQueueWorkItem(item, record, DelayedWorkQueue, &run);
    IoQueueWorkItem(item, record, DelayedWorkQueue, &run);
    EXPECT_TRUE(Reported("already queued"));
    IoDeleteDevice(device);  // the routine would run on a deleted device
    device = nullptr;
    EXPECT_TRUE(Reported("work item has not run yet"));
    IoFreeWorkItem(item);
    EXPECT_TRUE(Reported("has not run yet"));
    ksim::HoldWorkItems(false);
    ASSERT_TRUE(ksim::WaitForWorkItems(5s));
    // Freeing a queued item removes it, so lifting the hold leaves nothing to run.
    EXPECT_EQ(run.calls, 0);  // taken off the queue when it was freed
    IoFreeWorkItem(item);
    EXPECT_TRUE(Reported("freed twice"));
}

// Leaves the level raised on purpose; the worker has to notice it after the return.
VOID returnRaised(PDEVICE_OBJECT, PVOID) {
    KIRQL old;
    KeRaiseIrql(DISPATCH_LEVEL, &old);
}

TEST_F(WorkItemTest, ARoutineReturningAtRaisedLevelAndAnItemNeverFreedAreReported) {
    PIO_WORKITEM item = IoAllocateWorkItem(device);
    IoQueueWorkItem(item, returnRaised, CriticalWorkQueue, nullptr);
    ASSERT_TRUE(ksim::WaitForWorkItems(5s));
    EXPECT_TRUE(Reported("returned at IRQL 2"));
    // The routine did not free its item, so it is still alive here and must be listed. It is freed
    // only after the check.
    const auto problems = ksim::CheckClean();
    EXPECT_NE(
        std::find(problems.begin(), problems.end(), "a work item was never freed (IoFreeWorkItem)"),
        problems.end());
    IoFreeWorkItem(item);
}
}  // namespace
