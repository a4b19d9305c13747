// Chip access for a program: descriptors, pipes, vendor and class requests, the EEPROM and the
// register 1 bits. The status is the USB operation's, except for the register bits.
#include "driver/chip/ChipControl.h"
#include "driver/ioctl/DeviceIoControl.h"
#include "driver/usb/UsbRequests.h"

namespace {
NTSTATUS deviceDescriptor(USB2SER_IOCTL& r) {
    // No length is passed on, so the table's minimum of sizeof(USB_DEVICE_DESCRIPTOR) is what
    // guarantees the room.
    return USB2SER_GetDeviceDescriptor(r.DeviceObject, r.Buffer, &r.Returned);
}
NTSTATUS configDescriptor(USB2SER_IOCTL& r) {
    // The table sets no minimum for this code, so the real output length goes along as the limit.
    return USB2SER_GetConfigDescriptor(r.DeviceObject, r.Buffer, r.OutLength, &r.Returned);
}
// Input: the string index.
NTSTATUS stringDescriptor(USB2SER_IOCTL& r) {
    // One buffer serves both ways: the index is in its first byte on entry, and the same memory is
    // handed over for the descriptor.
    return USB2SER_GetStringDescriptor(r.DeviceObject, r.Buffer, r.OutLength, &r.Returned);
}
// Input: wValue, wIndex.
NTSTATUS sendEncap(USB2SER_IOCTL& r) { return USB2SER_SendEncap(r.DeviceObject, r.Buffer); }
// Input: wValue.
NTSTATUS getEncap(USB2SER_IOCTL& r) {
    // Only the table row vouches for the buffer here: 2 input bytes and room for at least 1 output
    // byte.
    return USB2SER_GetEncap(r.DeviceObject, r.Buffer, &r.Returned);
}
NTSTATUS readInterrupt(USB2SER_IOCTL& r) {
    // Both lengths may be 0, and then Buffer is null and OutLength 0.
    return USB2SER_ReadInterrupt(r.DeviceObject, r.Buffer, r.OutLength, &r.Returned);
}
NTSTATUS writeBulk(USB2SER_IOCTL& r) {
    // The data travels from the program to the device, so the input length counts and Returned
    // stays 0.
    return USB2SER_WriteBulk(r.DeviceObject, r.Buffer, r.InLength);
}
NTSTATUS readBulk(USB2SER_IOCTL& r) {
    return USB2SER_ReadBulk(r.DeviceObject, r.Buffer, r.OutLength, &r.Returned);
}
// Input: the line state; ControlLineState is left as it is.
NTSTATUS sendCtrlState(USB2SER_IOCTL& r) { return USB2SER_SendCtrlState(r.DeviceObject, r.Buffer); }
NTSTATUS setFeature(USB2SER_IOCTL& r) { return USB2SER_SetFeature(r.DeviceObject, r.Buffer); }
// Input: the start address, then the bytes to write.
NTSTATUS eepromWrite(USB2SER_IOCTL& r) {
    // InLength covers the whole input, the address included, not just the bytes to write.
    return USB2SER_EEPROM_Write(r.DeviceObject, r.Buffer, r.InLength);
}
// Input: the 16-bit start address; the bytes read replace it.
NTSTATUS eepromRead(USB2SER_IOCTL& r) {
    return USB2SER_EEPROM_ReadData(r.DeviceObject, r.Buffer, r.OutLength, &r.Returned);
}
NTSTATUS eepromStatus(USB2SER_IOCTL& r) {
    return USB2SER_EEPROM_ReadStatus(r.DeviceObject, r.Buffer, r.OutLength, &r.Returned);
}
NTSTATUS getFeature(USB2SER_IOCTL& r) {
    // No length is passed on; the table asks for 2 output bytes.
    return USB2SER_GetFeature(r.DeviceObject, r.Buffer, &r.Returned);
}
NTSTATUS clrFeature(USB2SER_IOCTL& r) { return USB2SER_ClrFeature(r.DeviceObject); }

// Serves both as the register number in the calls and as the index into RegisterCache.
constexpr ULONG REGISTER_1 = 1;

// Read-modify-write through the register cache; input: on (non-zero) or off.
template <UCHAR Bit>
NTSTATUS setRegisterBit(USB2SER_IOCTL& r) {
    // The register is fetched first so that its other bits are written back as they were. With
    // 0x90 cached, switching 0x40 on writes 0xD0, and switching 0x10 off writes 0x80.
    USB2SER_GetDCR_NoCOM(r.Extension, REGISTER_1);
    UCHAR& cached = r.Extension->RegisterCache[REGISTER_1];
    cached = r.Buffer[0] != 0 ? UCHAR(cached | Bit) : UCHAR(cached & ~Bit);
    USB2SER_SetDCR_NoCOM(r.Extension, REGISTER_1);
    return STATUS_SUCCESS;
}

template <UCHAR Bit>
NTSTATUS getRegisterBit(USB2SER_IOCTL& r) {
    USB2SER_GetDCR_NoCOM(r.Extension, REGISTER_1);
    // The answer is 1 or 0, not the masked value: 0xC0 cached with Bit 0x40 gives 1, not 0x40.
    r.Buffer[0] = (r.Extension->RegisterCache[REGISTER_1] & Bit) != 0 ? 1 : 0;
    r.Returned = 1;
    return STATUS_SUCCESS;
}

NTSTATUS chipType(USB2SER_IOCTL& r) {
    // Answered from the extension without a USB request, narrowed to the one byte the table asks
    // for.
    r.Buffer[0] = UCHAR(r.Extension->ChipType);
    r.Returned = 1;
    return STATUS_SUCCESS;
}

// The numbers are the least input and output bytes. Handlers that index Buffer or pass no length
// on rely on them, so a row must change together with its handler. A 0 fits handlers that touch no
// buffer or pass the actual length on.
constexpr USB2SER_IOCTL_CODE codes[] = {
    {IOCTL_USB2SER_GET_DEVICE_DESCRIPTOR, 0, sizeof(USB_DEVICE_DESCRIPTOR), deviceDescriptor},
    {IOCTL_USB2SER_GET_CONFIG_DESCRIPTOR, 0, 0, configDescriptor},
    {IOCTL_USB2SER_GET_STRING_DESCRIPTOR, 1, 0, stringDescriptor},
    {IOCTL_USB2SER_SEND_ENCAP, 4, 0, sendEncap},
    {IOCTL_USB2SER_GET_ENCAP, 2, 1, getEncap},
    {IOCTL_USB2SER_READ_INTERRUPT, 0, 0, readInterrupt},
    {IOCTL_USB2SER_WRITE_BULK, 0, 0, writeBulk},
    {IOCTL_USB2SER_READ_BULK, 0, 0, readBulk},
    {IOCTL_USB2SER_SEND_CTRL_STATE, 2, 0, sendCtrlState},
    {IOCTL_USB2SER_SET_FEATURE, 2, 0, setFeature},
    {IOCTL_USB2SER_EEPROM_WRITE, 1, 0, eepromWrite},
    {IOCTL_USB2SER_EEPROM_READ, 2, 0, eepromRead},
    {IOCTL_USB2SER_EEPROM_STATUS, 0, 1, eepromStatus},
    {IOCTL_USB2SER_GET_FEATURE, 0, 2, getFeature},
    {IOCTL_USB2SER_CLR_FEATURE, 0, 0, clrFeature},
    {IOCTL_USB2SER_SET_REGISTER1_BIT10, 1, 0, setRegisterBit<0x10>},
    {IOCTL_USB2SER_SET_REGISTER1_BIT20, 1, 0, setRegisterBit<0x20>},
    {IOCTL_USB2SER_SET_REGISTER1_BIT40, 1, 0, setRegisterBit<0x40>},
    {IOCTL_USB2SER_SET_REGISTER1_BIT80, 1, 0, setRegisterBit<0x80>},
    {IOCTL_USB2SER_GET_REGISTER1_BIT40, 0, 1, getRegisterBit<0x40>},
    {IOCTL_USB2SER_GET_REGISTER1_BIT80, 0, 1, getRegisterBit<0x80>},
    {IOCTL_USB2SER_GET_CHIP_TYPE, 0, 1, chipType},
};
}  // namespace

std::span<const USB2SER_IOCTL_CODE> USB2SER_ChipIoctlCodes() { return codes; }
