// The levels the kernel holds a driver's routines to: paged code runs at PASSIVE_LEVEL only, a
// role's routines are called at no more than the role's level, and every routine returns at the
// level it was entered at. Each fault is a violation, so the test that made it fails.
#include <gtest/gtest.h>

#include <string>

#include "driver/kernel/DeviceObject.h"
#include "driver/kernel/Irql.h"
#include "driver/kernel/Status.h"
#include "driver/kernel/Violation.h"
#include "driver/tests/KernelFixture.h"

namespace {
void passiveOnlyRoutine() { PAGED_CODE(); }

// Runs `action` at `irql` and hands back the violations it caused.
template <typename Action>
std::vector<std::string> violationsAt(KIRQL irql, Action action) {
    KIRQL old;
    KeRaiseIrql(irql, &old);
    action();
    KeLowerIrql(old);
    return ksim::TakeViolations();
}

// One driver whose dispatch routine completes every request; the test owns the requests.
struct CompletingDriver {
    inline static KIRQL raiseInDispatch = PASSIVE_LEVEL;
    inline static KIRQL raiseInCompletion = PASSIVE_LEVEL;

    static void raiseTo(KIRQL level) {
        KIRQL ignored;
        if (level > KeGetCurrentIrql()) KeRaiseIrql(level, &ignored);
    }
    static NTSTATUS dispatch(PDEVICE_OBJECT, PIRP irp) {
        irp->IoStatus.Status = STATUS_SUCCESS;
        IoCompleteRequest(irp, IO_NO_INCREMENT);
        raiseTo(raiseInDispatch);
        return STATUS_SUCCESS;
    }
    static NTSTATUS ownerCompletion(PDEVICE_OBJECT, PIRP, PVOID) {
        raiseTo(raiseInCompletion);
        return STATUS_MORE_PROCESSING_REQUIRED;
    }

    CompletingDriver() {
        raiseInDispatch = raiseInCompletion = PASSIVE_LEVEL;
        for (auto& routine : driver->MajorFunction) routine = dispatch;
        IoCreateDevice(driver, 0, nullptr, FILE_DEVICE_UNKNOWN, 0, FALSE, &device);
    }
    ~CompletingDriver() {
        IoDeleteDevice(device);
        ksim::DeleteDriverObject(driver);
    }
    void send(UCHAR majorFunction) {
        PIRP irp = IoAllocateIrp(device->StackSize, FALSE);
        IoGetNextIrpStackLocation(irp)->MajorFunction = majorFunction;
        IoSetCompletionRoutine(irp, ownerCompletion, nullptr, TRUE, TRUE, TRUE);
        IoCallDriver(device, irp);
        IoFreeIrp(irp);
    }

    PDRIVER_OBJECT driver = ksim::CreateDriverObject(u"\\Driver\\Completing");
    PDEVICE_OBJECT device = nullptr;
};

bool mentions(const std::vector<std::string>& violations, const std::string& text) {
    for (const auto& violation : violations)
        if (violation.find(text) != std::string::npos) return true;
    return false;
}
}  // namespace

using RoleLevelTest = KernelTest;

TEST_F(RoleLevelTest, PagedCodeAbovePassiveLevelIsAViolationNamingTheRoutine) {
    EXPECT_TRUE(violationsAt(PASSIVE_LEVEL, passiveOnlyRoutine).empty());
    for (KIRQL level : {APC_LEVEL, DISPATCH_LEVEL}) {
        SCOPED_TRACE(int(level));
        const auto violations = violationsAt(level, passiveOnlyRoutine);
        ASSERT_EQ(violations.size(), 1u);
        EXPECT_NE(violations[0].find("passiveOnlyRoutine is paged code"), std::string::npos)
            << violations[0];
    }
}

// What a program or the Plug and Play manager sends is dispatched at PASSIVE_LEVEL only; the
// requests drivers send each other may come at DISPATCH_LEVEL.
TEST_F(RoleLevelTest, DispatchRoutinesAreHeldToTheLevelOfTheirMajorFunction) {
    struct Case {
        UCHAR majorFunction;
        KIRQL level;
        bool violation;
    };
    const Case cases[] = {
        {IRP_MJ_DEVICE_CONTROL, PASSIVE_LEVEL, false},
        {IRP_MJ_DEVICE_CONTROL, DISPATCH_LEVEL, true},
        {IRP_MJ_CREATE, DISPATCH_LEVEL, true},
        {IRP_MJ_PNP, APC_LEVEL, true},
        {IRP_MJ_INTERNAL_DEVICE_CONTROL, DISPATCH_LEVEL, false},
        {IRP_MJ_READ, DISPATCH_LEVEL, false},
    };
    CompletingDriver driver;
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "major " << int(c.majorFunction) << " at IRQL " << int(c.level));
        const auto violations = violationsAt(c.level, [&] { driver.send(c.majorFunction); });
        EXPECT_EQ(mentions(violations, "dispatch routine called at IRQL"), c.violation);
        EXPECT_EQ(violations.size(), c.violation ? 1u : 0u);
    }
}

// A routine that leaves the level raised (a spin lock never released) is caught as it returns,
// and the level is put back for its caller.
TEST_F(RoleLevelTest, ARoutineReturningAtAnotherLevelIsAViolation) {
    struct Case {
        const char* role;
        KIRQL* raise;
    };
    const Case cases[] = {{"a dispatch routine returned", &CompletingDriver::raiseInDispatch},
                          {"a completion routine returned", &CompletingDriver::raiseInCompletion}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.role);
        CompletingDriver driver;
        *c.raise = DISPATCH_LEVEL;
        driver.send(IRP_MJ_INTERNAL_DEVICE_CONTROL);
        EXPECT_EQ(KeGetCurrentIrql(), PASSIVE_LEVEL);
        const auto violations = ksim::TakeViolations();
        ASSERT_EQ(violations.size(), 1u);
        EXPECT_NE(violations[0].find(c.role), std::string::npos) << violations[0];
    }
}
