/*
 * Carries out the device's own steps of start, stop and removal for the Plug and Play handlers. A
 * start reads the descriptor, derives the chip type and configures; a stop selects no
 * configuration; a removal frees the interface copies and settles what becomes of the device node.
 * Deleting the link and telling the serial-port driver are separate calls, which the removal
 * sequence makes before USB2SER_RemoveDevice.
 */
#include "driver/kernel/Interlocked.h"
#include "driver/kernel/Irql.h"
#include "driver/kernel/ObjectNamespace.h"
#include "driver/kernel/Pool.h"
#include "driver/naming/PortNaming.h"
#include "driver/pnp/PlugAndPlay.h"
#include "driver/power/PowerManagement.h"
#include "driver/serial/SerialServices.h"
#include "driver/usb/UsbRequests.h"

namespace {
// Decided from the descriptor even when reading it failed; an unknown kind keeps the old type.
void decideChipType(PDEVICE_EXTENSION extension) {
    const USB_DEVICE_DESCRIPTOR& descriptor = extension->DeviceDescriptor;
    // The class is tested before the packet size: class 0xFF with 64-byte packets gives type 1,
    // not 2, while class 0 with 8-byte packets leaves ChipType as it was.
    if (descriptor.bDeviceClass == 2)
        extension->ChipType = 0;
    else if (descriptor.bDeviceClass == 0xFF)
        extension->ChipType = 1;
    else if (descriptor.bMaxPacketSize0 == 64)
        extension->ChipType = 2;
}

// Taking the pointer by reference clears the extension's field too, so a repeated call finds null
// and does nothing.
void freeInterfaceInformation(PUSBD_INTERFACE_INFORMATION& information) {
    if (information == nullptr) return;
    ExFreePoolWithTag(information, BRX2COM_POOL_TAG);
    information = nullptr;
}
}  // namespace

// The descriptor is stored only when all of it arrived: a part would mix with the old bytes.
NTSTATUS USB2SER_StartDevice(PDEVICE_OBJECT DeviceObject) {
    PAGED_CODE();
    PDEVICE_EXTENSION extension = USB2SER_Extension(DeviceObject);
    USB_DEVICE_DESCRIPTOR descriptor{};
    ULONG length = 0;
    NTSTATUS status = USB2SER_GetDeviceDescriptor(DeviceObject, &descriptor, &length);
    // A transfer can succeed and still be short: 8 of the descriptor's 18 bytes become a failure
    // here.
    if (NT_SUCCESS(status) &&
        (length != sizeof descriptor || descriptor.bDescriptorType != USB_DEVICE_DESCRIPTOR_TYPE))
        status = STATUS_DEVICE_CONFIGURATION_ERROR;
    if (NT_SUCCESS(status)) {
        extension->DeviceDescriptor = descriptor;
        extension->VendorId = descriptor.idVendor;
        extension->ProductId = descriptor.idProduct;
    }
    decideChipType(extension);
    if (!NT_SUCCESS(status)) return status;
    const NTSTATUS configured = USB2SER_ConfigureDevice(DeviceObject);
    USB2SER_ControlRemoteWakeup(DeviceObject, TRUE);
    return configured;
}

NTSTATUS USB2SER_StopDevice(PDEVICE_OBJECT DeviceObject) {
    PAGED_CODE();
    auto* urb = static_cast<PURB>(
        ExAllocatePoolWithTag(NonPagedPool, sizeof(_URB_SELECT_CONFIGURATION), BRX2COM_POOL_TAG));
    if (urb == nullptr) return STATUS_NO_MEMORY;
    UsbBuildSelectConfigurationRequest(urb, sizeof(_URB_SELECT_CONFIGURATION), nullptr);
    const NTSTATUS status = USB2SER_CallUSBD(DeviceObject, urb);
    ExFreePoolWithTag(urb, BRX2COM_POOL_TAG);
    return status;
}

// The node of a port still open is kept for the port's closing or the cable's return.
NTSTATUS USB2SER_RemoveDevice(PDEVICE_OBJECT DeviceObject) {
    PAGED_CODE();
    PDEVICE_EXTENSION extension = USB2SER_Extension(DeviceObject);
    freeInterfaceInformation(extension->InterfaceInfo0);
    freeInterfaceInformation(extension->InterfaceInfo1);
    if (ReadBooleanAcquire(&extension->PortIsOpen)) {
        // The node has to outlive the extension, which goes with the device object after this
        // call, so it is filed under the port number.
        USB2SER_KeepDevNode(InterlockedRead(&extension->PortNumber), extension->DevNode);
        return STATUS_SUCCESS;
    }
    if (!USB2SER_DeleteDevNode(DeviceObject)) return STATUS_UNSUCCESSFUL;
    return STATUS_SUCCESS;
}

VOID USB2SER_Cleanup(PDEVICE_OBJECT DeviceObject) {
    PAGED_CODE();
    UNICODE_STRING link;
    // The string points into the extension, so this must run before the device object is deleted.
    RtlInitUnicodeString(&link, USB2SER_Extension(DeviceObject)->SymbolicLinkName);
    IoDeleteSymbolicLink(&link);
}

LONG USB2SER_CableRemove(LONG PortNumber) {
    PAGED_CODE();
    // One read serves both the test and the call, so a callback cleared in between cannot turn
    // into a call through null.
    if (CABLEREMOVE* callback = InterlockedReadPointer(&pCableRemove)) callback(PortNumber);
    return 0;
}
