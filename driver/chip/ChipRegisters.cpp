/*
 * Reads and writes the chip's registers by vendor request and keeps the last known values in the
 * device's RegisterCache. The calls that take a port number find the device through
 * PortServiceGuard, check the register number and pass the extension to their _NoCOM counterparts.
 * A get fills the cache from the chip, while a set sends what the cache holds, so the new value
 * has to be stored there first.
 */
#include "driver/chip/ChipControl.h"
#include "driver/kernel/Irql.h"
#include "driver/naming/PortNaming.h"
#include "driver/transfer/Transfers.h"
#include "driver/usb/UsbRequests.h"

namespace {
constexpr UCHAR VENDOR_REQUEST = 0x01;
constexpr USHORT READ_REGISTER = 0x80;  // + the register number

// Of the request errors, only a failed allocation makes the _NoCOM calls return FALSE; after other
// USB errors they still return TRUE.
bool allocationFailed(NTSTATUS status) {
    return status == STATUS_NO_MEMORY || status == STATUS_INSUFFICIENT_RESOURCES;
}

// The cache has one byte per register; any other number would index past it.
bool isRegister(ULONG reg) { return reg < CHIP_REGISTER_COUNT; }
}  // namespace

NTSTATUS USB2SER_ReadRegister(PDEVICE_OBJECT DeviceObject, ULONG Register, PUCHAR Value) {
    PAGED_CODE();
    *Value = 0;
    // The register number is part of the request code: register 2 is read with request 0x82 and
    // written with request 0x02.
    return USB2SER_VendorRequest(DeviceObject, TRUE, USHORT(READ_REGISTER + Register), 0, Value, 1,
                                 nullptr);
}

NTSTATUS USB2SER_WriteRegister(PDEVICE_OBJECT DeviceObject, ULONG Register, UCHAR Value) {
    PAGED_CODE();
    return USB2SER_VendorRequest(DeviceObject, FALSE, USHORT(Register), Value, nullptr, 0, nullptr);
}

// Does not wait for the chip, so unlike its synchronous counterpart it has no PAGED_CODE check.
NTSTATUS USB2SER_WriteRegisterAsync(PDEVICE_OBJECT DeviceObject, ULONG Register, UCHAR Value) {
    return USB2SER_AsyncControlRequest(DeviceObject, URB_FUNCTION_VENDOR_DEVICE, VENDOR_REQUEST,
                                       USHORT(Register), Value);
}

BOOLEAN USB2SER_GetDCR_NoCOM(PDEVICE_EXTENSION DeviceExtension, ULONG Register) {
    PAGED_CODE();
    if (!isRegister(Register)) return FALSE;
    UCHAR value;
    const NTSTATUS status =
        USB2SER_ReadRegister(DeviceExtension->FunctionalDeviceObject, Register, &value);
    // USB2SER_ReadRegister zeroes the value before its request, so a failed read that delivers no
    // byte caches 0.
    DeviceExtension->RegisterCache[Register] = value;  // also after a failed read
    return !allocationFailed(status);
}

BOOLEAN USB2SER_SetDCR_NoCOM(PDEVICE_EXTENSION DeviceExtension, ULONG Register) {
    PAGED_CODE();
    if (!isRegister(Register)) return FALSE;
    return !allocationFailed(USB2SER_WriteRegister(DeviceExtension->FunctionalDeviceObject,
                                                   Register,
                                                   DeviceExtension->RegisterCache[Register]));
}

BOOLEAN USB2SER_GetDCR(ULONG Register, LONG Port) {
    PAGED_CODE();
    PortServiceGuard guard(Port);
    if (guard.Device() == nullptr || !isRegister(Register)) return FALSE;
    USB2SER_GetDCR_NoCOM(USB2SER_Extension(guard.Device()), Register);
    // TRUE means that the port and the register were accepted; the result of the request is not
    // passed on.
    return TRUE;
}

BOOLEAN USB2SER_SetDCR(ULONG Register, UCHAR Value, LONG Port) {
    PAGED_CODE();
    PortServiceGuard guard(Port);
    if (guard.Device() == nullptr || !isRegister(Register)) return FALSE;
    PDEVICE_EXTENSION extension = USB2SER_Extension(guard.Device());
    extension->RegisterCache[Register] = Value;
    USB2SER_SetDCR_NoCOM(extension, Register);
    return TRUE;
}
