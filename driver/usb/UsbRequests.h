// brx2com's synchronous USB requests: the URB sent down and waited for, the configuration and
// interface selection, descriptors, vendor and class requests, pipe reads and writes, resets.
// Every routine here waits for the bus and so runs at PASSIVE_LEVEL only; unless it says
// otherwise, its status is the request's.
#pragma once

#ifndef BRX2COM_PRIVATE_HEADERS
#error "a header private to brx2com: code outside the driver includes driver/Brx2comServices.h"
#endif

#include "driver/device/DeviceExtension.h"

// Sends a URB down the stack and waits for it; one still pending after 5 s is cancelled and
// waited for, so the URB is never in use after the return.
//   IRQL   PASSIVE_LEVEL
//   Owns   nothing: the URB stays the caller's; the request built for it is freed here
//   Takes  a filled-in URB, in any pool, that lives until the call returns
NTSTATUS USB2SER_CallUSBD(PDEVICE_OBJECT DeviceObject, PURB Urb);

// Configuration
// Reads the configuration descriptor, its header and then all of it, and selects the
// interfaces from it. Answers that disagree, or a descriptor that did not arrive whole, are
// refused with STATUS_DEVICE_CONFIGURATION_ERROR.
//   IRQL   PASSIVE_LEVEL
//   Owns   frees its copy of the descriptor; the selection keeps the interface copies (below)
//   Takes  a device object of the driver being started, its transfers halted
NTSTATUS USB2SER_ConfigureDevice(PDEVICE_OBJECT DeviceObject);
// Selects one interface or two, as the descriptor offers; a descriptor with one interface
// makes the device single-interface from then on.
//   IRQL   PASSIVE_LEVEL
//   Owns   the device keeps nonpaged copies of the selected interfaces' information
//          (InterfaceInfo0, InterfaceInfo1), each freed by the next selection or by
//          USB2SER_RemoveDevice
//   Takes  a configuration descriptor that arrived whole, wTotalLength bytes of it (as
//          USB2SER_ConfigureDevice checks); the device's transfers halted
NTSTATUS USB2SER_SelectInterfaces(PDEVICE_OBJECT DeviceObject,
                                  PUSB_CONFIGURATION_DESCRIPTOR ConfigurationDescriptor);
// The single-interface layout: the first interface holds the status, write and read pipes.
//   IRQL   PASSIVE_LEVEL
//   Owns   replaces InterfaceInfo0 with a copy of the selection, as USB2SER_SelectInterfaces
//   Takes  as USB2SER_SelectInterfaces
NTSTATUS USB2SER_SelectInterfaces1(PDEVICE_OBJECT DeviceObject,
                                   PUSB_CONFIGURATION_DESCRIPTOR ConfigurationDescriptor);
// The two-interface layout: interfaces 0 and 1 with the class codes of the chip type
// (STATUS_DEVICE_CONFIGURATION_ERROR when one is missing). The selection is sent twice and both
// copies take the second's pipe handles; a first selection that fails is reported as
// STATUS_INSUFFICIENT_RESOURCES.
//   IRQL   PASSIVE_LEVEL
//   Owns   replaces InterfaceInfo0 and InterfaceInfo1 with copies, as USB2SER_SelectInterfaces
//   Takes  as USB2SER_SelectInterfaces
NTSTATUS USB2SER_SelectInterfaces2(PDEVICE_OBJECT DeviceObject,
                                   PUSB_CONFIGURATION_DESCRIPTOR ConfigurationDescriptor);

// Resets
// Resets the pipe of a kind; STATUS_DEVICE_CONFIGURATION_ERROR when the selection in force has
// no such pipe.
//   IRQL   PASSIVE_LEVEL
//   Owns   nothing
//   Takes  any PipeKind (one from PIPE_KIND_COUNT on names no pipe)
NTSTATUS USB2SER_ResetPipe(PDEVICE_OBJECT DeviceObject, ULONG PipeKind);
// Resets the device's USB port and waits for it; the outcome is not reported.
//   IRQL   PASSIVE_LEVEL
//   Owns   nothing
//   Takes  a device object of the driver attached to its stack
VOID USB2SER_ResetDevice(PDEVICE_OBJECT DeviceObject);

// Descriptors and requests for device I/O control. A null Buffer is refused: STATUS_NO_MEMORY
// with *OutLength 0 by those that read, STATUS_INVALID_PARAMETER by those that only send.
// The device descriptor, into a buffer of sizeof(USB_DEVICE_DESCRIPTOR) bytes at least.
//   IRQL   PASSIVE_LEVEL
//   Owns   nothing
//   Takes  Buffer (may be null); OutLength not null, set to the bytes that arrived
NTSTATUS USB2SER_GetDeviceDescriptor(PDEVICE_OBJECT DeviceObject, PVOID Buffer, PULONG OutLength);
// The configuration descriptor, as much of it as `Length` holds.
//   IRQL   PASSIVE_LEVEL
//   Owns   nothing
//   Takes  Buffer of Length bytes (may be null); OutLength not null, set to the bytes that
//          arrived
NTSTATUS USB2SER_GetConfigDescriptor(PDEVICE_OBJECT DeviceObject, PVOID Buffer, ULONG Length,
                                     PULONG OutLength);
// The string descriptor whose index is the buffer's first byte, in US English; it is read into
// the same buffer.
//   IRQL   PASSIVE_LEVEL
//   Owns   nothing
//   Takes  Buffer of Length bytes, at least 1 (may be null); OutLength not null
NTSTATUS USB2SER_GetStringDescriptor(PDEVICE_OBJECT DeviceObject, PVOID Buffer, ULONG Length,
                                     PULONG OutLength);
// A vendor request OUT without data; wValue and wIndex are the buffer's two 16-bit words.
//   IRQL   PASSIVE_LEVEL
//   Owns   nothing
//   Takes  Buffer of 4 bytes at least (may be null)
NTSTATUS USB2SER_SendEncap(PDEVICE_OBJECT DeviceObject, PVOID Buffer);
// A vendor request IN of one byte; wValue is the buffer's first 16-bit word, and the byte read
// replaces the buffer's first byte.
//   IRQL   PASSIVE_LEVEL
//   Owns   nothing
//   Takes  Buffer of 2 bytes at least (may be null); OutLength not null
NTSTATUS USB2SER_GetEncap(PDEVICE_OBJECT DeviceObject, PVOID Buffer, PULONG OutLength);
// SET_CONTROL_LINE_STATE with the buffer's first 16-bit word; ControlLineState stays as it is.
//   IRQL   PASSIVE_LEVEL
//   Owns   nothing
//   Takes  Buffer of 2 bytes at least (may be null)
NTSTATUS USB2SER_SendCtrlState(PDEVICE_OBJECT DeviceObject, PVOID Buffer);
// SET_COMM_FEATURE (abstract state) with the buffer's first two bytes.
//   IRQL   PASSIVE_LEVEL
//   Owns   nothing
//   Takes  Buffer of 2 bytes at least (may be null)
NTSTATUS USB2SER_SetFeature(PDEVICE_OBJECT DeviceObject, PVOID Buffer);
// GET_COMM_FEATURE (abstract state) into the buffer's first two bytes.
//   IRQL   PASSIVE_LEVEL
//   Owns   nothing
//   Takes  Buffer of 2 bytes at least (may be null); OutLength not null
NTSTATUS USB2SER_GetFeature(PDEVICE_OBJECT DeviceObject, PVOID Buffer, PULONG OutLength);
// CLEAR_COMM_FEATURE (abstract state).
//   IRQL   PASSIVE_LEVEL
//   Owns   nothing
//   Takes  a device object of the driver
NTSTATUS USB2SER_ClrFeature(PDEVICE_OBJECT DeviceObject);
// Pipe transfers, synchronous: STATUS_DEVICE_CONFIGURATION_ERROR when the selection has no pipe
// of the kind. A read reports the bytes that arrived in *OutLength (0 on a refusal).
// One read of the status (interrupt IN) pipe.
//   IRQL   PASSIVE_LEVEL
//   Owns   nothing
//   Takes  Buffer of Length bytes (may be null); OutLength not null
NTSTATUS USB2SER_ReadInterrupt(PDEVICE_OBJECT DeviceObject, PVOID Buffer, ULONG Length,
                               PULONG OutLength);
// One write to the bulk OUT pipe.
//   IRQL   PASSIVE_LEVEL
//   Owns   nothing
//   Takes  Buffer of Length bytes (may be null)
NTSTATUS USB2SER_WriteBulk(PDEVICE_OBJECT DeviceObject, PVOID Buffer, ULONG Length);
// One read of the bulk IN pipe; a short packet ends it.
//   IRQL   PASSIVE_LEVEL
//   Owns   nothing
//   Takes  Buffer of Length bytes (may be null); OutLength not null
NTSTATUS USB2SER_ReadBulk(PDEVICE_OBJECT DeviceObject, PVOID Buffer, ULONG Length,
                          PULONG OutLength);

// The chip's control requests
// A synchronous vendor request 0x01 (the chip's register, EEPROM and command access).
//   IRQL   PASSIVE_LEVEL
//   Owns   nothing
//   Takes  Buffer of Length bytes, null with Length 0; Transferred null or set to the bytes
//          moved (0 when the URB could not be allocated)
NTSTATUS USB2SER_VendorRequest(PDEVICE_OBJECT DeviceObject, BOOLEAN In, USHORT Value, USHORT Index,
                               PVOID Buffer, ULONG Length, PULONG Transferred);
// A synchronous communications-class request to interface 0.
//   IRQL   PASSIVE_LEVEL
//   Owns   nothing
//   Takes  as USB2SER_VendorRequest
NTSTATUS USB2SER_ClassRequest(PDEVICE_OBJECT DeviceObject, BOOLEAN In, UCHAR Request, USHORT Value,
                              PVOID Buffer, ULONG Length, PULONG Transferred);
