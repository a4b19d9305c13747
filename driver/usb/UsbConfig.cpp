#include <cstring>

#include "driver/kernel/Irql.h"
#include "driver/kernel/Pool.h"
#include "driver/usb/UsbRequests.h"

namespace {
struct InterfaceClassRow {
    UCHAR interfaceClass, subClass, protocol;
};

// The two interfaces a chip type must offer in the two-interface layout (compared literally).
constexpr InterfaceClassRow typeZeroRow[2] = {{2, 2, 0xFF}, {0x0A, 0, 0}};
constexpr InterfaceClassRow vendorRow[2] = {{0xFF, 0xFF, 0xFF}, {0xFF, 0xFF, 0xFF}};

PUSB_INTERFACE_DESCRIPTOR findInterface(PUSB_CONFIGURATION_DESCRIPTOR configuration, LONG number,
                                        const InterfaceClassRow& row) {
    return USBD_ParseConfigurationDescriptorEx(configuration, configuration, number, 0,
                                               row.interfaceClass, row.subClass, row.protocol);
}

// Replaces `target` with a nonpaged copy of what the USB stack filled in; false without memory.
// The copy of an earlier selection is freed once no reader of pipe handles can be in it.
bool keepCopy(PDEVICE_EXTENSION extension, PUSBD_INTERFACE_INFORMATION& target,
              PUSBD_INTERFACE_INFORMATION filled) {
    auto* copy = static_cast<PUSBD_INTERFACE_INFORMATION>(
        ExAllocatePoolWithTag(NonPagedPool, filled->Length, BRX2COM_POOL_TAG));
    if (copy == nullptr) return false;
    std::memcpy(copy, filled, filled->Length);
    KIRQL irql;
    KeAcquireSpinLock(&extension->InterfaceLock, &irql);
    PUSBD_INTERFACE_INFORMATION earlier = target;
    target = copy;
    KeReleaseSpinLock(&extension->InterfaceLock, irql);
    if (earlier != nullptr) ExFreePoolWithTag(earlier, BRX2COM_POOL_TAG);
    return true;
}

// What the device sent as a configuration descriptor's header, of `received` bytes.
bool isConfigurationHeader(const USB_CONFIGURATION_DESCRIPTOR& header, ULONG received) {
    return received >= sizeof header && header.bLength >= sizeof header &&
           header.bDescriptorType == USB_CONFIGURATION_DESCRIPTOR_TYPE &&
           header.wTotalLength >= sizeof header;
}
}  // namespace

// The device is asked twice; everything it answers is outside input. The second answer is
// walked only when it is whole and of the length the first announced, so that no walk of it
// can pass the bytes that arrived.
NTSTATUS USB2SER_ConfigureDevice(PDEVICE_OBJECT DeviceObject) {
    PAGED_CODE();
    USB_CONFIGURATION_DESCRIPTOR header{};
    ULONG length = 0;
    NTSTATUS status = USB2SER_GetConfigDescriptor(DeviceObject, &header, sizeof header, &length);
    if (!NT_SUCCESS(status)) return status;
    if (!isConfigurationHeader(header, length)) return STATUS_DEVICE_CONFIGURATION_ERROR;
    const ULONG total = header.wTotalLength;
    auto* configuration = static_cast<PUSB_CONFIGURATION_DESCRIPTOR>(
        ExAllocatePoolWithTag(NonPagedPool, total, BRX2COM_POOL_TAG));
    if (configuration == nullptr) return STATUS_INSUFFICIENT_RESOURCES;
    status = USB2SER_GetConfigDescriptor(DeviceObject, configuration, total, &length);
    if (NT_SUCCESS(status) && (length != total || !isConfigurationHeader(*configuration, length) ||
                               configuration->wTotalLength != total))
        status = STATUS_DEVICE_CONFIGURATION_ERROR;
    if (NT_SUCCESS(status)) status = USB2SER_SelectInterfaces(DeviceObject, configuration);
    ExFreePoolWithTag(configuration, BRX2COM_POOL_TAG);
    return status;
}

NTSTATUS USB2SER_SelectInterfaces(PDEVICE_OBJECT DeviceObject,
                                  PUSB_CONFIGURATION_DESCRIPTOR ConfigurationDescriptor) {
    PAGED_CODE();
    PDEVICE_EXTENSION extension = USB2SER_Extension(DeviceObject);
    if (ConfigurationDescriptor->bNumInterfaces == 1) {
        KIRQL irql;  // the pipe map the readers of pipe handles use changes with it
        KeAcquireSpinLock(&extension->InterfaceLock, &irql);
        extension->SingleInterface = TRUE;
        KeReleaseSpinLock(&extension->InterfaceLock, irql);
    }
    if (extension->SingleInterface)
        return USB2SER_SelectInterfaces1(DeviceObject, ConfigurationDescriptor);
    return USB2SER_SelectInterfaces2(DeviceObject, ConfigurationDescriptor);
}

NTSTATUS USB2SER_SelectInterfaces1(PDEVICE_OBJECT DeviceObject,
                                   PUSB_CONFIGURATION_DESCRIPTOR ConfigurationDescriptor) {
    PAGED_CODE();
    PUSB_INTERFACE_DESCRIPTOR interface = USBD_ParseConfigurationDescriptorEx(
        ConfigurationDescriptor, ConfigurationDescriptor, -1, -1, -1, -1, -1);
    if (interface == nullptr) return STATUS_DEVICE_CONFIGURATION_ERROR;
    USBD_INTERFACE_LIST_ENTRY list[2] = {{interface, nullptr}, {nullptr, nullptr}};
    PURB urb = USBD_CreateConfigurationRequestEx(ConfigurationDescriptor, list);
    if (urb == nullptr) return STATUS_INSUFFICIENT_RESOURCES;
    PDEVICE_EXTENSION extension = USB2SER_Extension(DeviceObject);
    NTSTATUS status = USB2SER_CallUSBD(DeviceObject, urb);
    if (NT_SUCCESS(status) && !keepCopy(extension, extension->InterfaceInfo0, list[0].Interface))
        status = STATUS_INSUFFICIENT_RESOURCES;
    ExFreePool(urb);
    return status;
}

NTSTATUS USB2SER_SelectInterfaces2(PDEVICE_OBJECT DeviceObject,
                                   PUSB_CONFIGURATION_DESCRIPTOR ConfigurationDescriptor) {
    PAGED_CODE();
    PDEVICE_EXTENSION extension = USB2SER_Extension(DeviceObject);
    const InterfaceClassRow* row = extension->ChipType == 0 ? typeZeroRow : vendorRow;
    // Room for both entries and the end mark even when the descriptor claims fewer interfaces.
    const ULONG entries = ConfigurationDescriptor->bNumInterfaces + 1u > 3u
                              ? ConfigurationDescriptor->bNumInterfaces + 1u
                              : 3u;
    auto* list = static_cast<PUSBD_INTERFACE_LIST_ENTRY>(ExAllocatePoolWithTag(
        PagedPool, entries * sizeof(USBD_INTERFACE_LIST_ENTRY), BRX2COM_POOL_TAG));
    if (list == nullptr) return STATUS_INSUFFICIENT_RESOURCES;
    std::memset(list, 0, entries * sizeof(USBD_INTERFACE_LIST_ENTRY));
    list[0].InterfaceDescriptor = findInterface(ConfigurationDescriptor, 0, row[0]);
    list[1].InterfaceDescriptor = findInterface(ConfigurationDescriptor, 1, row[1]);
    if (list[0].InterfaceDescriptor == nullptr || list[1].InterfaceDescriptor == nullptr) {
        ExFreePoolWithTag(list, BRX2COM_POOL_TAG);
        return STATUS_DEVICE_CONFIGURATION_ERROR;
    }
    PURB urb = USBD_CreateConfigurationRequestEx(ConfigurationDescriptor, list);
    if (urb == nullptr) {
        ExFreePoolWithTag(list, BRX2COM_POOL_TAG);
        return STATUS_INSUFFICIENT_RESOURCES;
    }
    NTSTATUS status = USB2SER_CallUSBD(DeviceObject, urb);
    keepCopy(extension, extension->InterfaceInfo0, list[0].Interface);
    if (NT_SUCCESS(status)) {
        // The second selection replaces the pipe handles of the first: both copies take its.
        status = USB2SER_CallUSBD(DeviceObject, urb);
        keepCopy(extension, extension->InterfaceInfo0, list[0].Interface);
        keepCopy(extension, extension->InterfaceInfo1, list[1].Interface);
    } else {
        status = STATUS_INSUFFICIENT_RESOURCES;
    }
    ExFreePoolWithTag(list, BRX2COM_POOL_TAG);
    ExFreePool(urb);
    return status;
}
