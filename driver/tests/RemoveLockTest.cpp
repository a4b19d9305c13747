// The exported services reach a device through the port table while the system may be
// removing it: a service that found its device holds the removal off until it has left, and
// one that comes after the removal began finds nothing.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "driver/device/DeviceExtension.h"
#include "driver/kernel/Interlocked.h"
#include "driver/naming/PortNaming.h"
#include "driver/tests/DriverFixture.h"
#include "driver/tests/PreemptionGate.h"

namespace {
using namespace std::chrono_literals;

using RemoveLockTest = DriverTest;
BRX2COM_TEST_IN_BOTH_MODES(RemoveLockTest);

// The service is held between finding its device and signalling the worker's event in it.
TEST_P(RemoveLockTest, AServiceThatFoundItsDeviceHoldsTheRemovalOffUntilItLeaves) {
    PDEVICE_OBJECT pdo = PlugAndStart();
    PDEVICE_EXTENSION extension = ExtensionOf(pdo);
    PreemptionGate gate(CallOn(ksim::KernelCall::SetEvent, &extension->TxKickEvent));
    std::atomic<BOOLEAN> kicked{FALSE};
    std::thread service([&] { kicked = KickTxForSerport(5); });
    ASSERT_TRUE(gate.WaitUntilHeld());

    std::atomic<bool> removed{false};
    std::thread removal([&] {
        pnp->Remove(pdo);
        removed = true;
    });
    std::this_thread::sleep_for(100ms);  // at least; a removal that does not wait ends within it
    EXPECT_FALSE(removed.load());
    EXPECT_EQ(InterlockedReadPointer(&gDevObj[5]), nullptr);  // no later service finds it
    EXPECT_FALSE(KickTxForSerport(5));
    gate.Release();
    service.join();
    removal.join();
    EXPECT_TRUE(kicked.load());
    bus->Unplug(pdo);
}

TEST_P(RemoveLockTest, AServiceIsCountedWhileItHoldsItsDeviceAndRefusedWithoutOne) {
    PDEVICE_OBJECT pdo = PlugAndStart();
    {
        PortServiceGuard guard(5);
        EXPECT_EQ(guard.Device(), FdoOf(pdo));
        EXPECT_EQ(InterlockedRead(&ExtensionOf(pdo)->IoCount), 2);
    }
    EXPECT_EQ(InterlockedRead(&ExtensionOf(pdo)->IoCount), 1);
    EXPECT_TRUE(KickTxForSerport(5));
    for (LONG port : {-1, 0, 4, 256}) EXPECT_FALSE(KickTxForSerport(port)) << port;
    PullCable(pdo);
    EXPECT_FALSE(KickTxForSerport(5));
    EXPECT_EQ(PortServiceGuard(5).Device(), nullptr);
}
}  // namespace
