// brx2com's Plug and Play side: the device object's creation, the dispatch of Plug and Play
// and system control, start, stop, capabilities, identifiers and removal.
#pragma once

#ifndef BRX2COM_PRIVATE_HEADERS
#error "a header private to brx2com: code outside the driver includes driver/Brx2comServices.h"
#endif

#include "driver/device/DeviceExtension.h"

DRIVER_DISPATCH_PAGED USB2SER_Dispatch;  // Plug and Play and system control

// Device object
NTSTATUS USB2SER_CreateDeviceObject(PDRIVER_OBJECT DriverObject, PDEVICE_OBJECT* DeviceObject);
NTSTATUS USB2SER_PnPAddDevice(PDRIVER_OBJECT DriverObject, PDEVICE_OBJECT PhysicalDeviceObject);

// Request handlers
NTSTATUS USB2SER_HandleStartDevice(PDEVICE_OBJECT DeviceObject, PIRP Irp);
NTSTATUS USB2SER_HandleRemoveDevice(PDEVICE_OBJECT DeviceObject, PIRP Irp);
NTSTATUS USB2SER_HandleQueryCapabilities(PDEVICE_OBJECT DeviceObject, PIRP Irp);
NTSTATUS USB2SER_HandleQueryId(PDEVICE_OBJECT DeviceObject, PIRP Irp);
NTSTATUS USB2SER_PassDown(PDEVICE_OBJECT DeviceObject, PIRP Irp);
// Completion routines that signal the KEVENT in Context and keep the request for the waiter.
IO_COMPLETION_ROUTINE USB2SER_DeferIrpCompletion;
IO_COMPLETION_ROUTINE SerialSyncCompletion;

// Life cycle
NTSTATUS USB2SER_StartDevice(PDEVICE_OBJECT DeviceObject);
NTSTATUS USB2SER_StopDevice(PDEVICE_OBJECT DeviceObject);
NTSTATUS USB2SER_RemoveDevice(PDEVICE_OBJECT DeviceObject);
VOID USB2SER_Cleanup(PDEVICE_OBJECT DeviceObject);
LONG USB2SER_CableRemove(LONG PortNumber);
