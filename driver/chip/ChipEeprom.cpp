/*
 * Reads the chip's EEPROM one byte at a time over vendor requests, polling the busy bit before
 * each step. USB2SER_EEPROM_ReadData takes the start address from the caller's buffer, then for
 * each byte waits, sends the address, waits again and fetches the byte into that same buffer. The
 * identification check runs this read on the word at address 0. The routines block, so they are
 * for PASSIVE_LEVEL callers.
 */
#include <cstring>

#include "driver/chip/ChipControl.h"
#include "driver/kernel/Clock.h"
#include "driver/kernel/Irql.h"
#include "driver/usb/UsbRequests.h"

namespace {
constexpr USHORT EEPROM_STATUS = 0x8484;
constexpr USHORT EEPROM_SET_ADDRESS = 0x0404;
constexpr USHORT EEPROM_READ_DATA = 0x8383;
constexpr UCHAR EEPROM_BUSY = 0x01;
constexpr LONGLONG pollInterval = -5 * 10000;     // 5 ms, relative
constexpr ULONGLONG busyLimit = 1000ULL * 10000;  // 1 s
constexpr USHORT identificationWord = 0x067B;
}  // namespace

// A chip that stays busy is given up on after a second instead of holding the caller forever.
NTSTATUS USB2SER_EEPROM_WaitUntilReady(PDEVICE_OBJECT DeviceObject) {
    PAGED_CODE();
    const ULONGLONG start = KeQueryInterruptTime();
    // USB2SER_EEPROM_IsBusy sleeps 5 ms before asking, so this loop does not spin and even an idle
    // chip costs one such delay. The limit is checked only after a busy answer.
    while (USB2SER_EEPROM_IsBusy(DeviceObject))
        if (KeQueryInterruptTime() - start >= busyLimit) return STATUS_IO_TIMEOUT;
    return STATUS_SUCCESS;
}

NTSTATUS USB2SER_EEPROM_ReadStatus(PDEVICE_OBJECT DeviceObject, PVOID Buffer, ULONG,
                                   PULONG OutLength) {
    PAGED_CODE();
    if (Buffer == nullptr) {
        *OutLength = 0;
        return STATUS_NO_MEMORY;
    }
    return USB2SER_VendorRequest(DeviceObject, TRUE, EEPROM_STATUS, 0, Buffer, 1, OutLength);
}

BOOLEAN USB2SER_EEPROM_IsBusy(PDEVICE_OBJECT DeviceObject) {
    PAGED_CODE();
    LARGE_INTEGER interval{pollInterval};
    KeDelayExecutionThread(KernelMode, FALSE, &interval);
    UCHAR status = 0;
    ULONG length = 0;
    // A failed status request counts as not busy, which ends the wait at once instead of running
    // it to the time limit.
    if (!NT_SUCCESS(USB2SER_EEPROM_ReadStatus(DeviceObject, &status, 1, &length))) return FALSE;
    return (status & EEPROM_BUSY) != 0;
}

NTSTATUS USB2SER_EEPROM_ReadData(PDEVICE_OBJECT DeviceObject, PVOID Buffer, ULONG Length,
                                 PULONG OutLength) {
    PAGED_CODE();
    *OutLength = 0;
    if (Buffer == nullptr) return STATUS_NO_MEMORY;
    if (Length == 0) return STATUS_SUCCESS;
    auto* bytes = static_cast<PUCHAR>(Buffer);
    USHORT address;
    // The address is copied out first because the byte read for i = 0 overwrites the buffer's
    // start. Two bytes are taken even for a Length of 1, so the buffer must hold at least two.
    std::memcpy(&address, bytes, sizeof address);
    // A byte that could not be read ends the read: a later success must not report the buffer,
    // which still holds the address or older bytes there, as read.
    for (ULONG i = 0; i < Length; ++i, ++address) {
        NTSTATUS status = USB2SER_EEPROM_WaitUntilReady(DeviceObject);
        if (!NT_SUCCESS(status)) return status;
        USB2SER_VendorRequest(DeviceObject, FALSE, EEPROM_SET_ADDRESS, address, nullptr, 0,
                              nullptr);
        status = USB2SER_EEPROM_WaitUntilReady(DeviceObject);
        if (!NT_SUCCESS(status)) return status;
        status =
            USB2SER_VendorRequest(DeviceObject, TRUE, EEPROM_READ_DATA, 0, bytes + i, 1, nullptr);
        if (!NT_SUCCESS(status)) return status;
    }
    *OutLength = Length;
    return STATUS_SUCCESS;
}

BOOLEAN USB2SER_IsEEPROM067B(PDEVICE_OBJECT DeviceObject) {
    PAGED_CODE();
    UCHAR bytes[2] = {0, 0};  // address 0
    ULONG length = 0;
    if (!NT_SUCCESS(USB2SER_EEPROM_ReadData(DeviceObject, bytes, sizeof bytes, &length)))
        return FALSE;
    // The low byte comes first: 0x7B at address 0 and 0x06 at address 1 give 0x067B.
    return USHORT(bytes[0] | bytes[1] << 8) == identificationWord;
}
