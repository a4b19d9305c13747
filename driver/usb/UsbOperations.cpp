/*
 * Turns each USB operation of the driver into one URB that is allocated, zeroed, filled, sent
 * through USB2SER_CallUSBD and freed before the return. Descriptor reads go through getDescriptor,
 * vendor and class requests through controlRequest, and pipe reads and writes through
 * pipeTransfer; a pipe or port reset builds its own request. No state is kept here between calls.
 * Pipe operations look up their handle in the device extension, so they fail until an interface
 * selection has stored one. The control requests need no such handle.
 */
#include <cstring>

#include "driver/kernel/Irql.h"
#include "driver/kernel/Pool.h"
#include "driver/transfer/Transfers.h"
#include "driver/usb/UsbRequests.h"

namespace {
constexpr UCHAR SET_COMM_FEATURE = 0x02;
constexpr UCHAR GET_COMM_FEATURE = 0x03;
constexpr UCHAR CLEAR_COMM_FEATURE = 0x04;
constexpr UCHAR SET_CONTROL_LINE_STATE = 0x22;
// Travels in wValue as the feature selector; the two-byte setting itself is the data stage.
constexpr USHORT ABSTRACT_STATE = 1;
// Shared by every vendor request here, so only direction, wValue, wIndex and data tell one from
// another.
constexpr UCHAR VENDOR_REQUEST = 0x01;
constexpr USHORT STRING_LANGUAGE = 0x0409;

// Nonpaged because the USB stack may touch the URB at raised IRQL. The memory arrives
// uninitialised, and each caller zeroes it after checking for null.
PURB allocateUrb() {
    return static_cast<PURB>(ExAllocatePoolWithTag(NonPagedPool, sizeof(URB), BRX2COM_POOL_TAG));
}

// Sends `urb` synchronously, frees it and reports the transferred count through `outLength`.
NTSTATUS sendAndFree(PDEVICE_OBJECT device, PURB urb, PULONG outLength) {
    const NTSTATUS status = USB2SER_CallUSBD(device, urb);
    // The USB stack writes the count of bytes moved back into the URB, so it must be read before
    // the free. Descriptor requests come through here too: their URB layout has
    // TransferBufferLength at the same offset as the vendor and class layout.
    if (outLength != nullptr) *outLength = urb->UrbControlVendorClassRequest.TransferBufferLength;
    ExFreePoolWithTag(urb, BRX2COM_POOL_TAG);
    return status;
}

// Writes through `outLength` without a check on its early exits, so unlike controlRequest it needs
// a non-null pointer.
NTSTATUS getDescriptor(PDEVICE_OBJECT device, UCHAR type, UCHAR index, USHORT language,
                       PVOID buffer, ULONG length, PULONG outLength) {
    if (buffer == nullptr) {
        *outLength = 0;
        return STATUS_NO_MEMORY;
    }
    PURB urb = allocateUrb();
    if (urb == nullptr) {
        *outLength = 0;
        return STATUS_NO_MEMORY;
    }
    std::memset(urb, 0, sizeof(URB));
    UsbBuildGetDescriptorRequest(urb, sizeof(_URB_CONTROL_DESCRIPTOR_REQUEST), type, index,
                                 language, buffer, length);
    return sendAndFree(device, urb, outLength);
}

// `function` picks both the request type and the recipient: device for vendor requests, interface
// for class requests. With a null buffer and length 0 there is no data stage, and the request is
// carried by wValue and wIndex alone.
NTSTATUS controlRequest(PDEVICE_OBJECT device, USHORT function, BOOLEAN in, UCHAR request,
                        USHORT value, USHORT index, PVOID buffer, ULONG length, PULONG outLength) {
    PURB urb = allocateUrb();
    if (urb == nullptr) {
        if (outLength != nullptr) *outLength = 0;
        return STATUS_NO_MEMORY;
    }
    // The build macro sets only the fields it knows; the rest of the URB must not carry old pool
    // contents down the stack.
    std::memset(urb, 0, sizeof(URB));
    UsbBuildVendorRequest(urb, function, sizeof(_URB_CONTROL_VENDOR_OR_CLASS_REQUEST),
                          in ? USBD_TRANSFER_DIRECTION_IN : USBD_TRANSFER_DIRECTION_OUT, 0, request,
                          value, index, buffer, length);
    return sendAndFree(device, urb, outLength);
}

NTSTATUS classRequest(PDEVICE_OBJECT device, BOOLEAN in, UCHAR request, USHORT value, PVOID buffer,
                      ULONG length, PULONG outLength) {
    return controlRequest(device, URB_FUNCTION_CLASS_INTERFACE, in, request, value, 0, buffer,
                          length, outLength);
}

// Copies bytes instead of casting, so the buffer needs no alignment. The word is little-endian:
// bytes 34 12 give 0x1234.
USHORT firstWord(PVOID buffer) {
    USHORT word;
    std::memcpy(&word, buffer, sizeof word);
    return word;
}

// The handle is fetched anew on each call, since a new selection replaces it. Both early returns
// leave `outLength` untouched, which is why the reading callers zero it first. A transfer that
// finds no data is cancelled after the 5 s limit in USB2SER_CallUSBD, so a read cannot wait
// indefinitely for the device to speak.
NTSTATUS pipeTransfer(PDEVICE_OBJECT device, ULONG kind, ULONG flags, PVOID buffer, ULONG length,
                      PULONG outLength) {
    USBD_PIPE_HANDLE pipe = USB2SER_PipeHandleOfKind(USB2SER_Extension(device), kind);
    if (pipe == nullptr) return STATUS_DEVICE_CONFIGURATION_ERROR;
    PURB urb = allocateUrb();
    if (urb == nullptr) return STATUS_NO_MEMORY;
    std::memset(urb, 0, sizeof(URB));
    UsbBuildInterruptOrBulkTransferRequest(urb, sizeof(_URB_BULK_OR_INTERRUPT_TRANSFER), pipe,
                                           buffer, length, flags);
    const NTSTATUS status = USB2SER_CallUSBD(device, urb);
    if (outLength != nullptr) *outLength = urb->UrbBulkOrInterruptTransfer.TransferBufferLength;
    ExFreePoolWithTag(urb, BRX2COM_POOL_TAG);
    return status;
}
}  // namespace

NTSTATUS USB2SER_VendorRequest(PDEVICE_OBJECT DeviceObject, BOOLEAN In, USHORT Value, USHORT Index,
                               PVOID Buffer, ULONG Length, PULONG Transferred) {
    PAGED_CODE();
    return controlRequest(DeviceObject, URB_FUNCTION_VENDOR_DEVICE, In, VENDOR_REQUEST, Value,
                          Index, Buffer, Length, Transferred);
}

NTSTATUS USB2SER_ClassRequest(PDEVICE_OBJECT DeviceObject, BOOLEAN In, UCHAR Request, USHORT Value,
                              PVOID Buffer, ULONG Length, PULONG Transferred) {
    PAGED_CODE();
    return classRequest(DeviceObject, In, Request, Value, Buffer, Length, Transferred);
}

NTSTATUS USB2SER_GetDeviceDescriptor(PDEVICE_OBJECT DeviceObject, PVOID Buffer, PULONG OutLength) {
    PAGED_CODE();
    return getDescriptor(DeviceObject, USB_DEVICE_DESCRIPTOR_TYPE, 0, 0, Buffer,
                         sizeof(USB_DEVICE_DESCRIPTOR), OutLength);
}

NTSTATUS USB2SER_GetConfigDescriptor(PDEVICE_OBJECT DeviceObject, PVOID Buffer, ULONG Length,
                                     PULONG OutLength) {
    PAGED_CODE();
    return getDescriptor(DeviceObject, USB_CONFIGURATION_DESCRIPTOR_TYPE, 0, 0, Buffer, Length,
                         OutLength);
}

NTSTATUS USB2SER_GetStringDescriptor(PDEVICE_OBJECT DeviceObject, PVOID Buffer, ULONG Length,
                                     PULONG OutLength) {
    PAGED_CODE();
    // The index has to be taken before the request, because the reply overwrites this byte. A
    // first byte of 2 asks for string 2. For a null buffer the 0 is never sent: getDescriptor
    // refuses the call.
    const UCHAR index = Buffer != nullptr ? *static_cast<PUCHAR>(Buffer) : 0;
    return getDescriptor(DeviceObject, USB_STRING_DESCRIPTOR_TYPE, index, STRING_LANGUAGE, Buffer,
                         Length, OutLength);
}

NTSTATUS USB2SER_SendEncap(PDEVICE_OBJECT DeviceObject, PVOID Buffer) {
    PAGED_CODE();
    if (Buffer == nullptr) return STATUS_INVALID_PARAMETER;
    const USHORT value = firstWord(Buffer);
    // The second word starts at byte 2: the bytes 34 12 78 56 send wValue 0x1234 and wIndex
    // 0x5678.
    const USHORT index = firstWord(static_cast<PUCHAR>(Buffer) + 2);
    return USB2SER_VendorRequest(DeviceObject, FALSE, value, index, nullptr, 0, nullptr);
}

NTSTATUS USB2SER_GetEncap(PDEVICE_OBJECT DeviceObject, PVOID Buffer, PULONG OutLength) {
    PAGED_CODE();
    if (Buffer == nullptr) {
        *OutLength = 0;
        return STATUS_NO_MEMORY;
    }
    // The buffer is input and output at once: bytes 05 00 send wValue 5, then the one byte read
    // lands on the 05 and the second byte stays.
    return USB2SER_VendorRequest(DeviceObject, TRUE, firstWord(Buffer), 0, Buffer, 1, OutLength);
}

NTSTATUS USB2SER_SendCtrlState(PDEVICE_OBJECT DeviceObject, PVOID Buffer) {
    PAGED_CODE();
    if (Buffer == nullptr) return STATUS_INVALID_PARAMETER;
    // The line state goes in wValue, so the buffer is not handed to the USB stack.
    return classRequest(DeviceObject, FALSE, SET_CONTROL_LINE_STATE, firstWord(Buffer), nullptr, 0,
                        nullptr);
}

NTSTATUS USB2SER_SetFeature(PDEVICE_OBJECT DeviceObject, PVOID Buffer) {
    PAGED_CODE();
    if (Buffer == nullptr) return STATUS_INVALID_PARAMETER;
    return classRequest(DeviceObject, FALSE, SET_COMM_FEATURE, ABSTRACT_STATE, Buffer, 2, nullptr);
}

NTSTATUS USB2SER_GetFeature(PDEVICE_OBJECT DeviceObject, PVOID Buffer, PULONG OutLength) {
    PAGED_CODE();
    if (Buffer == nullptr) {
        *OutLength = 0;
        return STATUS_NO_MEMORY;
    }
    return classRequest(DeviceObject, TRUE, GET_COMM_FEATURE, ABSTRACT_STATE, Buffer, 2, OutLength);
}

NTSTATUS USB2SER_ClrFeature(PDEVICE_OBJECT DeviceObject) {
    PAGED_CODE();
    return classRequest(DeviceObject, FALSE, CLEAR_COMM_FEATURE, ABSTRACT_STATE, nullptr, 0,
                        nullptr);
}

NTSTATUS USB2SER_ReadInterrupt(PDEVICE_OBJECT DeviceObject, PVOID Buffer, ULONG Length,
                               PULONG OutLength) {
    PAGED_CODE();
    *OutLength = 0;
    // The count is already 0 here, which also covers a missing pipe or a failed allocation in
    // pipeTransfer.
    if (Buffer == nullptr) return STATUS_NO_MEMORY;
    return pipeTransfer(DeviceObject, PIPE_KIND_STATUS, USBD_TRANSFER_DIRECTION_IN, Buffer, Length,
                        OutLength);
}

NTSTATUS USB2SER_WriteBulk(PDEVICE_OBJECT DeviceObject, PVOID Buffer, ULONG Length) {
    PAGED_CODE();
    if (Buffer == nullptr) return STATUS_INVALID_PARAMETER;
    return pipeTransfer(DeviceObject, PIPE_KIND_WRITE, USBD_TRANSFER_DIRECTION_OUT, Buffer, Length,
                        nullptr);
}

NTSTATUS USB2SER_ReadBulk(PDEVICE_OBJECT DeviceObject, PVOID Buffer, ULONG Length,
                          PULONG OutLength) {
    PAGED_CODE();
    *OutLength = 0;
    if (Buffer == nullptr) return STATUS_NO_MEMORY;
    // The short-transfer flag lets a read succeed with fewer bytes than asked for: 10 bytes
    // arriving for a Length of 64 give *OutLength 10.
    return pipeTransfer(DeviceObject, PIPE_KIND_READ,
                        USBD_TRANSFER_DIRECTION_IN | USBD_SHORT_TRANSFER_OK, Buffer, Length,
                        OutLength);
}

NTSTATUS USB2SER_ResetPipe(PDEVICE_OBJECT DeviceObject, ULONG PipeKind) {
    PAGED_CODE();
    USBD_PIPE_HANDLE pipe = USB2SER_PipeHandleOfKind(USB2SER_Extension(DeviceObject), PipeKind);
    if (pipe == nullptr) return STATUS_DEVICE_CONFIGURATION_ERROR;
    PURB urb = allocateUrb();
    if (urb == nullptr) return STATUS_NO_MEMORY;
    std::memset(urb, 0, sizeof(URB));
    // The header is filled by hand; Length must be the size of the pipe request structure, not of
    // the whole URB union.
    urb->UrbPipeRequest.Hdr.Length = sizeof(_URB_PIPE_REQUEST);
    urb->UrbPipeRequest.Hdr.Function = URB_FUNCTION_RESET_PIPE;
    urb->UrbPipeRequest.PipeHandle = pipe;
    const NTSTATUS status = USB2SER_CallUSBD(DeviceObject, urb);
    ExFreePoolWithTag(urb, BRX2COM_POOL_TAG);
    return status;
}

VOID USB2SER_ResetDevice(PDEVICE_OBJECT DeviceObject) {
    PAGED_CODE();
    PDEVICE_EXTENSION extension = USB2SER_Extension(DeviceObject);
    KEVENT event;
    KeInitializeEvent(&event, NotificationEvent, FALSE);
    IO_STATUS_BLOCK ioStatus{};
    PIRP irp = IoBuildDeviceIoControlRequest(IOCTL_INTERNAL_USB_RESET_PORT,
                                             extension->TopOfStackDeviceObject, nullptr, 0, nullptr,
                                             0, TRUE, &event, &ioStatus);
    if (irp == nullptr) return;
    // The event and status block live on this stack frame, so the wait has no limit: returning
    // while the request is pending would let its completion write to a dead frame. With no
    // completion routine set, the I/O manager frees the request itself.
    if (IoCallDriver(extension->TopOfStackDeviceObject, irp) == STATUS_PENDING)
        KeWaitForSingleObject(&event, Executive, KernelMode, FALSE, nullptr);
}
