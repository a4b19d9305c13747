// brx2com: the per-device state, the driver-wide tables and every routine of the driver.
#pragma once

#include "driver/kernel/ConfigManager.h"
#include "driver/kernel/DeviceObject.h"
#include "driver/kernel/Dispatcher.h"
#include "driver/kernel/Status.h"
#include "driver/kernel/Thread.h"
#include "driver/kernel/Usb.h"

constexpr ULONG BRX2COM_POOL_TAG = MakePoolTag('W', 'd', 'm', ' ');

// Pipe kinds: the index of every per-pipe table.
constexpr ULONG PIPE_KIND_STATUS = 0;  // interrupt IN
constexpr ULONG PIPE_KIND_WRITE = 1;   // bulk OUT
constexpr ULONG PIPE_KIND_READ = 2;    // bulk IN
constexpr ULONG PIPE_KIND_COUNT = 3;

constexpr ULONG STATUS_TRANSFER_LENGTH = 10;
constexpr ULONG READ_TRANSFER_LENGTH = 256;
constexpr ULONG SERIAL_STATE_SIZE = 48;
constexpr ULONG CAPTURE_BUFFER_SIZE = 256;
constexpr ULONG MAX_PORT_NUMBER = 255;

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
    UCHAR RegisterCache[3];
    BOOLEAN CaptureMode;
    UCHAR CaptureBuffer[CAPTURE_BUFFER_SIZE];
    LONG CaptureLength;
    ULONG LastBaudRate;
    BOOLEAN FlowControlOn;
    LONG FlowControlPort;
};
using PDEVICE_EXTENSION = DEVICE_EXTENSION*;

inline PDEVICE_EXTENSION USB2SER_Extension(PDEVICE_OBJECT device) {
    return static_cast<PDEVICE_EXTENSION>(device->DeviceExtension);
}

// One asynchronous data or status transfer; owned by the transfer until its completion.
struct USB2SER_TRANSFER {
    _URB_BULK_OR_INTERRUPT_TRANSFER Urb;
    PDEVICE_OBJECT DeviceObject;
    PUCHAR Buffer;
    PIRP Irp;
};

// One asynchronous control request.
struct USB2SER_CONTROL_CONTEXT {
    PURB Urb;
    PDEVICE_OBJECT DeviceObject;
    PIRP Irp;
};

// Callbacks the serial-port driver above registers.
using SETMSRSHADOW = VOID(PUCHAR statusWord, LONG port);
using SETREADQUEUE = VOID(PUCHAR data, ULONG count, LONG port);
using CABLEREMOVE = VOID(LONG port);
using WRITEOUTQUEUE = VOID(LONG port);

extern PDEVICE_OBJECT gDevObj[MAX_PORT_NUMBER + 1];
extern SETMSRSHADOW* pSetMSRShadow;
extern SETREADQUEUE* pSetReadQueue;
extern CABLEREMOVE* pCableRemove;
extern WRITEOUTQUEUE* pWriteOutQueue;

// Entry and dispatch table
NTSTATUS DriverEntry(PDRIVER_OBJECT DriverObject, PUNICODE_STRING RegistryPath);
VOID USB2SER_Unload(PDRIVER_OBJECT DriverObject);
NTSTATUS USB2SER_Create(PDEVICE_OBJECT DeviceObject, PIRP Irp);
constexpr auto USB2SER_Close = USB2SER_Create;
NTSTATUS USB2SER_ProcessIOCTL(PDEVICE_OBJECT DeviceObject, PIRP Irp);
NTSTATUS USB2SER_Process_Internal_IOCTL(PDEVICE_OBJECT DeviceObject, PIRP Irp);
NTSTATUS USB2SER_ProcessPowerIrp(PDEVICE_OBJECT DeviceObject, PIRP Irp);
NTSTATUS USB2SER_Dispatch(PDEVICE_OBJECT DeviceObject, PIRP Irp);

// Device object and Plug and Play
NTSTATUS USB2SER_CreateDeviceObject(PDRIVER_OBJECT DriverObject, PDEVICE_OBJECT* DeviceObject);
NTSTATUS USB2SER_PnPAddDevice(PDRIVER_OBJECT DriverObject, PDEVICE_OBJECT PhysicalDeviceObject);
NTSTATUS USB2SER_HandleStartDevice(PDEVICE_OBJECT DeviceObject, PIRP Irp);
NTSTATUS USB2SER_HandleRemoveDevice(PDEVICE_OBJECT DeviceObject, PIRP Irp);
NTSTATUS USB2SER_HandleQueryCapabilities(PDEVICE_OBJECT DeviceObject, PIRP Irp);
NTSTATUS USB2SER_HandleQueryId(PDEVICE_OBJECT DeviceObject, PIRP Irp);
NTSTATUS USB2SER_PassDown(PDEVICE_OBJECT DeviceObject, PIRP Irp);
NTSTATUS USB2SER_DeferIrpCompletion(PDEVICE_OBJECT DeviceObject, PIRP Irp, PVOID Context);
NTSTATUS SerialSyncCompletion(PDEVICE_OBJECT DeviceObject, PIRP Irp, PVOID Context);
NTSTATUS USB2SER_GetRegistryKeyValue(HANDLE Handle, const WCHAR* KeyNameString,
                                     ULONG KeyNameStringLength, PVOID Data, ULONG DataLength);

// I/O counting
LONG USB2SER_IncrementIoCount(PDEVICE_OBJECT DeviceObject);
LONG USB2SER_DecrementIoCount(PDEVICE_OBJECT DeviceObject);
LONG USB2SER_IncrementIoCount_Data(PDEVICE_OBJECT DeviceObject);
LONG USB2SER_DecrementIoCount_Data(PDEVICE_OBJECT DeviceObject);
LONG USB2SER_IncrementIoCount_Ctrl(PDEVICE_OBJECT DeviceObject);
LONG USB2SER_DecrementIoCount_Ctrl(PDEVICE_OBJECT DeviceObject);

// Life cycle
NTSTATUS USB2SER_StartDevice(PDEVICE_OBJECT DeviceObject);
NTSTATUS USB2SER_StopDevice(PDEVICE_OBJECT DeviceObject);
NTSTATUS USB2SER_RemoveDevice(PDEVICE_OBJECT DeviceObject);
VOID USB2SER_Cleanup(PDEVICE_OBJECT DeviceObject);
LONG USB2SER_CableRemove(LONG PortNumber);
VOID CancelTheIrp(PDEVICE_EXTENSION DeviceExtension, ULONG PipeKind);
VOID USB2SER_CancelAllIrps(PDEVICE_EXTENSION DeviceExtension);

// USB request layer
NTSTATUS USB2SER_CallUSBD(PDEVICE_OBJECT DeviceObject, PURB Urb);
NTSTATUS USB2SER_AsyncCallUSBD(PDEVICE_OBJECT DeviceObject, USB2SER_TRANSFER* Transfer,
                               ULONG PipeKind);
// Takes ownership of the URB (nonpaged pool), also when it cannot be sent.
NTSTATUS USB2SER_AsyncCallUSBD_Ctrl(PDEVICE_OBJECT DeviceObject, PURB Urb);
NTSTATUS USB2SER_AsyncComplete_Ctrl(PDEVICE_OBJECT DeviceObject, PIRP Irp, PVOID Context);
NTSTATUS USB2SER_AsyncTransfer(PDEVICE_OBJECT DeviceObject, ULONG PipeKind, const UCHAR* Source,
                               ULONG Length);
NTSTATUS USB2SER_AsyncComplete(PDEVICE_OBJECT DeviceObject, PIRP Irp, PVOID Context);
PUSBD_PIPE_INFORMATION USB2SER_PipeOfKind(PDEVICE_EXTENSION DeviceExtension, ULONG PipeKind);
NTSTATUS USB2SER_ConfigureDevice(PDEVICE_OBJECT DeviceObject);
NTSTATUS USB2SER_SelectInterfaces(PDEVICE_OBJECT DeviceObject,
                                  PUSB_CONFIGURATION_DESCRIPTOR ConfigurationDescriptor);
NTSTATUS USB2SER_SelectInterfaces1(PDEVICE_OBJECT DeviceObject,
                                   PUSB_CONFIGURATION_DESCRIPTOR ConfigurationDescriptor);
NTSTATUS USB2SER_SelectInterfaces2(PDEVICE_OBJECT DeviceObject,
                                   PUSB_CONFIGURATION_DESCRIPTOR ConfigurationDescriptor);
NTSTATUS USB2SER_ResetPipe(PDEVICE_OBJECT DeviceObject, ULONG PipeKind);
VOID USB2SER_ResetDevice(PDEVICE_OBJECT DeviceObject);
NTSTATUS USB2SER_GetDeviceDescriptor(PDEVICE_OBJECT DeviceObject, PVOID Buffer, PULONG OutLength);
NTSTATUS USB2SER_GetConfigDescriptor(PDEVICE_OBJECT DeviceObject, PVOID Buffer, ULONG Length,
                                     PULONG OutLength);
NTSTATUS USB2SER_GetStringDescriptor(PDEVICE_OBJECT DeviceObject, PVOID Buffer, ULONG Length,
                                     PULONG OutLength);
NTSTATUS USB2SER_SendEncap(PDEVICE_OBJECT DeviceObject, PVOID Buffer);
NTSTATUS USB2SER_GetEncap(PDEVICE_OBJECT DeviceObject, PVOID Buffer, PULONG OutLength);
NTSTATUS USB2SER_SendCtrlState(PDEVICE_OBJECT DeviceObject, PVOID Buffer);
NTSTATUS USB2SER_SetFeature(PDEVICE_OBJECT DeviceObject, PVOID Buffer);
NTSTATUS USB2SER_GetFeature(PDEVICE_OBJECT DeviceObject, PVOID Buffer, PULONG OutLength);
NTSTATUS USB2SER_ClrFeature(PDEVICE_OBJECT DeviceObject);
NTSTATUS USB2SER_ReadInterrupt(PDEVICE_OBJECT DeviceObject, PVOID Buffer, ULONG Length,
                               PULONG OutLength);
NTSTATUS USB2SER_WriteBulk(PDEVICE_OBJECT DeviceObject, PVOID Buffer, ULONG Length);
NTSTATUS USB2SER_ReadBulk(PDEVICE_OBJECT DeviceObject, PVOID Buffer, ULONG Length,
                          PULONG OutLength);
// A synchronous vendor request 0x01 (the chip's register, EEPROM and command access).
NTSTATUS USB2SER_VendorRequest(PDEVICE_OBJECT DeviceObject, BOOLEAN In, USHORT Value, USHORT Index,
                               PVOID Buffer, ULONG Length, PULONG Transferred);

// Worker thread
NTSTATUS USB2SER_Create_Thread(PDEVICE_OBJECT DeviceObject);
VOID USB2SER_Kill_Thread(PDEVICE_OBJECT DeviceObject);
VOID USB2SER_Thread_Main(PVOID Context);

// Port naming and legacy enumeration
BOOLEAN USB2SER_CreateDevNode(PDEVICE_OBJECT DeviceObject);
CONFIGRET AddLogConfig(PDEVICE_OBJECT DeviceObject);
CONFIGRET EnumHandler(CONFIGFUNC Function, SUBCONFIGFUNC SubFunction, DEVNODE ToDevNode,
                      DEVNODE AboutDevNode, ULONG Flags);
BOOLEAN USB2SER_DeleteDevNode(PDEVICE_OBJECT DeviceObject);
CONFIGRET USB2SER_QueryCOMPort(PDEVICE_OBJECT DeviceObject);

// Chip control used by the start sequence
NTSTATUS USB2SER_EEPROM_ReadStatus(PDEVICE_OBJECT DeviceObject, PVOID Buffer, ULONG Length,
                                   PULONG OutLength);
BOOLEAN USB2SER_EEPROM_IsBusy(PDEVICE_OBJECT DeviceObject);
NTSTATUS USB2SER_EEPROM_ReadData(PDEVICE_OBJECT DeviceObject, PVOID Buffer, ULONG Length,
                                 PULONG OutLength);
BOOLEAN USB2SER_IsEEPROM067B(PDEVICE_OBJECT DeviceObject);
NTSTATUS USB2SER_InitHW(PDEVICE_OBJECT DeviceObject);
NTSTATUS USB2SER_SetFlowThreshold(PDEVICE_OBJECT DeviceObject, ULONG Threshold);

// Power
NTSTATUS USB2SER_ControlRemoteWakeup(PDEVICE_OBJECT DeviceObject, BOOLEAN Enable);
NTSTATUS USB2SER_DefaultPowerHandler(PDEVICE_EXTENSION DeviceExtension, PIRP Irp);
NTSTATUS USB2SER_PassDownToNextPowerDriver(PDEVICE_OBJECT DeviceObject, PIRP Irp);

// Exported services for the serial-port driver
BOOLEAN SetMSRShadowForSerport(SETMSRSHADOW* Callback);
BOOLEAN SetReadQueueForSerport(SETREADQUEUE* Callback);
BOOLEAN CableRemoveForSerport(CABLEREMOVE* Callback);
BOOLEAN WriteOutQueueForSerport(WRITEOUTQUEUE* Callback);
BOOLEAN KickTxForSerport(LONG Port);
// The device entered for a port number, or null (also for numbers outside the table).
PDEVICE_OBJECT USB2SER_DeviceOfPort(LONG Port);
