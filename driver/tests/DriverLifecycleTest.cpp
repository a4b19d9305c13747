/*
 * Takes a simulated device through the driver's whole life: loading, adding, starting, stopping,
 * power and identification requests, and removal. The usual path is Plug or PlugAndStart, a check
 * of the device extension, the bus log or gDevObj, and then RemoveAndUnplug, which the fixture's
 * clean check depends on. Failure tests inject a bus fault, a pool failure or a thread failure
 * before the request under test. Two tests hold another thread inside the driver and check that
 * Remove does not return before it is done.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>

#include "driver/device/DeviceExtension.h"
#include "driver/kernel/Clock.h"
#include "driver/kernel/ConfigManager.h"
#include "driver/kernel/Debug.h"
#include "driver/kernel/Interlocked.h"
#include "driver/kernel/ObjectManager.h"
#include "driver/kernel/ObjectNamespace.h"
#include "driver/kernel/Pool.h"
#include "driver/kernel/Power.h"
#include "driver/kernel/Registry.h"
#include "driver/kernel/Thread.h"
#include "driver/naming/PortNaming.h"
#include "driver/pnp/PlugAndPlay.h"
#include "driver/power/PowerManagement.h"
#include "driver/tests/DriverFixture.h"
#include "driver/tests/PreemptionGate.h"
#include "driver/tests/SteppedTime.h"

namespace {
using Kind = sim::LoggedRequest::Kind;
using namespace std::chrono_literals;

using LifecycleTest = DriverTest;
BRX2COM_TEST_IN_BOTH_MODES(LifecycleTest);

TEST_P(LifecycleTest, EntryPrintsItsBuildAndFillsTheDispatchTable) {
    EXPECT_EQ(pnp->EntryStatus(), STATUS_SUCCESS);
    const auto output = ksim::TakeDebugOutput();
    ASSERT_EQ(output.size(), 1u);
    // rfind with position 0 matches only at the start, so the text must begin with this prefix.
    EXPECT_EQ(output[0].rfind("brx2com.SYS:\t<Build: ", 0), 0u);
    EXPECT_EQ(output[0].back(), '\n');
    PDRIVER_OBJECT driver = pnp->Driver();
    EXPECT_EQ(driver->MajorFunction[IRP_MJ_CREATE], driver->MajorFunction[IRP_MJ_CLOSE]);
    EXPECT_EQ(driver->MajorFunction[IRP_MJ_PNP], USB2SER_Dispatch);
    EXPECT_EQ(driver->MajorFunction[IRP_MJ_SYSTEM_CONTROL], USB2SER_Dispatch);
    EXPECT_EQ(driver->MajorFunction[IRP_MJ_POWER], USB2SER_ProcessPowerIrp);
    EXPECT_EQ(driver->MajorFunction[IRP_MJ_INTERNAL_DEVICE_CONTROL],
              USB2SER_Process_Internal_IOCTL);
    EXPECT_NE(driver->MajorFunction[IRP_MJ_READ], driver->MajorFunction[IRP_MJ_CREATE]);
    EXPECT_EQ(driver->DriverExtension->AddDevice, USB2SER_PnPAddDevice);
}

TEST_P(LifecycleTest, StartRunsTheSequenceInOrderAndRemovalUndoesEverything) {
    PDEVICE_OBJECT pdo = Plug({.deviceClass = 0, .maxPacketSize0 = 64});
    PDEVICE_OBJECT fdo = FdoOf(pdo);
    // One is the resting count of a device that is present; the test of passed-down requests
    // expects it back at 1 afterwards.
    EXPECT_EQ(ExtensionOf(pdo)->IoCount, 1);
    // 4 is PowerDeviceD3: the device counts as asleep until it is first woken.
    EXPECT_EQ(ExtensionOf(pdo)->DevicePowerState, 4);
    EXPECT_EQ(fdo->Flags & DO_DEVICE_INITIALIZING, 0u);
    EXPECT_EQ(ksim::LookupDevice(u"\\DosDevices\\USBCOM-1"), fdo);
    EXPECT_EQ(ksim::SymbolicLinkTarget(u"\\DosDevices\\USBCOM-1"), u"\\Device\\SerialPort1");

    ASSERT_EQ(pnp->Start(pdo).Status, STATUS_SUCCESS);
    const auto log = bus->Log(pdo);
    // descriptor, configuration header and whole, selection, remote wake-up, port reset, ...
    ASSERT_GE(log.size(), 7u);
    EXPECT_EQ(log[0].setup, (sim::SetupPacket{0x80, 6, 0x0100, 0, 18}));
    // The 9-byte header carries the total length of the configuration, which the next request then
    // asks for in full.
    EXPECT_EQ(log[1].setup, (sim::SetupPacket{0x80, 6, 0x0200, 0, 9}));
    EXPECT_EQ(log[2].setup.wLength, 39);
    EXPECT_EQ(log[3].kind, Kind::SelectConfiguration);
    EXPECT_EQ(log[4].setup, (sim::SetupPacket{0x00, 3, 1, 0, 0}));
    EXPECT_EQ(log[5].kind, Kind::ResetPort);
    // ... the EEPROM identification read, and last the flow threshold of a type-2 chip.
    EXPECT_EQ(log.back().setup, (sim::SetupPacket{0x40, 1, 0x0B0B, 3, 0}));
    EXPECT_EQ(ExtensionOf(pdo)->ChipType, 2u);
    EXPECT_EQ(ExtensionOf(pdo)->PortNumber, 5);
    // The table is indexed by port number, and this entry must be cleared by the removal below.
    EXPECT_EQ(gDevObj[5], fdo);
    EXPECT_NE(ExtensionOf(pdo)->WorkerThread, nullptr);
    EXPECT_EQ(KeQueryPriorityThread(ExtensionOf(pdo)->WorkerThread), 17);
    EXPECT_TRUE(bus->WithChip(pdo, [](sim::BridgeChip& chip) { return chip.remoteWakeup; }));

    EXPECT_EQ(RemoveAndUnplug(pdo).Status, STATUS_SUCCESS);
    EXPECT_EQ(gDevObj[5], nullptr);
    EXPECT_EQ(ksim::LookupDevice(u"\\DosDevices\\USBCOM-1"), nullptr);
    EXPECT_EQ(ksim::DevNodeCount(), 0u);
    EXPECT_EQ(serial->CableRemoveCalls(), std::vector<LONG>{5});
}

TEST_P(LifecycleTest, TenDevicesAreNamedOneToNineThenColon) {
    std::vector<PDEVICE_OBJECT> pdos;
    for (int i = 0; i < 10; ++i) pdos.push_back(PlugAndStart({.productId = USHORT(i + 1)}));
    // The last character is 0x30 plus the instance number, so 10 gives 0x3A, a colon, instead of
    // two digits.
    const std::u16string lastCharacters = u"123456789:";
    for (int i = 0; i < 10; ++i) {
        std::u16string name = u"\\Device\\SerialPort";
        name += lastCharacters[i];
        EXPECT_EQ(ksim::LookupDevice(name), FdoOf(pdos[i])) << i;
        EXPECT_EQ(ExtensionOf(pdos[i])->InstanceNumber, ULONG(i + 1));
    }
    EXPECT_EQ(std::u16string(ExtensionOf(pdos[9])->SymbolicLinkName), u"\\DosDevices\\USBCOM-:");
    EXPECT_EQ(ksim::DevNodeCount(), 10u);
    for (auto* pdo : pdos) RemoveAndUnplug(pdo);
    EXPECT_EQ(ksim::NamespaceEntries(), 0u);
}

TEST_P(LifecycleTest, NamingSkipsTakenNamesAndFailsCleanly) {
    // Names held by some other object, as another driver's devices would hold them.
    int other = 0;
    // Only the address serves as an owner here; an int has no device object behind it, so it must
    // not be dereferenced.
    auto* holder = reinterpret_cast<PDEVICE_OBJECT>(&other);
    auto deviceName = [](int n) {
        return u"\\Device\\SerialPort" + std::u16string(1, char16_t(0x30 + n));
    };
    ksim::InsertDeviceName(deviceName(1), holder);
    PDEVICE_OBJECT pdo = Plug();
    EXPECT_EQ(ExtensionOf(pdo)->InstanceNumber, 2u);
    EXPECT_EQ(std::u16string(ExtensionOf(pdo)->SymbolicLinkName), u"\\DosDevices\\USBCOM-2");
    RemoveAndUnplug(pdo);

    // Name 1 is still held, so now all of 1 to 256 are taken and the add must give up with the
    // collision status.
    for (int n = 2; n <= 256; ++n) ksim::InsertDeviceName(deviceName(n), holder);
    pdo = bus->Plug({});
    EXPECT_EQ(pnp->AddDevice(pdo), STATUS_OBJECT_NAME_COLLISION);
    EXPECT_EQ(pdo->AttachedDevice, nullptr);
    // With the names free again the next add gets past its device name, and the failure comes from
    // the taken link.
    ksim::RemoveDeviceNames(holder);

    // a link that cannot be made leaves no device behind
    UNICODE_STRING link, target;
    RtlInitUnicodeString(&link, u"\\DosDevices\\USBCOM-1");
    RtlInitUnicodeString(&target, u"\\Device\\Elsewhere");
    ASSERT_EQ(IoCreateSymbolicLink(&link, &target), STATUS_SUCCESS);
    EXPECT_EQ(pnp->AddDevice(pdo), STATUS_OBJECT_NAME_COLLISION);
    EXPECT_EQ(pdo->AttachedDevice, nullptr);
    // An empty device list shows that the device created before the link failed was deleted again.
    EXPECT_EQ(pnp->Driver()->DeviceObject, nullptr);
    IoDeleteSymbolicLink(&link);
    bus->Unplug(pdo);
}

TEST_P(LifecycleTest,
       StartCompletesWithTheWorkerOrChipInitialisationStatusWhateverTheLowerDriverSaid) {
    struct Case {
        const char* name;
        NTSTATUS lowerStatus;
        bool lowerPends;
        bool eepromCarriesId;
        NTSTATUS threadFailure;
        NTSTATUS expected;
        bool initialised;
    };
    // With an EEPROM id the registers are not written and the worker's status is the result.
    // Without one the chip is set up as well, and its success replaces the thread failure: the
    // last two cases differ only in that id. A failing or pending lower driver does not show in
    // the expected status.
    const Case cases[] = {
        {"lower fails", STATUS_UNSUCCESSFUL, false, true, STATUS_SUCCESS, STATUS_SUCCESS, false},
        {"lower pends", STATUS_SUCCESS, true, true, STATUS_SUCCESS, STATUS_SUCCESS, false},
        {"no EEPROM id", STATUS_SUCCESS, false, false, STATUS_SUCCESS, STATUS_SUCCESS, true},
        {"no thread", STATUS_SUCCESS, false, true, STATUS_INSUFFICIENT_RESOURCES,
         STATUS_INSUFFICIENT_RESOURCES, false},
        {"no thread, chip set up", STATUS_SUCCESS, false, false, STATUS_INSUFFICIENT_RESOURCES,
         STATUS_SUCCESS, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PDEVICE_OBJECT pdo = Plug({.deviceClass = 0xFF, .eepromCarriesId = c.eepromCarriesId});
        bus->SetStartStatus(pdo, c.lowerStatus, c.lowerPends);
        // A count of 0 injects nothing, so the cases with a successful thread status run
        // undisturbed.
        ksim::FailThreadCreation(c.threadFailure, NT_SUCCESS(c.threadFailure) ? 0 : 1);
        EXPECT_EQ(pnp->Start(pdo).Status, c.expected);
        EXPECT_EQ(ExtensionOf(pdo)->InterfaceInfo0 != nullptr, true);  // configured all the same
        auto writes = ControlRequests(pdo, 0x40, 1);
        // Other writes can share this request type and request; only those with values 0 to 2
        // belong to the initialisation, which must give exactly three in ascending order.
        std::erase_if(writes, [](const sim::SetupPacket& p) { return p.wValue > 2; });
        const bool wroteRegisters = writes.size() == 3 && writes[0].wValue == 0 &&
                                    writes[1].wValue == 1 && writes[2].wValue == 2 &&
                                    writes[2].wIndex == 0x24;
        EXPECT_EQ(wroteRegisters, c.initialised);
        RemoveAndUnplug(pdo);
    }
}

// The worker runs but cannot be referenced: it is ended before the start reports the failure,
// since nothing could wait for it later.
TEST_P(LifecycleTest, AWorkerThatCannotBeReferencedIsEndedAndFailsTheStart) {
    PDEVICE_OBJECT pdo = Plug({.eepromCarriesId = true});
    // Only the first reference fails, and its status must come back unchanged as the result of the
    // start.
    ksim::FailReferencesByHandle(STATUS_OBJECT_TYPE_MISMATCH, 1);
    EXPECT_EQ(pnp->Start(pdo).Status, STATUS_OBJECT_TYPE_MISMATCH);
    EXPECT_EQ(ExtensionOf(pdo)->WorkerThread, nullptr);
    EXPECT_TRUE(ksim::WaitForSystemThreads(1s));
    EXPECT_EQ(ksim::OpenHandles(), 0u);
    RemoveAndUnplug(pdo);
}

// The worker is held on its way out, after it signalled its exit event: the removal must not
// delete the device before the thread has ended.
TEST_P(LifecycleTest, RemovalWaitsUntilTheWorkerHasEnded) {
    PDEVICE_OBJECT pdo = PlugAndStart();
    // The gate is set before Remove is called, so that the worker cannot slip past it.
    PreemptionGate gate(CallOn(ksim::KernelCall::TerminateThread, ExtensionOf(pdo)->WorkerThread));
    std::atomic<bool> removed{false};
    std::thread removal([&] {
        pnp->Remove(pdo);
        removed = true;
    });
    // Without this wait the removal might not have got as far as ending the worker, and the check
    // below would pass for nothing.
    ASSERT_TRUE(gate.WaitUntilHeld());
    std::this_thread::sleep_for(100ms);  // at least; a removal that does not wait ends within it
    EXPECT_FALSE(removed.load());
    gate.Release();
    removal.join();
    // Unplug comes after the join, since Remove still uses the device until then.
    bus->Unplug(pdo);
}

TEST_P(LifecycleTest, ChipTypeFollowsTheDescriptorAndSurvivesAFailedRead) {
    struct Case {
        UCHAR deviceClass, maxPacketSize0;
        ULONG chipType;
    };
    // Class 0xFF gives type 1 whatever the packet size. Class 0 gives type 2 with 64 bytes but
    // type 0 with 8, so both fields are needed to tell them apart.
    const Case cases[] = {{2, 64, 0}, {0xFF, 64, 1}, {0, 64, 2}, {0xFF, 8, 1}, {0, 8, 0}};
    for (const auto& c : cases) {
        sim::ChipProfile profile{.deviceClass = c.deviceClass, .maxPacketSize0 = c.maxPacketSize0};
        // Class 2 is the USB communications class, so the profile also needs a second interface,
        // of the data class 0x0A.
        if (c.deviceClass == 2) {
            profile.layout = sim::ConfigurationLayout::TwoInterfaces;
            profile.interface0 = {2, 2, 0xFF};
            profile.interface1 = {0x0A, 0, 0};
        }
        PDEVICE_OBJECT pdo = PlugAndStart(profile);
        EXPECT_EQ(ExtensionOf(pdo)->ChipType, c.chipType) << int(c.deviceClass);
        RemoveAndUnplug(pdo);
    }

    // a second start whose descriptor read fails keeps the type of the first
    PDEVICE_OBJECT pdo = PlugAndStart({.deviceClass = 0xFF});
    bus->AddFault(pdo,
                  {.matches = [](const sim::LoggedRequest& r) { return r.setup.wValue == 0x0100; },
                   .status = STATUS_UNSUCCESSFUL});
    // The chip now reports class 2, so a read that got through would give type 0; keeping 1 shows
    // that the failed read changed nothing.
    bus->WithChip(pdo, [](sim::BridgeChip& chip) { chip.SetDeviceClass(2); });
    pnp->Start(pdo);
    EXPECT_EQ(ExtensionOf(pdo)->ChipType, 1u);
    RemoveAndUnplug(pdo);
}

// Little-endian bytes, as a REG_DWORD is stored: dword(1) gives 1, 0, 0, 0.
std::vector<UCHAR> dword(ULONG value) {
    return {UCHAR(value), UCHAR(value >> 8), UCHAR(value >> 16), UCHAR(value >> 24)};
}

TEST_P(LifecycleTest, HardwareIdsGainTheSerialPortIdentifier) {
    struct Case {
        const char* name;
        std::optional<std::vector<UCHAR>> multiport;
        std::vector<std::u16string> incoming;
        NTSTATUS status;
        std::vector<std::u16string> ids;
        SIZE_T listBytes;
    };
    // listBytes counts the incoming list with its terminators plus 20 bytes for the new id: 8
    // characters and two terminators, 2 bytes each. With the 21-character id that is 46 + 20 = 66;
    // an empty list is one terminator, so 2 + 20 = 22. An 8-byte value counts as single, while a
    // missing one fails the query.
    const std::vector<Case> cases = {
        {"multiport, one incoming",
         dword(1),
         {u"USB\\VID_1234&PID_00AB"},
         STATUS_SUCCESS,
         {u"USB\\VID_1234&PID_00AB", u"*PNP0502"},
         (21 + 2) * 2 + 20},
        {"single, none incoming", dword(0), {}, STATUS_SUCCESS, {u"*PNP0501"}, 22},
        {"value too long", std::vector<UCHAR>(8, 1), {}, STATUS_SUCCESS, {u"*PNP0501"}, 22},
        {"value missing", std::nullopt, {}, STATUS_OBJECT_NAME_NOT_FOUND, {}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PDEVICE_OBJECT pdo = Plug();
        if (c.multiport)
            ksim::SetDeviceRegistryValue(pdo, u"MultiportDevice", REG_DWORD, *c.multiport);
        const auto result = pnp->QueryIds(pdo, BusQueryHardwareIDs, c.incoming);
        EXPECT_EQ(result.status.Status, c.status);
        if (NT_SUCCESS(c.status)) {
            ASSERT_TRUE(result.ids.has_value());
            EXPECT_EQ(*result.ids, c.ids);
            EXPECT_EQ(result.listBytes, c.listBytes);
        }
        RemoveAndUnplug(pdo);
    }
}

TEST_P(LifecycleTest, WithoutMemoryTheIdListIsDroppedAndCapabilitiesFail) {
    PDEVICE_OBJECT pdo = Plug();
    ksim::SetDeviceRegistryValue(pdo, u"MultiportDevice", REG_DWORD, dword(0));
    ksim::InjectPoolFailuresForTag(BRX2COM_POOL_TAG);
    ksim::InjectPoolFailures(0, 1);  // no buffer for the registry query
    EXPECT_EQ(pnp->QueryIds(pdo, BusQueryHardwareIDs, {}).status.Status,
              STATUS_INSUFFICIENT_RESOURCES);
    ksim::InjectPoolFailures(1, 1);  // the registry buffer succeeds, the new list does not
    const auto ids = pnp->QueryIds(pdo, BusQueryHardwareIDs, {u"USB\\X"});
    EXPECT_EQ(ids.status.Status, STATUS_INSUFFICIENT_RESOURCES);
    // The incoming list must not come back either, as the driver could not extend it.
    EXPECT_FALSE(ids.ids.has_value());

    DEVICE_CAPABILITIES caps{};
    // Both injected failures are used up by now, so this query has its memory and shows the normal
    // answer.
    EXPECT_EQ(pnp->QueryCapabilities(pdo, &caps).Status, STATUS_SUCCESS);
    EXPECT_EQ(caps.DeviceState[PowerSystemWorking], PowerDeviceD0);
    ksim::InjectPoolFailures(0, 1);
    EXPECT_EQ(pnp->QueryCapabilities(pdo, &caps).Status, STATUS_INSUFFICIENT_RESOURCES);
    ksim::InjectPoolFailures(0, 0);
    RemoveAndUnplug(pdo);
}

// Every allocation of the start sequence fails in turn (the driver's own, the requests it
// sends, the selection request of the USB library): the start still completes, and the removal
// after it leaves no memory, node, port entry or request behind.
TEST_P(LifecycleTest, StartWithoutMemoryAtAnyAllocationStillCompletesAndRemovesCleanly) {
    struct Case {
        const char* name;
        ULONG tag;
        ULONG firstSkip;       // the Plug and Play manager's own start request is not the driver's
        ULONG fewestFailures;  // shows that the sweep reached into the sequence
    };
    const Case cases[] = {
        {"driver pool", BRX2COM_POOL_TAG, 0, 10},
        {"requests", MakePoolTag('I', 'r', 'p', ' '), 1, 10},
        {"selection request", MakePoolTag('U', 's', 'b', 'L'), 0, 1},
    };
    SteppedTime time(*bus);  // the EEPROM busy polls and the waits of each removal
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ULONG failures = 0;
        // The loop has no bound of its own: it ends with the first skip that exceeds the
        // allocations made. If a start made 12, skips 0 to 11 would each fail one and skip 12
        // would leave the failure unused and stop.
        for (ULONG skip = c.firstSkip;; ++skip) {
            PDEVICE_OBJECT pdo = Plug();
            ksim::InjectPoolFailuresForTag(c.tag);
            ksim::InjectPoolFailures(skip, 1);
            const NTSTATUS started = pnp->Start(pdo).Status;
            // Read before the injection is cleared, which must itself come before the removal so
            // that an unused failure cannot hit there.
            const bool failed = ksim::PoolFailuresLeft() == 0;
            ksim::InjectPoolFailures(0, 0);
            EXPECT_EQ(RemoveAndUnplug(pdo).Status, STATUS_SUCCESS) << skip;
            EXPECT_EQ(ksim::DevNodeCount(), 0u) << skip;
            // All 256 entries are empty, whichever point the start had reached.
            EXPECT_EQ(std::count(std::begin(gDevObj), std::end(gDevObj), nullptr), 256) << skip;
            if (!failed) {
                EXPECT_EQ(started, STATUS_SUCCESS);
                break;
            }
            ++failures;
        }
        EXPECT_GE(failures, c.fewestFailures);
    }
}

TEST_P(LifecycleTest, StopUnconfiguresAndAFailedStopIsNotPassedDown) {
    PDEVICE_OBJECT pdo = PlugAndStart();
    // The start's requests are dropped from the log so that only those of the stop are counted.
    bus->ClearLog(pdo);
    EXPECT_EQ(pnp->Stop(pdo).Status, STATUS_SUCCESS);
    auto log = bus->Log(pdo);
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].kind, Kind::SelectConfiguration);
    EXPECT_FALSE(log[0].configures);
    // The fault is spent by the second stop, which leaves the later start free to select its
    // configuration.
    bus->AddFault(
        pdo,
        {.matches = [](const sim::LoggedRequest& r) { return r.kind == Kind::SelectConfiguration; },
         .status = STATUS_IO_DEVICE_ERROR,
         .times = 1});
    EXPECT_EQ(pnp->Stop(pdo).Status, STATUS_IO_DEVICE_ERROR);
    // a later start runs the whole sequence again, on the same worker
    PKTHREAD worker = ExtensionOf(pdo)->WorkerThread;
    // The creation count also catches an extra thread that would have ended again unnoticed.
    const SIZE_T threads = ksim::SystemThreadsCreated();
    EXPECT_EQ(pnp->Start(pdo).Status, STATUS_SUCCESS);
    EXPECT_EQ(ExtensionOf(pdo)->WorkerThread, worker);
    EXPECT_EQ(ksim::SystemThreadsCreated(), threads);
    RemoveAndUnplug(pdo);
}

TEST_P(LifecycleTest, RemovalWhileThePortIsOpenCompletesAndForgetsTheDevice) {
    PDEVICE_OBJECT pdo = PlugAndStart();
    // Sets the flag directly in place of a real open by the serial-port driver.
    WriteBooleanRelease(&ExtensionOf(pdo)->PortIsOpen, TRUE);
    EXPECT_EQ(RemoveAndUnplug(pdo).Status, STATUS_SUCCESS);  // passed down and completed
    EXPECT_EQ(gDevObj[5], nullptr);
    EXPECT_EQ(ksim::DevNodeCount(), 1u);  // the port's node stays while the port is open
    // Port 5 no longer leads to a device, so the call must refuse rather than touch freed memory.
    EXPECT_FALSE(KickTxForSerport(5));
}

TEST_P(LifecycleTest, OtherRequestsArePassedDownWithTheLowerStatus) {
    PDEVICE_OBJECT pdo = PlugAndStart();
    EXPECT_EQ(pnp->SendMinor(pdo, IRP_MN_QUERY_PNP_DEVICE_STATE).Status, STATUS_NOT_SUPPORTED);
    EXPECT_EQ(pnp->SendSystemControl(pdo).Status, STATUS_NOT_SUPPORTED);
    EXPECT_EQ(pnp->SendCreateOrClose(FdoOf(pdo), IRP_MJ_CREATE).Status, STATUS_SUCCESS);
    EXPECT_EQ(pnp->SendCreateOrClose(FdoOf(pdo), IRP_MJ_CLOSE).Status, STATUS_SUCCESS);
    POWER_STATE off;
    off.DeviceState = PowerDeviceD3;  // the state a device is in until its first wake-up
    EXPECT_EQ(pnp->SetPower(pdo, DevicePowerState, off).Status, STATUS_SUCCESS);
    EXPECT_GE(ksim::PowerQueueReleases(), 1u);
    ksim::WaitForPowerDeliveries();  // the dispatch routine leaves its count after the request
    EXPECT_EQ(ExtensionOf(pdo)->IoCount, 1);
    RemoveAndUnplug(pdo);
}

TEST_P(LifecycleTest, RemovalWaitsForEveryDispatchRoutineThatEnteredBeforeIt) {
    PDEVICE_OBJECT pdo = PlugAndStart();
    // A stop whose unconfigure request the bus holds for 200 ms of simulated time.
    bus->AddFault(
        pdo,
        {.matches = [](const sim::LoggedRequest& r) { return r.kind == Kind::SelectConfiguration; },
         .kind = sim::FaultKind::Delay,
         .delay = 200ms});
    // Those 200 ms cannot pass while this thread looks: the stepped clock stands still meanwhile.
    SteppedTime time(*bus);
    std::thread stopper([&] { pnp->Stop(pdo); });
    // Now the stop is inside its dispatch routine with a request pending, so the removal surely
    // starts after it has entered.
    ASSERT_TRUE(bus->WaitForPending(pdo, 0, 1));
    auto unconfigured = [&] {
        for (const auto& logged : bus->Log(pdo))
            if (logged.kind == Kind::SelectConfiguration && !logged.configures) return true;
        return false;
    };
    std::atomic<bool> removeReturned{false};
    bool stopFinishedFirst = false;
    std::thread remover([&] {
        pnp->Remove(pdo);
        // Taken the moment Remove returns; the plain bool is read only after the join, so it needs
        // no lock.
        stopFinishedFirst = unconfigured();
        removeReturned = true;
    });
    std::this_thread::sleep_for(50ms);  // at least; a removal that does not wait ends within it
    EXPECT_FALSE(removeReturned.load());
    // Until moves the clock on, so that the 200 ms pass, the stop completes and the removal can
    // follow.
    EXPECT_TRUE(SteppedTime::Until([&] { return removeReturned.load(); }));
    stopper.join();
    remover.join();
    EXPECT_TRUE(stopFinishedFirst);
    bus->Unplug(pdo);
}
}  // namespace
