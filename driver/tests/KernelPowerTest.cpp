// The power manager hands a device one set-power request of a type at a time, and catches a
// request its device released twice or never.
#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

#include "driver/kernel/DeviceObject.h"
#include "driver/kernel/Dispatcher.h"
#include "driver/kernel/Power.h"
#include "driver/kernel/SimulationControl.h"
#include "driver/kernel/Status.h"
#include "driver/kernel/Violation.h"
#include "driver/tests/KernelFixture.h"

namespace {
// A set-power request as the system sends one, and its end.
struct SentRequest {
    // The event and status block are written when the request completes, so this object has to
    // stay alive until Wait has returned.
    KEVENT done;
    IO_STATUS_BLOCK status{STATUS_PENDING, 0};
    PIRP irp = nullptr;

    NTSTATUS Send(PDEVICE_OBJECT device, POWER_STATE_TYPE type, ULONG state) {
        KeInitializeEvent(&done, NotificationEvent, FALSE);
        irp =
            IoBuildSynchronousFsdRequest(IRP_MJ_POWER, device, nullptr, 0, nullptr, &done, &status);
        // The builder leaves the power parameters to the caller; they go into the next location,
        // which becomes the device's own when the request is sent.
        PIO_STACK_LOCATION next = IoGetNextIrpStackLocation(irp);
        next->MinorFunction = IRP_MN_SET_POWER;
        next->Parameters.Power.Type = type;
        if (type == SystemPowerState)
            next->Parameters.Power.State.SystemState = SYSTEM_POWER_STATE(state);
        else
            next->Parameters.Power.State.DeviceState = DEVICE_POWER_STATE(state);
        // Goes through the power manager, which may hold the request back. The caller gets
        // STATUS_PENDING in that case too, so the result does not tell whether the device has it
        // yet.
        return PoCallDriver(device, irp);
    }
    NTSTATUS Wait() {
        KeWaitForSingleObject(&done, Executive, KernelMode, FALSE, nullptr);
        return status.Status;
    }
};

// Does not release the device's power queue. PoStartNextPowerIrp has to be called beforehand,
// while the request is still valid.
void complete(PIRP irp) {
    irp->IoStatus.Status = STATUS_SUCCESS;
    IoCompleteRequest(irp, IO_NO_INCREMENT);
}

// Keeps every request it gets (pending) until the test finishes it; `releases` times
// PoStartNextPowerIrp and completion at once otherwise.
struct PowerDevice {
    inline static std::mutex mutex;
    // Requests are added on arrival and stay listed after they finish, so this is a record of
    // delivery order. Pointers to finished requests may be compared but not followed.
    inline static std::vector<PIRP> held;
    // 1 is the correct behaviour; 0 completes without a release and 2 releases the same request
    // twice.
    inline static int releases = -1;  // -1: hold

    static NTSTATUS dispatch(PDEVICE_OBJECT, PIRP irp) {
        if (releases < 0) {
            IoMarkIrpPending(irp);
            std::lock_guard lock(mutex);
            held.push_back(irp);
            return STATUS_PENDING;
        }
        for (int i = 0; i < releases; ++i) PoStartNextPowerIrp(irp);
        complete(irp);
        return STATUS_SUCCESS;
    }
    static std::vector<PIRP> Held() {
        // Waits for deliveries under way, so a request released just before is in the list. The
        // lock is taken afterwards, because dispatch needs it to finish a delivery.
        ksim::WaitForPowerDeliveries();
        std::lock_guard lock(mutex);
        return held;
    }
};

class PowerManagerTest : public KernelTest {
  protected:
    void SetUp() override {
        KernelTest::SetUp();
        // These members are static and would otherwise carry requests and the release count over
        // from an earlier test.
        PowerDevice::held.clear();
        PowerDevice::releases = -1;
        driver = ksim::CreateDriverObject(u"\\Driver\\Power");
        driver->MajorFunction[IRP_MJ_POWER] = PowerDevice::dispatch;
        IoCreateDevice(driver, 0, nullptr, FILE_DEVICE_UNKNOWN, 0, FALSE, &device);
    }
    void TearDown() override {
        // Device and driver go before the base class checks that nothing was left behind.
        IoDeleteDevice(device);
        ksim::DeleteDriverObject(driver);
        KernelTest::TearDown();
    }

    PDRIVER_OBJECT driver = nullptr;
    PDEVICE_OBJECT device = nullptr;
};

TEST_F(PowerManagerTest, ARequestWaitsUntilTheDeviceReleasesTheOneOfItsTypeItHolds) {
    SentRequest first, second, deviceRequest;
    EXPECT_EQ(first.Send(device, SystemPowerState, PowerSystemSleeping3), STATUS_PENDING);
    EXPECT_EQ(second.Send(device, SystemPowerState, PowerSystemWorking), STATUS_PENDING);
    // The second request has been sent but not delivered, since the first of the same type is
    // still held.
    EXPECT_EQ(PowerDevice::Held(), std::vector<PIRP>{first.irp});
    deviceRequest.Send(device, DevicePowerState, PowerDeviceD3);  // another type: not held up
    EXPECT_EQ(PowerDevice::Held(), (std::vector<PIRP>{first.irp, deviceRequest.irp}));

    // Releasing is enough to let the second system request through; the first need not be
    // completed yet.
    PoStartNextPowerIrp(first.irp);
    EXPECT_EQ(PowerDevice::Held(), (std::vector<PIRP>{first.irp, deviceRequest.irp, second.irp}));
    complete(first.irp);
    for (SentRequest* later : {&deviceRequest, &second}) {
        PoStartNextPowerIrp(later->irp);
        complete(later->irp);
    }
    for (SentRequest* sent : {&first, &second, &deviceRequest}) EXPECT_EQ(sent->Wait(), 0);

    const auto calls = ksim::TakePowerCalls();
    ASSERT_EQ(calls.size(), 3u);
    // Calls are listed as delivered, not as sent: the device request comes before the second
    // system request, which had to wait.
    EXPECT_EQ(calls[0].state.SystemState, PowerSystemSleeping3);
    EXPECT_EQ(calls[1].type, DevicePowerState);
    EXPECT_EQ(calls[2].state.SystemState, PowerSystemWorking);
    EXPECT_EQ(ksim::PowerQueueReleases(), 3u);
}

// Besides the report, the test checks that a faulty release does not block the queue: if it did,
// the wait for `next` would not end.
TEST_F(PowerManagerTest, ARequestReleasedTwiceOrNeverIsReportedAndTheDeviceGetsItsNextOne) {
    struct Case {
        int releases;
        const char* reported;  // null: nothing
    };
    for (const Case& c : {Case{1, nullptr}, Case{0, "completed without PoStartNextPowerIrp"},
                          Case{2, "does not hold (released twice?)"}}) {
        SCOPED_TRACE(c.releases);
        PowerDevice::releases = c.releases;
        SentRequest faulty, next;
        faulty.Send(device, DevicePowerState, PowerDeviceD0);
        EXPECT_EQ(faulty.Wait(), STATUS_SUCCESS);
        // Changed after `faulty` has completed, by which time its dispatch has finished reading
        // the old count.
        PowerDevice::releases = 1;
        next.Send(device, DevicePowerState, PowerDeviceD3);
        EXPECT_EQ(next.Wait(), STATUS_SUCCESS);
        const auto violations = ksim::TakeViolations();
        if (c.reported == nullptr) {
            EXPECT_TRUE(violations.empty());
        } else {
            ASSERT_EQ(violations.size(), 1u);
            EXPECT_NE(violations[0].find(c.reported), std::string::npos) << violations[0];
        }
    }
}

TEST_F(PowerManagerTest, TheCleanCheckTellsARequestHeldForEverAndOneWaitingBehindIt) {
    SentRequest held, waiting;
    held.Send(device, SystemPowerState, PowerSystemHibernate);
    waiting.Send(device, SystemPowerState, PowerSystemWorking);
    // Called in the middle of the test while both requests are unfinished: one held by the device,
    // one queued behind it.
    const auto problems = ksim::CheckClean();
    auto says = [&](const std::string& text) {
        return std::any_of(problems.begin(), problems.end(), [&](const std::string& problem) {
            return problem.find(text) != std::string::npos;
        });
    };
    EXPECT_TRUE(says("never released a power request it holds"));
    EXPECT_TRUE(says("1 power requests still wait for device"));

    // Both requests are now finished properly, so that the clean check in TearDown does not find
    // them again.
    PoStartNextPowerIrp(held.irp);
    complete(held.irp);
    // Held waits until the second request has arrived; releasing it earlier would name a request
    // the device does not hold.
    ASSERT_EQ(PowerDevice::Held().size(), 2u);
    PoStartNextPowerIrp(waiting.irp);
    complete(waiting.irp);
    EXPECT_EQ(held.Wait(), STATUS_SUCCESS);
    EXPECT_EQ(waiting.Wait(), STATUS_SUCCESS);
}
}  // namespace
