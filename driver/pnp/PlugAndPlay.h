// brx2com's Plug and Play side: the device object's creation, the dispatch of Plug and Play
// and system control, start, stop, capabilities, identifiers and removal. Plug and Play sends
// one request at a time per device, at PASSIVE_LEVEL.
#pragma once

#ifndef BRX2COM_PRIVATE_HEADERS
#error "a header private to brx2com: code outside the driver includes driver/Brx2comServices.h"
#endif

#include "driver/device/DeviceExtension.h"

// Plug and Play and system control: holds IoCount around the handling of a request, except for
// the removal, which gives back the device's own hold in the middle of its sequence.
//   IRQL   runs at PASSIVE_LEVEL (dispatch)
//   Owns   completes the request or passes it down
//   Takes  a Plug and Play or system control request for one of the driver's device objects
DRIVER_DISPATCH_PAGED USB2SER_Dispatch;

// Device object
// Creates the device object under the first free name of \Device\SerialPort1 onwards, with its
// link \DosDevices\USBCOM-n, and initialises the extension's events and locks.
//   IRQL   PASSIVE_LEVEL
//   Owns   the new device object is the caller's (the removal deletes it, USB2SER_Cleanup its
//          link); after a failure nothing is left
//   Takes  the driver's object; DeviceObject not null, set only on success
NTSTATUS USB2SER_CreateDeviceObject(PDRIVER_OBJECT DriverObject, PDEVICE_OBJECT* DeviceObject);
// Adds a device for a cable: creates the device object, attaches it above the cable's, and
// records it powered down (D3).
//   IRQL   PASSIVE_LEVEL
//   Owns   the device holds one count in IoCount for itself until its removal
//   Takes  the driver's object and the physical device object of the cable
NTSTATUS USB2SER_PnPAddDevice(PDRIVER_OBJECT DriverObject, PDEVICE_OBJECT PhysicalDeviceObject);

// Request handlers; each is handed its request by USB2SER_Dispatch.
// Start: the lower drivers start first; then the transfers halt, the device is configured and
// named, its port reset, its worker started, an uninitialised chip set up and the transfers
// resumed. The request's status is that of the worker's creation, or of the chip's set-up.
//   IRQL   PASSIVE_LEVEL
//   Owns   completes the request
//   Takes  a start request for a device held by the dispatch
NTSTATUS USB2SER_HandleStartDevice(PDEVICE_OBJECT DeviceObject, PIRP Irp);
// Removal: no service can reach the device any more, its transfers and control requests are
// cancelled, the request goes down, the worker ends, every count is waited for, the serial-port
// driver is told of a port the device served, and the device is detached and deleted.
//   IRQL   PASSIVE_LEVEL
//   Owns   passes the request down; frees everything of the device and deletes it: the device
//          object is gone when the call returns
//   Takes  the removal request, with no count of the caller's on the device
NTSTATUS USB2SER_HandleRemoveDevice(PDEVICE_OBJECT DeviceObject, PIRP Irp);
// The capabilities are the lower drivers': the request goes down, is waited for and completed
// with their status (STATUS_INSUFFICIENT_RESOURCES when the wait cannot be set up).
//   IRQL   PASSIVE_LEVEL
//   Owns   completes the request
//   Takes  a query-capabilities request for a device held by the dispatch
NTSTATUS USB2SER_HandleQueryCapabilities(PDEVICE_OBJECT DeviceObject, PIRP Irp);
// Hardware identifiers: *PNP0501, or *PNP0502 when the device's registry key says multiport,
// is appended to the list so far and the request goes down; compatible identifiers and the rest
// go down as they are. A multiport value that cannot be read, or a list that cannot be allocated,
// completes the request with that failure.
//   IRQL   PASSIVE_LEVEL
//   Owns   passes the request down or completes it; frees the incoming list it replaces, the
//          new list (paged pool) belongs to the request
//   Takes  a query-identifier request for a device held by the dispatch
NTSTATUS USB2SER_HandleQueryId(PDEVICE_OBJECT DeviceObject, PIRP Irp);
// Passes a request to the next lower driver with a copy of the current stack location.
//   IRQL   <= DISPATCH_LEVEL
//   Owns   the request goes down; the status is the lower driver's
//   Takes  a request with a stack location left for the lower driver
NTSTATUS USB2SER_PassDown(PDEVICE_OBJECT DeviceObject, PIRP Irp);
// Completion routines that signal the KEVENT in Context and keep the request for the waiter.
//   IRQL   runs at <= DISPATCH_LEVEL
//   Owns   nothing; the waiter completes the request
IO_COMPLETION_ROUTINE USB2SER_DeferIrpCompletion;
IO_COMPLETION_ROUTINE SerialSyncCompletion;

// Life cycle
// Reads the device descriptor, decides the chip type from it, configures the device and enables
// remote wake-up (its outcome is not reported). A descriptor that did not arrive whole is
// refused with STATUS_DEVICE_CONFIGURATION_ERROR and not stored.
//   IRQL   PASSIVE_LEVEL
//   Owns   the device keeps the descriptor and the interface copies of the selection
//   Takes  a device being started, its transfers halted
NTSTATUS USB2SER_StartDevice(PDEVICE_OBJECT DeviceObject);
// Unconfigures the device (a selection of no configuration).
//   IRQL   PASSIVE_LEVEL
//   Owns   nothing
//   Takes  a device being stopped, its transfers halted
NTSTATUS USB2SER_StopDevice(PDEVICE_OBJECT DeviceObject);
// Frees the interface copies; keeps the device node of a port still open for its closing or
// the cable's return, and deletes it otherwise (STATUS_UNSUCCESSFUL when that fails).
//   IRQL   PASSIVE_LEVEL
//   Owns   frees InterfaceInfo0 and InterfaceInfo1; hands the node to the kept nodes or
//          deletes it
//   Takes  a device being removed whose transfers have all ended
NTSTATUS USB2SER_RemoveDevice(PDEVICE_OBJECT DeviceObject);
// Deletes the device's symbolic link.
//   IRQL   PASSIVE_LEVEL
//   Owns   nothing
//   Takes  a device being removed
VOID USB2SER_Cleanup(PDEVICE_OBJECT DeviceObject);
// Tells the serial-port driver (CABLEREMOVE) that the port's cable went; returns 0.
//   IRQL   PASSIVE_LEVEL
//   Owns   nothing
//   Takes  the port the removed device served
LONG USB2SER_CableRemove(LONG PortNumber);
