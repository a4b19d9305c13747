/*
 * Builds the driver's device object for a cable and places it on the cable's device stack.
 * USB2SER_PnPAddDevice first has USB2SER_CreateDeviceObject find a free name, publish a link and
 * prepare the extension's events and locks, then fills in the remaining state and attaches. The
 * link name is kept in the extension, where the removal finds it to delete the link.
 */
#include <cstring>

#include "driver/kernel/Irql.h"
#include "driver/kernel/ObjectNamespace.h"
#include "driver/pnp/PlugAndPlay.h"

namespace {
constexpr ULONG maximumInstances = 256;

// Index of the last character before the terminator: the 20-element array of \Device\SerialPort0
// gives 18, the position of its 0.
template <SIZE_T N>
constexpr SIZE_T lastCharacter(const WCHAR (&)[N]) {
    return N - 2;
}
}  // namespace

NTSTATUS USB2SER_CreateDeviceObject(PDRIVER_OBJECT DriverObject, PDEVICE_OBJECT* DeviceObject) {
    PAGED_CODE();
    WCHAR deviceName[] = u"\\Device\\SerialPort0";
    WCHAR linkName[] = u"\\DosDevices\\USBCOM-0";
    static_assert(sizeof linkName <= sizeof DEVICE_EXTENSION::SymbolicLinkName);
    UNICODE_STRING deviceString, linkString;
    NTSTATUS status = STATUS_UNSUCCESSFUL;
    PDEVICE_OBJECT device = nullptr;
    ULONG instance = 1;
    for (; instance <= maximumInstances; ++instance) {
        // Adding the instance to 0x30 changes one character and never the length: 1 gives the
        // character 1, 10 gives 0x3A, a colon. Any failure to create moves on to the next
        // instance, and the last status is returned when all 256 fail.
        deviceName[lastCharacter(deviceName)] = WCHAR(0x30 + instance);
        linkName[lastCharacter(linkName)] = WCHAR(0x30 + instance);
        RtlInitUnicodeString(&deviceString, deviceName);
        status = IoCreateDevice(DriverObject, sizeof(DEVICE_EXTENSION), &deviceString,
                                FILE_DEVICE_SERIAL_PORT, 0, TRUE, &device);
        if (NT_SUCCESS(status)) break;
    }
    if (!NT_SUCCESS(status)) return status;

    RtlInitUnicodeString(&linkString, linkName);
    status = IoCreateSymbolicLink(&linkString, &deviceString);
    if (!NT_SUCCESS(status)) {
        // A device that cannot be published is of no use and would never be deleted.
        IoDeleteDevice(device);
        return status;
    }
    PDEVICE_EXTENSION extension = USB2SER_Extension(device);
    // The copy includes the terminator, which USB2SER_Cleanup needs to measure the name.
    std::memcpy(extension->SymbolicLinkName, linkName, sizeof linkName);
    KeInitializeEvent(&extension->RemoveEvent, SynchronizationEvent, FALSE);
    // The idle events start signalled because no data or control request is outstanding yet, so a
    // wait on them passes at once.
    KeInitializeEvent(&extension->DataIdleEvent, NotificationEvent, TRUE);
    KeInitializeEvent(&extension->CtrlIdleEvent, NotificationEvent, TRUE);
    KeInitializeSpinLock(&extension->IdleLock);
    KeInitializeSpinLock(&extension->InterfaceLock);
    KeInitializeSpinLock(&extension->ControlLock);
    KeInitializeSpinLock(&extension->CaptureLock);
    extension->InstanceNumber = instance;
    *DeviceObject = device;
    return status;
}

NTSTATUS USB2SER_PnPAddDevice(PDRIVER_OBJECT DriverObject, PDEVICE_OBJECT PhysicalDeviceObject) {
    PAGED_CODE();
    PDEVICE_OBJECT device = nullptr;
    const NTSTATUS status = USB2SER_CreateDeviceObject(DriverObject, &device);
    if (!NT_SUCCESS(status)) return status;
    PDEVICE_EXTENSION extension = USB2SER_Extension(device);
    extension->FunctionalDeviceObject = device;
    device->Flags |= DO_DIRECT_IO | DO_POWER_PAGABLE;
    device->Flags &= ~DO_DEVICE_INITIALIZING;
    extension->DevicePowerState = PowerDeviceD3;
    extension->IoCount = 0;
    extension->DataIoCount = 0;
    extension->CtrlIoCount = 0;
    extension->Removing = FALSE;
    extension->CaptureMode = FALSE;
    extension->PhysicalDeviceObject = PhysicalDeviceObject;
    extension->TopOfStackDeviceObject = IoAttachDeviceToDeviceStack(device, PhysicalDeviceObject);
    USB2SER_IncrementIoCount(device);  // held until removal
    return status;
}
