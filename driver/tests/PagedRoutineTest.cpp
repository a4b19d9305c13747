// The driver's passive-only routines state their level in code: called at DISPATCH_LEVEL, each
// records a violation naming it before it does anything, so the test that made the call fails,
// whether or not the bus would have let the call through.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "driver/chip/ChipControl.h"
#include "driver/kernel/Irql.h"
#include "driver/kernel/Violation.h"
#include "driver/naming/PortNaming.h"
#include "driver/tests/DriverFixture.h"
#include "driver/transfer/Transfers.h"
#include "driver/usb/UsbRequests.h"

using PagedRoutineTest = DriverTest;
BRX2COM_TEST_IN_BOTH_MODES(PagedRoutineTest);

TEST_P(PagedRoutineTest, APassiveOnlyRoutineCalledAtDispatchLevelFailsTheTest) {
    PDEVICE_OBJECT pdo = PlugAndStart();
    PDEVICE_OBJECT fdo = FdoOf(pdo);
    struct Case {
        const char* routine;
        std::function<void()> call;
    };
    const Case cases[] = {
        {"USB2SER_ClrFeature", [&] { USB2SER_ClrFeature(fdo); }},
        {"USB2SER_RestoreState", [&] { USB2SER_RestoreState(fdo); }},
        {"USB2SER_EEPROM_IsBusy", [&] { USB2SER_EEPROM_IsBusy(fdo); }},
        // Neither reaches a synchronous request on every path: at raised IRQL a call whose chain
        // already runs, or whose port keeps no node, would otherwise pass unnoticed.
        {"USB2SER_StartIdleChain",
         [&] { USB2SER_StartIdleChain(fdo, PIPE_KIND_STATUS, STATUS_TRANSFER_LENGTH); }},
        {"USB2SER_DeleteKeptDevNode",
         [&] { USB2SER_DeleteKeptDevNode(USB2SER_PortNumberOfDevice(fdo)); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.routine);
        c.call();
        EXPECT_TRUE(ksim::TakeViolations().empty()) << "at PASSIVE_LEVEL the call is allowed";

        KIRQL old;
        KeRaiseIrql(DISPATCH_LEVEL, &old);
        c.call();
        KeLowerIrql(old);
        const auto violations = ksim::TakeViolations();
        ASSERT_FALSE(violations.empty());
        EXPECT_NE(violations[0].find(std::string(c.routine) + " is paged code, called at IRQL 2"),
                  std::string::npos)
            << violations[0];
    }
    RemoveAndUnplug(pdo);
}
