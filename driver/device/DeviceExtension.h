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

inline PDEVICE_EXTENSION USB2SER_Extension(PDEVICE_OBJECT device) {
    return static_cast<PDEVICE_EXTENSION>(device->DeviceExtension);
}

// The driver object's own routines
VOID USB2SER_Unload(PDRIVER_OBJECT DriverObject);
// Dispatch routines: each completes or passes on the request it is given.
DRIVER_DISPATCH_PAGED USB2SER_Create;
constexpr auto USB2SER_Close = USB2SER_Create;
DRIVER_DISPATCH USB2SER_Process_Internal_IOCTL;

// I/O counting
LONG USB2SER_IncrementIoCount(PDEVICE_OBJECT DeviceObject);
LONG USB2SER_DecrementIoCount(PDEVICE_OBJECT DeviceObject);
LONG USB2SER_IncrementIoCount_Data(PDEVICE_OBJECT DeviceObject);
LONG USB2SER_DecrementIoCount_Data(PDEVICE_OBJECT DeviceObject);
LONG USB2SER_IncrementIoCount_Ctrl(PDEVICE_OBJECT DeviceObject);
LONG USB2SER_DecrementIoCount_Ctrl(PDEVICE_OBJECT DeviceObject);

// Worker thread
NTSTATUS USB2SER_Create_Thread(PDEVICE_OBJECT DeviceObject);
VOID USB2SER_Kill_Thread(PDEVICE_OBJECT DeviceObject);
KSTART_ROUTINE USB2SER_Thread_Main;  // the device object is the context
