#include "driver/chip/ChipControl.h"
#include "driver/kernel/Irql.h"
#include "driver/usb/UsbRequests.h"

namespace {
constexpr USHORT EEPROM_WRITE_BYTE = 0x0303;
}  // namespace

// The first byte of the buffer is the start address, the rest the bytes to write from there.
// The first write that fails ends the loop with its status, a failed allocation included: going
// on would leave a hole in the written range and could still end in success.
NTSTATUS USB2SER_EEPROM_Write(PDEVICE_OBJECT DeviceObject, PVOID Buffer, ULONG Length) {
    PAGED_CODE();
    if (Buffer == nullptr) return STATUS_INVALID_PARAMETER;
    if (Length <= 1) return STATUS_SUCCESS;  // an address and no data
    const auto* bytes = static_cast<const UCHAR*>(Buffer);
    ULONG address = bytes[0];
    for (ULONG i = 1; i < Length; ++i, ++address) {
        NTSTATUS status = USB2SER_EEPROM_WaitUntilReady(DeviceObject);
        if (!NT_SUCCESS(status)) return status;
        const USHORT dataAndAddress = USHORT(bytes[i] << 8 | (address & 0xFF));
        status = USB2SER_VendorRequest(DeviceObject, FALSE, EEPROM_WRITE_BYTE, dataAndAddress,
                                       nullptr, 0, nullptr);
        if (!NT_SUCCESS(status)) return status;
    }
    return STATUS_SUCCESS;
}
