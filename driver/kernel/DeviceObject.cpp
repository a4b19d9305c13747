/*
 * Builds driver and device objects in pool memory and keeps the links between them. Each driver
 * heads a singly linked list of its devices, while stacked devices point to each other, upwards
 * through AttachedDevice and downwards through AttachedTo. A driver object comes first, and
 * devices are then created on it and attached. Teardown runs the other way: a device is detached,
 * then deleted, and the driver object goes last.
 */
#include "driver/kernel/DeviceObject.h"

#include <cstring>

#include "driver/kernel/ObjectNamespace.h"
#include "driver/kernel/Pool.h"
#include "driver/kernel/Registry.h"
#include "driver/kernel/Status.h"
#include "driver/kernel/Violation.h"
#include "driver/kernel/WorkItem.h"

namespace {
constexpr ULONG deviceTag = MakePoolTag('D', 'e', 'v', 'O');
constexpr ULONG driverTag = MakePoolTag('D', 'r', 'v', 'O');

// Returns the status as a constant because completing the request may free it, so it cannot be
// read back afterwards.
NTSTATUS invalidDeviceRequest(PDEVICE_OBJECT, PIRP irp) {
    irp->IoStatus.Status = STATUS_INVALID_DEVICE_REQUEST;
    irp->IoStatus.Information = 0;
    IoCompleteRequest(irp, IO_NO_INCREMENT);
    return STATUS_INVALID_DEVICE_REQUEST;
}

// Walks the links rather than the devices, so the head of the list and a later entry are removed
// alike. A device that is not listed changes nothing.
void unlinkFromDriver(PDEVICE_OBJECT device) {
    PDEVICE_OBJECT* link = &device->DriverObject->DeviceObject;
    while (*link != nullptr && *link != device) link = &(*link)->NextDevice;
    if (*link == device) *link = device->NextDevice;
}

// Extensions follow the object, aligned for any field type.
constexpr SIZE_T extensionOffset() { return (sizeof(DEVICE_OBJECT) + 15) & ~SIZE_T(15); }
}  // namespace

NTSTATUS IoCreateDevice(PDRIVER_OBJECT driver, ULONG extensionSize, PUNICODE_STRING name,
                        DEVICE_TYPE type, ULONG characteristics, BOOLEAN exclusive,
                        PDEVICE_OBJECT* result) {
    *result = nullptr;
    // The padding before the extension counts towards the allocation: an object of 100 bytes would
    // put its extension at offset 112.
    const SIZE_T size = extensionOffset() + extensionSize;
    auto* device =
        static_cast<PDEVICE_OBJECT>(ExAllocatePoolWithTag(NonPagedPool, size, deviceTag));
    if (device == nullptr) return STATUS_INSUFFICIENT_RESOURCES;
    std::memset(device, 0, size);
    if (name != nullptr) {
        // The name is entered before the device joins the driver's list, so a refused name leaves
        // only the memory to give back.
        const NTSTATUS status = ksim::InsertDeviceName(ksim::ToString(name), device);
        if (!NT_SUCCESS(status)) {
            ExFreePoolWithTag(device, deviceTag);
            return status;
        }
    }
    device->Type = IO_TYPE_DEVICE;
    device->Size = USHORT(sizeof(DEVICE_OBJECT) + extensionSize);
    device->DriverObject = driver;
    device->Flags = DO_DEVICE_INITIALIZING | (exclusive ? DO_EXCLUSIVE : 0);
    device->Characteristics = characteristics;
    device->DeviceType = type;
    device->StackSize = 1;
    device->DeviceExtension =
        extensionSize > 0 ? reinterpret_cast<UCHAR*>(device) + extensionOffset() : nullptr;
    device->NextDevice = driver->DeviceObject;
    driver->DeviceObject = device;
    *result = device;
    return STATUS_SUCCESS;
}

VOID IoDeleteDevice(PDEVICE_OBJECT device) {
    if (device->Type != IO_TYPE_DEVICE) {
        KeReportViolation("IoDeleteDevice of %p, which is not a device (deleted twice?)",
                          (void*)device);
        return;
    }
    // Refused rather than done, so that the stack stays intact for the test that reports it.
    if (device->AttachedTo != nullptr) {
        KeReportViolation("IoDeleteDevice of a device still attached to a lower device");
        return;
    }
    if (device->AttachedDevice != nullptr) {
        KeReportViolation("IoDeleteDevice of a device with another device attached above it");
        return;
    }
    if (KiWorkItemQueuedFor(device))
        KeReportViolation("IoDeleteDevice of a device whose work item has not run yet");
    // Names and the registry key are looked up by this device's address, so they go before its
    // memory does.
    ksim::RemoveDeviceNames(device);
    ksim::ForgetDeviceRegistryKey(device);
    unlinkFromDriver(device);
    device->Type = 0;
    ExFreePoolWithTag(device, deviceTag);
}

PDEVICE_OBJECT IoGetAttachedDevice(PDEVICE_OBJECT device) {
    while (device->AttachedDevice != nullptr) device = device->AttachedDevice;
    return device;
}

// Attaches to the top of the stack that target belongs to, not to target itself. With B already
// above A, attaching C to A links C to B, returns B and gives C a StackSize one larger than B's.
// The caller passes requests down to the returned device.
PDEVICE_OBJECT IoAttachDeviceToDeviceStack(PDEVICE_OBJECT source, PDEVICE_OBJECT target) {
    PDEVICE_OBJECT top = IoGetAttachedDevice(target);
    top->AttachedDevice = source;
    source->AttachedTo = top;
    source->StackSize = CCHAR(top->StackSize + 1);
    return top;
}

// Takes the lower device, the one IoAttachDeviceToDeviceStack returned, not the one that leaves.
// Both links are cleared, after which IoDeleteDevice no longer refuses the upper device for being
// attached.
VOID IoDetachDevice(PDEVICE_OBJECT target) {
    PDEVICE_OBJECT above = target->AttachedDevice;
    if (above == nullptr) {
        KeReportViolation("IoDetachDevice on a device with nothing attached");
        return;
    }
    above->AttachedTo = nullptr;
    target->AttachedDevice = nullptr;
}

namespace ksim {
PDRIVER_OBJECT CreateDriverObject(const std::u16string& name) {
    // One block holds the object, its extension and the name with its terminator, so a single free
    // releases all three and DriverName stays valid as long as the object.
    const SIZE_T size =
        sizeof(DRIVER_OBJECT) + sizeof(DRIVER_EXTENSION) + (name.size() + 1) * sizeof(WCHAR);
    auto* driver =
        static_cast<PDRIVER_OBJECT>(ExAllocatePoolWithTag(NonPagedPool, size, driverTag));
    std::memset(driver, 0, size);
    driver->DriverExtension = reinterpret_cast<DRIVER_EXTENSION*>(driver + 1);
    driver->DriverExtension->DriverObject = driver;
    auto* text = reinterpret_cast<WCHAR*>(driver->DriverExtension + 1);
    std::memcpy(text, name.c_str(), (name.size() + 1) * sizeof(WCHAR));
    RtlInitUnicodeString(&driver->DriverName, text);
    // IofCallDriver calls through this table without a null check, so every slot needs a routine.
    for (auto& dispatch : driver->MajorFunction) dispatch = invalidDeviceRequest;
    return driver;
}

VOID DeleteDriverObject(PDRIVER_OBJECT driver) {
    if (driver->DeviceObject != nullptr)
        KeReportViolation("driver object deleted while it still has devices");
    ExFreePoolWithTag(driver, driverTag);
}
}  // namespace ksim

KIRQL KiDispatchIrqlOf(UCHAR majorFunction) {
    switch (majorFunction) {
        case IRP_MJ_CREATE:
        case IRP_MJ_CLOSE:
        case IRP_MJ_CLEANUP:
        case IRP_MJ_DEVICE_CONTROL:
        case IRP_MJ_PNP:
        case IRP_MJ_SYSTEM_CONTROL:
            return DRIVER_DISPATCH_PAGED_IRQL;
        default:
            return DRIVER_DISPATCH_IRQL;
    }
}
