/*
 * Checks the simulated kernel services the way a driver sees them: events and timed waits, pool,
 * named devices and their stacks, registry values, system threads, power requests, configuration
 * nodes and USB descriptor helpers. The tests make ordinary kernel calls and compare status codes
 * and outputs, while the ksim functions steer the simulation (clock, injected failures, system
 * mode) or hand back what it recorded. Violations, pool blocks and live objects are kept by the
 * simulation and not by a test, so a test that provokes misuse collects the records and releases
 * what it created before it ends.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>

#include "driver/kernel/Clock.h"
#include "driver/kernel/ConfigManager.h"
#include "driver/kernel/DeviceObject.h"
#include "driver/kernel/Dispatcher.h"
#include "driver/kernel/Irql.h"
#include "driver/kernel/ObjectManager.h"
#include "driver/kernel/ObjectNamespace.h"
#include "driver/kernel/Pool.h"
#include "driver/kernel/PortsInstaller.h"
#include "driver/kernel/Power.h"
#include "driver/kernel/Registry.h"
#include "driver/kernel/SimulationControl.h"
#include "driver/kernel/Status.h"
#include "driver/kernel/Thread.h"
#include "driver/kernel/Usb.h"
#include "driver/kernel/Violation.h"
#include "driver/tests/KernelFixture.h"

namespace {
using namespace std::chrono_literals;

// A negative timeout counts from now, in units of 100 ns, and a millisecond has 10000 of them:
// 5000ms becomes -50000000. A positive value would be read as an absolute time.
LARGE_INTEGER relative(std::chrono::milliseconds time) { return {-LONGLONG(time.count()) * 10000}; }

using EventTest = KernelTest;

// Both event types pass through the same steps, and only the last one tells them apart: the
// satisfied wait leaves a notification event at 1 and takes a synchronization event back to 0.
TEST_F(EventTest, NotificationStaysSignalledAndSynchronizationResetsOnEachSatisfiedWait) {
    struct Case {
        EVENT_TYPE type;
        LONG stateAfterWait;
    };
    for (const auto& c : {Case{NotificationEvent, 1}, Case{SynchronizationEvent, 0}}) {
        KEVENT event;
        KeInitializeEvent(&event, c.type, FALSE);
        // A timeout of zero polls: the wait returns at once with STATUS_TIMEOUT if the event is
        // not signalled. A null pointer in its place would wait without limit.
        LARGE_INTEGER poll{0};
        EXPECT_EQ(KeWaitForSingleObject(&event, Executive, KernelMode, FALSE, &poll),
                  STATUS_TIMEOUT);
        KeSetEvent(&event, 1, FALSE);
        EXPECT_EQ(KeWaitForSingleObject(&event, Executive, KernelMode, FALSE, &poll),
                  STATUS_SUCCESS);
        EXPECT_EQ(KeReadStateEvent(&event), c.stateAfterWait);
    }
}

// The three waits build on each other, because a satisfied wait resets the synchronization event.
// Moving or dropping one changes what the next one finds.
TEST_F(EventTest, WaitForAnyReportsTheFirstSignalledObjectAndWaitAllNeedsEvery) {
    KEVENT first, second;
    KeInitializeEvent(&first, NotificationEvent, FALSE);
    KeInitializeEvent(&second, SynchronizationEvent, TRUE);
    PVOID objects[] = {&first, &second};
    LARGE_INTEGER poll{0};
    // Only the second object is signalled, so the result is its index, 1, added to STATUS_WAIT_0.
    // This wait also resets that event, which the next step depends on.
    EXPECT_EQ(
        KeWaitForMultipleObjects(2, objects, WaitAny, Executive, KernelMode, FALSE, &poll, nullptr),
        STATUS_WAIT_0 + 1);
    KeSetEvent(&first, 0, FALSE);
    EXPECT_EQ(
        KeWaitForMultipleObjects(2, objects, WaitAll, Executive, KernelMode, FALSE, &poll, nullptr),
        STATUS_TIMEOUT);  // the synchronization event was consumed above
    KeSetEvent(&second, 0, FALSE);
    EXPECT_EQ(
        KeWaitForMultipleObjects(2, objects, WaitAny, Executive, KernelMode, FALSE, &poll, nullptr),
        STATUS_WAIT_0);  // both signalled: the first listed wins
}

// The clock stands still, so only the push can end the wait, however long the machine takes.
TEST_F(EventTest, ALongTimeOutEndsAsSoonAsTheTestDrivesTheClockPastIt) {
    // Must come before the waiter starts. With a running clock the wait could time out by itself,
    // and the test would no longer show that the push ended it.
    ksim::SetClockSpeed(0);
    KEVENT never;
    KeInitializeEvent(&never, NotificationEvent, FALSE);
    // STATUS_PENDING marks a wait that has not returned yet. The waiter overwrites it with the
    // status of its wait, here STATUS_TIMEOUT, so any other value means that the wait is over.
    std::atomic<NTSTATUS> result{STATUS_PENDING};
    std::thread waiter([&] {
        LARGE_INTEGER fiveSeconds = relative(5000ms);
        result = KeWaitForSingleObject(&never, Executive, KernelMode, FALSE, &fiveSeconds);
    });
    // Real time, with a limit far beyond what a loaded machine needs.
    auto eventually = [](auto condition) {
        // The limit is measured on the steady clock because the simulated one stands still and
        // would never reach it. The condition is evaluated once more after the loop, so a change
        // during the last sleep still counts.
        const auto end = std::chrono::steady_clock::now() + 30s;
        while (!condition() && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(1ms);
        return condition();
    };
    // A pending deadline shows that the waiter is inside its wait. If the clock were pushed
    // earlier, the five seconds would be counted from the new time, and nothing would move the
    // clock on to their end.
    EXPECT_TRUE(eventually([] { return ksim::NextWaitDeadline().has_value(); }));
    EXPECT_EQ(result.load(), STATUS_PENDING);
    ksim::AdvanceClock(5000ms);
    const bool ended = eventually([&] { return result != STATUS_PENDING; });
    if (!ended) KeSetEvent(&never, 0, FALSE);  // lets the waiter go, so that the test can end
    waiter.join();
    EXPECT_TRUE(ended);
    EXPECT_EQ(result.load(), STATUS_TIMEOUT);
    ksim::SetClockSpeed(1);
}

// Polling is allowed at DISPATCH_LEVEL since it can't block. The wait without a timeout is misuse
// even though the event is already signalled: what counts is that it might block, not that it
// does.
TEST_F(EventTest, BlockingAtDispatchLevelIsAViolationButPollingIsNot) {
    KEVENT event;
    KeInitializeEvent(&event, NotificationEvent, TRUE);
    KIRQL old;
    KeRaiseIrql(DISPATCH_LEVEL, &old);
    LARGE_INTEGER poll{0};
    KeWaitForSingleObject(&event, Executive, KernelMode, FALSE, &poll);
    EXPECT_TRUE(ksim::TakeViolations().empty());
    KeWaitForSingleObject(&event, Executive, KernelMode, FALSE, nullptr);
    LARGE_INTEGER delay = relative(1ms);
    KeDelayExecutionThread(KernelMode, FALSE, &delay);
    ExFreePool(ExAllocatePoolWithTag(PagedPool, 8, MakePoolTag('T', 'e', 's', 't')));
    KeLowerIrql(old);
    // The total covers the unlimited wait, the delay and the paged pool line. The poll adds
    // nothing, as the empty list before them shows.
    EXPECT_EQ(ksim::TakeViolations().size(), 3u);
}

using PoolTest = KernelTest;

// One block is left allocated and the other is freed twice on purpose. The leak must be the first
// problem listed, and its text must give the tag in readable order and the size, 24 bytes.
TEST_F(PoolTest, OutstandingBlocksAndDoubleFreesAreFoundByTheCleanCheck) {
    PVOID kept = ExAllocatePoolWithTag(NonPagedPool, 24, MakePoolTag('W', 'd', 'm', ' '));
    PVOID freed = ExAllocatePoolWithTag(NonPagedPool, 8, MakePoolTag('W', 'd', 'm', ' '));
    ExFreePool(freed);
    ExFreePool(freed);
    // The check has to run while the first block is still allocated. After the free below there
    // would be no leak to find.
    const auto problems = ksim::CheckClean();
    ASSERT_EQ(problems.size(), 3u);  // the leak, the double free and its violation
    EXPECT_NE(problems[0].find("'Wdm '"), std::string::npos);
    EXPECT_NE(problems[0].find("24 bytes"), std::string::npos);
    ExFreePool(kept);
    ksim::ResetPool();
}

// The first number is how many allocations still succeed and the second how many fail after them:
// with (1, 2) the first works, the second and third return null, and the fourth works again. Paged
// and nonpaged requests share one count.
TEST_F(PoolTest, InjectedFailuresHitExactlyTheChosenAllocations) {
    ksim::InjectPoolFailures(1, 2);
    PVOID first = ExAllocatePoolWithTag(NonPagedPool, 4, 'A');
    EXPECT_NE(first, nullptr);
    EXPECT_EQ(ExAllocatePoolWithTag(NonPagedPool, 4, 'A'), nullptr);
    EXPECT_EQ(ExAllocatePoolWithTag(PagedPool, 4, 'A'), nullptr);
    PVOID fourth = ExAllocatePoolWithTag(NonPagedPool, 4, 'A');
    EXPECT_NE(fourth, nullptr);
    ExFreePool(first);
    ExFreePool(fourth);

    // With a tag chosen, only allocations carrying it count. The 'A' allocation succeeds and
    // doesn't use up the single failure, which is still there for 'B'.
    ksim::InjectPoolFailures(0, 1);
    ksim::InjectPoolFailuresForTag('B');
    PVOID other = ExAllocatePoolWithTag(NonPagedPool, 4, 'A');
    EXPECT_NE(other, nullptr);
    EXPECT_EQ(ExAllocatePoolWithTag(NonPagedPool, 4, 'B'), nullptr);
    ExFreePool(other);
}

using ObjectTest = KernelTest;

// Follows a name through its life: created, refused when taken, reached through a link, and gone
// with its device. A collision is an ordinary status and no violation, which is why the refused
// delete below is the only one recorded.
TEST_F(ObjectTest, NamesCollideLinksLeadToDevicesAndStacksGrow) {
    PDRIVER_OBJECT driver = ksim::CreateDriverObject(u"\\Driver\\Names");
    UNICODE_STRING name, link;
    RtlInitUnicodeString(&name, u"\\Device\\SerialPort1");
    RtlInitUnicodeString(&link, u"\\DosDevices\\USBCOM-1");
    PDEVICE_OBJECT lower, upper, clash;
    ASSERT_EQ(IoCreateDevice(driver, 16, &name, FILE_DEVICE_SERIAL_PORT, 0, TRUE, &lower),
              STATUS_SUCCESS);
    EXPECT_EQ(IoCreateDevice(driver, 16, &name, FILE_DEVICE_SERIAL_PORT, 0, TRUE, &clash),
              STATUS_OBJECT_NAME_COLLISION);
    // A failed create must overwrite the output pointer with null, so a caller that looks only at
    // the pointer doesn't use an uninitialised one.
    EXPECT_EQ(clash, nullptr);
    EXPECT_EQ(IoCreateSymbolicLink(&link, &name), STATUS_SUCCESS);
    EXPECT_EQ(IoCreateSymbolicLink(&link, &name), STATUS_OBJECT_NAME_COLLISION);
    // The lookup ignores case and follows the symbolic link to the device behind its target name.
    EXPECT_EQ(ksim::LookupDevice(u"\\dosdevices\\usbcom-1"), lower);

    ASSERT_EQ(IoCreateDevice(driver, 0, nullptr, FILE_DEVICE_SERIAL_PORT, 0, FALSE, &upper),
              STATUS_SUCCESS);
    // The attach returns the device directly below the new one, here the one passed in because
    // nothing else was on top. The upper device's stack size becomes one more than the lower's, so
    // 1 + 1 = 2.
    EXPECT_EQ(IoAttachDeviceToDeviceStack(upper, lower), lower);
    EXPECT_EQ(upper->StackSize, 2);
    EXPECT_EQ(IoGetAttachedDevice(lower), upper);
    IoDeleteDevice(upper);  // refused: still attached
    EXPECT_EQ(ksim::TakeViolations().size(), 1u);
    // The detach takes the lower device, the one that attaching returned, and not the device being
    // removed from the stack. Only after it can the upper one be deleted.
    IoDetachDevice(lower);
    IoDeleteDevice(upper);
    IoDeleteDevice(lower);
    EXPECT_EQ(ksim::LookupDevice(u"\\Device\\SerialPort1"), nullptr);
    // Deleting a device removes its own name but not the links that point to it, so the link still
    // has to be deleted separately.
    EXPECT_EQ(IoDeleteSymbolicLink(&link), STATUS_SUCCESS);
    EXPECT_EQ(IoDeleteSymbolicLink(&link), STATUS_OBJECT_NAME_NOT_FOUND);
    ksim::DeleteDriverObject(driver);
}

TEST_F(ObjectTest, RegistryValueQueryReportsWhatDoesNotFit) {
    PDRIVER_OBJECT driver = ksim::CreateDriverObject(u"\\Driver\\Reg");
    PDEVICE_OBJECT device;
    IoCreateDevice(driver, 0, nullptr, FILE_DEVICE_UNKNOWN, 0, FALSE, &device);
    // A REG_DWORD is stored as its bytes with the lowest first, so these four are the value 1.
    ksim::SetDeviceRegistryValue(device, u"MultiportDevice", REG_DWORD, {1, 0, 0, 0});
    HANDLE key;
    ASSERT_EQ(IoOpenDeviceRegistryKey(device, PLUGPLAY_REGKEY_DEVICE, 0x20000, &key),
              STATUS_SUCCESS);
    UNICODE_STRING value, missing;
    RtlInitUnicodeString(&value, u"MultiportDevice");
    RtlInitUnicodeString(&missing, u"Missing");
    alignas(8) UCHAR buffer[64];
    ULONG needed = 0;
    // The fixed part of the structure takes 20 bytes and the name 15 characters of two bytes, so
    // 50 bytes lie in front of the data. Thirty bytes hold the fixed part but not the rest, which
    // gives STATUS_BUFFER_OVERFLOW; the whole 64 are enough.
    EXPECT_EQ(ZwQueryValueKey(key, &value, KeyValueFullInformation, buffer, 30, &needed),
              STATUS_BUFFER_OVERFLOW);
    ASSERT_EQ(ZwQueryValueKey(key, &value, KeyValueFullInformation, buffer, sizeof buffer, &needed),
              STATUS_SUCCESS);
    const auto* full = reinterpret_cast<KEY_VALUE_FULL_INFORMATION*>(buffer);
    EXPECT_EQ(full->DataLength, 4u);
    EXPECT_EQ(buffer[full->DataOffset], 1);
    // The data is the last thing in the structure, so the size needed is the data's offset plus
    // its four bytes.
    EXPECT_EQ(needed, full->DataOffset + 4);
    EXPECT_EQ(
        ZwQueryValueKey(key, &missing, KeyValueFullInformation, buffer, sizeof buffer, &needed),
        STATUS_OBJECT_NAME_NOT_FOUND);
    EXPECT_EQ(ZwClose(key), STATUS_SUCCESS);
    EXPECT_EQ(ZwClose(key), STATUS_INVALID_HANDLE);
    IoDeleteDevice(device);
    ksim::DeleteDriverObject(driver);
}

// Shared between a test and the system thread it starts. The thread holds a plain pointer to it,
// so the probe has to outlive the thread.
struct ThreadProbe {
    KEVENT go;
    std::atomic<KPRIORITY> priorityBefore{0};
    std::atomic<bool> afterTerminate{false};
    static VOID main(PVOID context) {
        auto* probe = static_cast<ThreadProbe*>(context);
        probe->priorityBefore = KeSetPriorityThread(KeGetCurrentThread(), 17);
        KeWaitForSingleObject(&probe->go, Executive, KernelMode, FALSE, nullptr);
        PsTerminateSystemThread(STATUS_SUCCESS);
        // Reached only if PsTerminateSystemThread returns. It must end the thread, so the flag has
        // to stay false.
        probe->afterTerminate = true;
    }
};

// A handle and a pointer reference keep a thread object alive independently. The reference is
// taken through the handle before that is closed, and after that it alone keeps the object usable,
// even once the thread has ended.
TEST_F(ObjectTest, SystemThreadEndsThroughTerminateAndItsObjectLivesWhileReferenced) {
    ThreadProbe probe;
    KeInitializeEvent(&probe.go, NotificationEvent, FALSE);
    HANDLE handle;
    ASSERT_EQ(PsCreateSystemThread(&handle, THREAD_ALL_ACCESS, nullptr, nullptr, nullptr,
                                   ThreadProbe::main, &probe),
              STATUS_SUCCESS);
    PVOID thread = nullptr;
    ASSERT_EQ(
        ObReferenceObjectByHandle(handle, THREAD_ALL_ACCESS, nullptr, KernelMode, &thread, nullptr),
        STATUS_SUCCESS);
    ZwClose(handle);
    KeSetEvent(&probe.go, 0, FALSE);
    // A thread object becomes signalled when its thread ends, so the values the thread stored can
    // be read after this wait.
    EXPECT_EQ(KeWaitForSingleObject(thread, Executive, KernelMode, FALSE, nullptr), STATUS_SUCCESS);
    EXPECT_EQ(KeQueryPriorityThread(static_cast<PKTHREAD>(thread)), 17);
    EXPECT_EQ(probe.priorityBefore.load(), 8);
    EXPECT_FALSE(probe.afterTerminate.load());
    ASSERT_TRUE(ksim::WaitForSystemThreads(5s));
    EXPECT_EQ(ksim::LiveObjects(), 1u);  // still referenced
    ObfDereferenceObject(thread);
    EXPECT_EQ(ksim::LiveObjects(), 0u);

    // Makes only the next creation fail, with the given status. No thread is started, so the
    // handle must not be closed or used afterwards.
    ksim::FailThreadCreation(STATUS_INSUFFICIENT_RESOURCES, 1);
    EXPECT_EQ(PsCreateSystemThread(&handle, THREAD_ALL_ACCESS, nullptr, nullptr, nullptr,
                                   ThreadProbe::main, &probe),
              STATUS_INSUFFICIENT_RESOURCES);
}

// The dispatch routine is a plain function pointer without a context argument, so its switches and
// results are static. A test must set pend before each request, because the dispatch may already
// run inside the requesting call.
struct PowerDriver {
    inline static PIRP held = nullptr;
    inline static bool pend = false;
    inline static std::thread::id delivered;
    static NTSTATUS dispatch(PDEVICE_OBJECT device, PIRP irp) {
        delivered = std::this_thread::get_id();
        // Lets the power manager deliver the next power IRP. It has to come before the completion,
        // after which the IRP no longer belongs to the driver and can't be touched.
        PoStartNextPowerIrp(irp);
        PIO_STACK_LOCATION location = IoGetCurrentIrpStackLocation(irp);
        PoSetPowerState(device, location->Parameters.Power.Type, location->Parameters.Power.State);
        // Set before the branch, so a pended IRP carries its final status too, and whoever
        // completes it later only has to call IoCompleteRequest.
        irp->IoStatus.Status = STATUS_SUCCESS;
        if (pend) {
            IoMarkIrpPending(irp);
            held = irp;
            return STATUS_PENDING;
        }
        IoCompleteRequest(irp, IO_NO_INCREMENT);
        return STATUS_SUCCESS;
    }
    // The starting values differ from what a successful callback stores, so a callback that never
    // ran, or left out a field, shows in the checks.
    struct Completion {
        int calls = 0;
        UCHAR minor = 0xFF;
        DEVICE_POWER_STATE state = PowerDeviceUnspecified;
        NTSTATUS status = STATUS_PENDING;
    };
    static VOID done(PDEVICE_OBJECT, UCHAR minor, POWER_STATE state, PVOID context,
                     PIO_STATUS_BLOCK ioStatus) {
        auto* completion = static_cast<Completion*>(context);
        ++completion->calls;
        completion->minor = minor;
        completion->state = state.DeviceState;
        completion->status = ioStatus->Status;
    }
};

// Kind, the request reaches the stack in the caller; unkind, from a thread of the power manager.
TEST_F(ObjectTest, RequestedPowerIrpsReachTheStackAndReportBackOnce) {
    PDRIVER_OBJECT driver = ksim::CreateDriverObject(u"\\Driver\\Power");
    driver->MajorFunction[IRP_MJ_POWER] = PowerDriver::dispatch;
    PDEVICE_OBJECT device;
    IoCreateDevice(driver, 0, nullptr, FILE_DEVICE_UNKNOWN, 0, FALSE, &device);
    for (auto mode : {ksim::SystemMode::Kind, ksim::SystemMode::Unkind}) {
        ksim::SetSystemMode(mode);
        for (bool pend : {false, true}) {
            SCOPED_TRACE(std::string(mode == ksim::SystemMode::Kind ? "kind" : "unkind") +
                         (pend ? ", pended" : ""));
            PowerDriver::pend = pend;
            PowerDriver::Completion completion;
            POWER_STATE d3;
            d3.DeviceState = PowerDeviceD3;
            // The request returns STATUS_PENDING even when the IRP was delivered and completed
            // inside the call. The outcome arrives only through the callback.
            EXPECT_EQ(PoRequestPowerIrp(device, IRP_MN_SET_POWER, d3, PowerDriver::done,
                                        &completion, nullptr),
                      STATUS_PENDING);
            // In unkind mode another thread writes the static fields and perhaps the completion,
            // so they may be read only after this wait.
            ksim::WaitForPowerDeliveries();
            EXPECT_EQ(PowerDriver::delivered != std::this_thread::get_id(),
                      mode == ksim::SystemMode::Unkind);
            // A held IRP must not have reported yet. Completing it here runs the callback, which
            // brings the count from 0 to 1.
            if (pend) {
                EXPECT_EQ(completion.calls, 0);
                IoCompleteRequest(PowerDriver::held, IO_NO_INCREMENT);
            }
            EXPECT_EQ(completion.calls, 1);
            EXPECT_EQ(completion.minor, IRP_MN_SET_POWER);
            EXPECT_EQ(completion.state, PowerDeviceD3);
            EXPECT_EQ(completion.status, STATUS_SUCCESS);
        }
    }
    // Two modes with pend off and on make four requests, and each dispatch reports one state and
    // releases the queue once.
    const auto reports = ksim::TakePowerStateReports();
    ASSERT_EQ(reports.size(), 4u);
    EXPECT_EQ(reports[0].device, device);
    EXPECT_EQ(reports[0].type, DevicePowerState);
    EXPECT_EQ(reports[0].state.DeviceState, PowerDeviceD3);
    EXPECT_EQ(ksim::PowerQueueReleases(), 4u);
    IoDeleteDevice(device);
    ksim::DeleteDriverObject(driver);
}

using ConfigManagerTest = KernelTest;

// Builds an I/O resource descriptor with a single range: 24 bytes, of which the range takes the
// last 12. The minimum address is stored low byte first, so 0x3F8 becomes 0xF8, 0x03.
std::vector<UCHAR> ioResource(USHORT minimum) {
    std::vector<UCHAR> data(24, 0);
    data[0] = 1;   // one range
    data[2] = 12;  // range size
    data[12] = 0xFF, data[13] = 0xFF;
    data[14] = 8;
    data[16] = UCHAR(minimum), data[17] = UCHAR(minimum >> 8);
    return data;
}

// The port gets its name only when a range that belongs to a serial port is added: 0x378 leaves
// PORTNAME missing, 0x3F8 creates it. The number passed to EnablePortsInstaller is the one in the
// name, COM5.
TEST_F(ConfigManagerTest, NodesAreUniqueRemovableAndNamedByThePortsInstaller) {
    ksim::EnablePortsInstaller(5);
    DEVNODE root, port, child, again;
    ASSERT_EQ(CONFIGMG_Locate_DevNode(&root, nullptr, 0), CR_SUCCESS);
    ASSERT_EQ(CONFIGMG_Create_DevNode(&port, "USBPorts\\VID_1234&PID_00AB\\0000", root, 0),
              CR_SUCCESS);
    EXPECT_EQ(CONFIGMG_Create_DevNode(&again, "USBPorts\\VID_1234&PID_00AB\\0000", root, 0),
              CR_ALREADY_SUCH_DEVNODE);
    ASSERT_EQ(CONFIGMG_Create_DevNode(&child, "Child\\0", port, 0), CR_SUCCESS);

    LOG_CONF conf;
    ASSERT_EQ(CONFIGMG_Add_Empty_Log_Conf(&conf, port, LCPRI_DESIRED, BASIC_LOG_CONF), CR_SUCCESS);
    const auto other = ioResource(0x378);  // not a serial port's range
    ASSERT_EQ(CONFIGMG_Add_Res_Des(nullptr, conf, ResType_IO, other.data(), ULONG(other.size()), 0),
              CR_SUCCESS);
    ULONG length = 0;
    EXPECT_EQ(CONFIGMG_Read_Registry_Value(port, nullptr, "PORTNAME", REG_SZ, nullptr, &length, 0),
              CR_NO_SUCH_VALUE);
    const auto serial = ioResource(0x3F8);
    ASSERT_EQ(
        CONFIGMG_Add_Res_Des(nullptr, conf, ResType_IO, serial.data(), ULONG(serial.size()), 0),
        CR_SUCCESS);
    // A null buffer with length 0 asks for the size: four characters and the terminating zero make
    // 5.
    EXPECT_EQ(CONFIGMG_Read_Registry_Value(port, nullptr, "PORTNAME", REG_SZ, nullptr, &length, 0),
              CR_SUCCESS);
    EXPECT_EQ(length, 5u);
    char name[64] = {};
    // The length goes in as the buffer's size and comes out as the value's, so it has to be set
    // again before each read.
    length = 3;
    EXPECT_EQ(CONFIGMG_Read_Registry_Value(port, nullptr, "PORTNAME", REG_SZ, name, &length, 0),
              CR_BUFFER_SMALL);
    length = sizeof name;
    EXPECT_EQ(CONFIGMG_Read_Registry_Value(port, nullptr, "PORTNAME", REG_SZ, name, &length, 0),
              CR_SUCCESS);
    EXPECT_STREQ(name, "COM5");

    // The count covers the port and its child, but neither the root nor the refused duplicate.
    // Removing the port takes the child with it.
    EXPECT_EQ(ksim::DevNodeCount(), 2u);
    EXPECT_EQ(CONFIGMG_Remove_SubTree(port, 0), CR_SUCCESS);
    EXPECT_EQ(ksim::DevNodeCount(), 0u);
    EXPECT_EQ(CONFIGMG_Remove_SubTree(port, 0), CR_INVALID_DEVNODE);
    ksim::FailConfigManagerService(LocateDevNodeService, CR_FAILURE);
    EXPECT_EQ(CONFIGMG_Locate_DevNode(&root, nullptr, 0), CR_FAILURE);
}

using UsbLibraryTest = KernelTest;

TEST_F(UsbLibraryTest, ParsingMatchesEveryGivenCriterionAndTheRequestHasRoomForEachPipe) {
    // configuration with interface 0 (class 2, one endpoint) and interface 1 (class 0x0A, two)
    const UCHAR bytes[] = {9,    2, 39, 0, 2,    1, 0,  0x80, 50, 9, 4, 0,    0, 1,  2,    2,
                           0xFF, 0, 7,  5, 0x81, 3, 10, 0,    1,  9, 4, 1,    0, 2,  0x0A, 0,
                           0,    0, 7,  5, 0x02, 2, 64, 0,    0,  7, 5, 0x83, 2, 64, 0,    0};
    auto* config = reinterpret_cast<PUSB_CONFIGURATION_DESCRIPTOR>(const_cast<UCHAR*>(bytes));
    // A criterion of -1 matches anything, so the search returns the first interface descriptor it
    // meets.
    auto* first = USBD_ParseConfigurationDescriptorEx(config, config, -1, -1, -1, -1, -1);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->bInterfaceNumber, 0);
    auto* data = USBD_ParseConfigurationDescriptorEx(config, config, 1, 0, 0x0A, 0, 0);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->bNumEndpoints, 2);
    // Number, setting, class and subclass all match interface 0. Only the protocol differs, 0
    // against 0xFF, and one mismatch is enough for null.
    EXPECT_EQ(USBD_ParseConfigurationDescriptorEx(config, config, 0, 0, 2, 2, 0), nullptr);

    // The entry with a null descriptor ends the list. The request fills in each Interface pointer
    // with the place of that interface inside the URB.
    USBD_INTERFACE_LIST_ENTRY list[] = {{first, nullptr}, {data, nullptr}, {nullptr, nullptr}};
    PURB urb = USBD_CreateConfigurationRequestEx(config, list);
    ASSERT_NE(urb, nullptr);
    EXPECT_EQ(list[0].Interface->NumberOfPipes, 1u);
    EXPECT_EQ(list[1].Interface->NumberOfPipes, 2u);
    EXPECT_EQ(reinterpret_cast<UCHAR*>(list[1].Interface),
              reinterpret_cast<UCHAR*>(list[0].Interface) + list[0].Interface->Length);
    // The interfaces lie one after the other, so the URB's length must reach exactly to the end of
    // the last. A length that is too short would cut off pipes.
    EXPECT_EQ(urb->UrbHeader.Length, reinterpret_cast<UCHAR*>(list[1].Interface) +
                                         list[1].Interface->Length - reinterpret_cast<UCHAR*>(urb));
    // One free releases everything: the Interface pointers in the list point into this block and
    // are invalid from here on.
    ExFreePool(urb);
}
}  // namespace
