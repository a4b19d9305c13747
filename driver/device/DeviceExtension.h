// brx2com's per-device state and what every family of the driver shares: the pool tag, the pipe
// kinds, the I/O counts, the driver object's own routines and the device's worker thread.
#pragma once

#ifndef BRX2COM_PRIVATE_HEADERS
#error "a header private to brx2com: code outside the driver includes driver/Brx2comServices.h"
#endif

#include "driver/Brx2comServices.h"
#include "driver/kernel/ConfigManager.h"
#include "driver/kernel/DeviceObject.h"
#include "driver/kernel/Dispatcher.h"
#include "driver/kernel/SpinLock.h"
#include "driver/kernel/Status.h"
#include "driver/kernel/Thread.h"
#include "driver/kernel/Usb.h"

constexpr ULONG BRX2COM_POOL_TAG = MakePoolTag('W', 'd', 'm', ' ');

// Pipe kinds: the index of every per-pipe table.
constexpr ULONG PIPE_KIND_STATUS = 0;  // interrupt IN
constexpr ULONG PIPE_KIND_WRITE = 1;   // bulk OUT
constexpr ULONG PIPE_KIND_READ = 2;    // bulk IN
constexpr ULONG PIPE_KIND_COUNT = 3;

constexpr ULONG CAPTURE_BUFFER_SIZE = 256;
constexpr ULONG CHIP_TYPE_2 = 2;  // the chip type with its own requests and register bits
constexpr ULONG CHIP_REGISTER_COUNT = 3;

struct USB2SER_CONTROL_CONTEXT;

struct DEVICE_EXTENSION {
    PDEVICE_OBJECT PhysicalDeviceObject;
    PDEVICE_OBJECT TopOfStackDeviceObject;
    PDEVICE_OBJECT FunctionalDeviceObject;
    KEVENT RemoveEvent;
    KEVENT DataIdleEvent;
    KEVENT CtrlIdleEvent;
    WCHAR SymbolicLinkName[21];
    LONG IoCount;
    LONG DataIoCount;
    LONG CtrlIoCount;
    PKTHREAD WorkerThread;
    PUSBD_INTERFACE_INFORMATION InterfaceInfo0;
    PUSBD_INTERFACE_INFORMATION InterfaceInfo1;
    USB_DEVICE_DESCRIPTOR DeviceDescriptor;
    DEVNODE DevNode;
    ULONG InstanceNumber;
    UCHAR SerialState[SERIAL_STATE_SIZE];
    LONG DevicePowerState;
    USHORT ControlLineState;
    USHORT LastModemStatus;
    PIRP TransferIrp[PIPE_KIND_COUNT];
    LONG TransferClaimed[PIPE_KIND_COUNT];
    LONG WritesInFlight;
    LONG PortNumber;
    ULONG ChipType;
    BOOLEAN PortIsOpen;
    BOOLEAN SingleInterface;
    USHORT VendorId;
    USHORT ProductId;
    KEVENT StopEvent;
    KEVENT TxKickEvent;
    KEVENT ThreadExitEvent;
    BOOLEAN Removing;
    UCHAR RegisterCache[CHIP_REGISTER_COUNT];
    BOOLEAN CaptureMode;
    UCHAR CaptureBuffer[CAPTURE_BUFFER_SIZE];
    LONG CaptureLength;
    ULONG LastBaudRate;
    BOOLEAN FlowControlOn;
    LONG FlowControlPort;
    // Moves of DataIdleEvent and CtrlIdleEvent together with their counts (a count and its
    // event changed by two threads at once could disagree for good).
    KSPIN_LOCK IdleLock;
    // The exchange of the interface information copies against the readers of pipe handles.
    KSPIN_LOCK InterfaceLock;
    // Set while a stop or a start has the transfers end: no transfer starts.
    BOOLEAN TransfersHalted;
    // The asynchronous control requests outstanding, so that removal can cancel them.
    USB2SER_CONTROL_CONTEXT* ControlRequests;
    KSPIN_LOCK ControlLock;
    // The capture start, the read completion's append and the fetch, each as one step: the
    // length always matches the bytes held, and a block is either captured whole or passed on.
    KSPIN_LOCK CaptureLock;
};
using PDEVICE_EXTENSION = DEVICE_EXTENSION*;

// The extension of one of the driver's device objects.
//   IRQL   any
//   Owns   nothing; the extension lives and dies with its device object
//   Takes  a device object the driver created, while it exists
inline PDEVICE_EXTENSION USB2SER_Extension(PDEVICE_OBJECT device) {
    return static_cast<PDEVICE_EXTENSION>(device->DeviceExtension);
}

// The driver object's own routines
// Unload: nothing driver-wide is held that would need freeing.
//   IRQL   PASSIVE_LEVEL
//   Owns   nothing
//   Takes  the driver object being unloaded, whose device objects are all gone
VOID USB2SER_Unload(PDRIVER_OBJECT DriverObject);
// Create and close: completed with success at once; a port is opened and closed through
// COMOpenedForSerport, not here.
//   IRQL   runs at PASSIVE_LEVEL (dispatch)
//   Owns   completes the request
//   Takes  a create or close request for one of the driver's device objects
DRIVER_DISPATCH_PAGED USB2SER_Create;
constexpr auto USB2SER_Close = USB2SER_Create;
// Internal device control from a driver above: refused with STATUS_INVALID_PARAMETER.
//   IRQL   runs at <= DISPATCH_LEVEL (dispatch)
//   Owns   completes the request
//   Takes  any internal device control request for one of the driver's device objects
DRIVER_DISPATCH USB2SER_Process_Internal_IOCTL;

// I/O counting
// IoCount, the holds on the device that its removal waits for: RemoveEvent is set when the count
// falls to 0. Each returns the new count.
//   IRQL   <= DISPATCH_LEVEL
//   Owns   the increment takes a hold that exactly one decrement gives back; once a decrement
//          has reached 0 the removal may free the device, so the caller touches it no more
//   Takes  a device object of the driver that cannot be freed meanwhile: one the caller holds
//          already, one being added, or one found under the port table's lock
LONG USB2SER_IncrementIoCount(PDEVICE_OBJECT DeviceObject);
LONG USB2SER_DecrementIoCount(PDEVICE_OBJECT DeviceObject);
// DataIoCount and CtrlIoCount, the data and status transfers and the asynchronous control
// requests outstanding: DataIdleEvent and CtrlIdleEvent are set while theirs is 0, moved with
// the count under IdleLock. Each returns the new count.
//   IRQL   <= DISPATCH_LEVEL
//   Owns   nothing but the count: every increment is matched by one decrement
//   Takes  a device object of the driver held in IoCount by the caller
LONG USB2SER_IncrementIoCount_Data(PDEVICE_OBJECT DeviceObject);
LONG USB2SER_DecrementIoCount_Data(PDEVICE_OBJECT DeviceObject);
LONG USB2SER_IncrementIoCount_Ctrl(PDEVICE_OBJECT DeviceObject);
LONG USB2SER_DecrementIoCount_Ctrl(PDEVICE_OBJECT DeviceObject);

// Worker thread
// Starts the device's worker thread, unless one runs already.
//   IRQL   PASSIVE_LEVEL
//   Owns   keeps a reference on the thread in WorkerThread until USB2SER_Kill_Thread; on a
//          failure no thread is left running
//   Takes  a device object of the driver being started (Plug and Play serialises it with the
//          removal that ends the worker)
NTSTATUS USB2SER_Create_Thread(PDEVICE_OBJECT DeviceObject);
// Ends the device's worker and waits until the thread has ended, so that none of its code runs
// any more; a device that never started has none and returns at once.
//   IRQL   PASSIVE_LEVEL
//   Owns   releases the reference in WorkerThread and clears it
//   Takes  a device object of the driver; never called on the worker itself, which would wait
//          for its own end
VOID USB2SER_Kill_Thread(PDEVICE_OBJECT DeviceObject);
// The worker: each kick of TxKickEvent offers the serial-port driver the next write
// (WRITEOUTQUEUE) while the port is open and the device not being removed; StopEvent ends it.
//   IRQL   runs at PASSIVE_LEVEL, on a system thread of its own
//   Owns   nothing; the device outlives it, since USB2SER_Kill_Thread waits for its end
//   Takes  the device object as its context
KSTART_ROUTINE USB2SER_Thread_Main;
