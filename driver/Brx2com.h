// brx2com: the per-device state, the driver-wide tables and every routine of the driver.
#pragma once

#ifndef BRX2COM_PRIVATE_HEADERS
#error "a header private to brx2com: code outside the driver includes driver/Brx2comServices.h"
#endif

#include "driver/Brx2comServices.h"
#include "driver/kernel/ConfigManager.h"
#include "driver/kernel/DeviceObject.h"
#include "driver/kernel/Dispatcher.h"
#include "driver/kernel/Irql.h"
#include "driver/kernel/Power.h"
#include "driver/kernel/SpinLock.h"
#include "driver/kernel/Status.h"
#include "driver/kernel/Thread.h"
#include "driver/kernel/Usb.h"
#include "driver/kernel/WorkItem.h"

constexpr ULONG BRX2COM_POOL_TAG = MakePoolTag('W', 'd', 'm', ' ');

// Pipe kinds: the index of every per-pipe table.
constexpr ULONG PIPE_KIND_STATUS = 0;  // interrupt IN
constexpr ULONG PIPE_KIND_WRITE = 1;   // bulk OUT
constexpr ULONG PIPE_KIND_READ = 2;    // bulk IN
constexpr ULONG PIPE_KIND_COUNT = 3;

constexpr ULONG STATUS_TRANSFER_LENGTH = 10;
constexpr ULONG READ_TRANSFER_LENGTH = 256;
constexpr ULONG CAPTURE_BUFFER_SIZE = 256;
constexpr ULONG CHIP_TYPE_2 = 2;  // the chip type with its own requests and register bits
constexpr ULONG CHIP_REGISTER_COUNT = 3;

// Serial state block: the fields the driver reads and writes.
constexpr ULONG SERIAL_STATE_BAUD_RATE = 4;  // 32-bit, little-endian
constexpr ULONG SERIAL_STATE_DATA_BITS = 22;
constexpr ULONG SERIAL_STATE_PARITY = 23;
constexpr ULONG SERIAL_STATE_STOP_BITS = 24;

constexpr ULONG AVAIL_BAUD_RATE_COUNT = 35;  // the last entry, 0, ends the table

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

// One asynchronous data or status transfer; owned by the transfer until its completion.
struct USB2SER_TRANSFER {
    _URB_BULK_OR_INTERRUPT_TRANSFER Urb;
    PDEVICE_OBJECT DeviceObject;
    PUCHAR Buffer;
    PIRP Irp;
    ULONG Length;  // of Buffer: no count the bus reports is believed beyond it
};

// What a pipe kind's TransferIrp slot holds while its request is being cancelled: no starter
// can take the slot until the cancellation and the completion have both settled the request.
inline const PIRP USB2SER_TRANSFER_CANCELLING = reinterpret_cast<PIRP>(ULONG_PTR(1));

// One asynchronous control request. It is freed with its request when the last of its
// holders lets go: the request until its completion, a cancellation while it cancels.
struct USB2SER_CONTROL_CONTEXT {
    PURB Urb;
    PDEVICE_OBJECT DeviceObject;
    PIRP Irp;
    LONG References;
    BOOLEAN Cancelling;  // under the device's ControlLock, as the links
    USB2SER_CONTROL_CONTEXT* Previous;
    USB2SER_CONTROL_CONTEXT* Next;
};

extern PDEVICE_OBJECT gDevObj[MAX_PORT_NUMBER + 1];
// Guards every change of gDevObj and every lookup that takes a hold on the device found.
extern KSPIN_LOCK gDevObjLock;
extern SETMSRSHADOW* pSetMSRShadow;
extern SETREADQUEUE* pSetReadQueue;
extern CABLEREMOVE* pCableRemove;
extern WRITEOUTQUEUE* pWriteOutQueue;
extern const BAUD_RATE_ENTRY AvailBaudRate[AVAIL_BAUD_RATE_COUNT];
extern BAUD_RATE_ENTRY AvailExtBaudRate[EXT_BAUD_RATE_MAX];
extern ULONG gExtBaudrateCnt;

// Entry and dispatch table
VOID USB2SER_Unload(PDRIVER_OBJECT DriverObject);
// Dispatch routines: each completes or passes on the request it is given.
DRIVER_DISPATCH_PAGED USB2SER_Create;
constexpr auto USB2SER_Close = USB2SER_Create;
DRIVER_DISPATCH_PAGED USB2SER_ProcessIOCTL;
DRIVER_DISPATCH USB2SER_Process_Internal_IOCTL;
DRIVER_DISPATCH USB2SER_ProcessPowerIrp;
DRIVER_DISPATCH_PAGED USB2SER_Dispatch;  // Plug and Play and system control

// Device object and Plug and Play
NTSTATUS USB2SER_CreateDeviceObject(PDRIVER_OBJECT DriverObject, PDEVICE_OBJECT* DeviceObject);
NTSTATUS USB2SER_PnPAddDevice(PDRIVER_OBJECT DriverObject, PDEVICE_OBJECT PhysicalDeviceObject);
NTSTATUS USB2SER_HandleStartDevice(PDEVICE_OBJECT DeviceObject, PIRP Irp);
NTSTATUS USB2SER_HandleRemoveDevice(PDEVICE_OBJECT DeviceObject, PIRP Irp);
NTSTATUS USB2SER_HandleQueryCapabilities(PDEVICE_OBJECT DeviceObject, PIRP Irp);
NTSTATUS USB2SER_HandleQueryId(PDEVICE_OBJECT DeviceObject, PIRP Irp);
NTSTATUS USB2SER_PassDown(PDEVICE_OBJECT DeviceObject, PIRP Irp);
// Completion routines that signal the KEVENT in Context and keep the request for the waiter.
IO_COMPLETION_ROUTINE USB2SER_DeferIrpCompletion;
IO_COMPLETION_ROUTINE SerialSyncCompletion;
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
// CancelTheIrp in its two steps. The first takes the kind's request (null when there is none or
// its cancellation has begun); whichever of the canceller and the completion settles it second
// frees it and the slot (true when that was this call).
PIRP USB2SER_TakeTransferForCancel(PDEVICE_EXTENSION DeviceExtension, ULONG PipeKind);
BOOLEAN USB2SER_SettleTakenTransfer(PDEVICE_EXTENSION DeviceExtension, ULONG PipeKind, PIRP Irp);
// Cancels the device's transfers until `Done` is signalled, again on every round since a
// completion may have started a next transfer just before it saw why not to; a write is left
// to finish for `WriteGrace` (100-ns units) before it is cancelled too. With `Control`, the
// asynchronous control requests are cancelled in every round as well.
VOID USB2SER_CancelTransfersUntil(PDEVICE_EXTENSION DeviceExtension, PKEVENT Done,
                                  LONGLONG WriteGrace, BOOLEAN Control);
// Cancels every asynchronous control request of the device that is still outstanding.
VOID USB2SER_CancelControlRequests(PDEVICE_EXTENSION DeviceExtension);
// The control request's holders: entered when it is sent, left by its completion.
VOID USB2SER_TrackControlRequest(USB2SER_CONTROL_CONTEXT* Context);
VOID USB2SER_ReleaseControlRequest(USB2SER_CONTROL_CONTEXT* Context);
// A stop or start has every transfer end before the pipes change; the restart brings the
// status and read chains back when the port is open, as its driver above expects.
VOID USB2SER_HaltTransfers(PDEVICE_OBJECT DeviceObject);
VOID USB2SER_ResumeTransfers(PDEVICE_OBJECT DeviceObject);
// Starts the status and read chains where none runs, unless the device is being removed or a
// stop or start has halted the transfers.
VOID USB2SER_StartTransferChains(PDEVICE_OBJECT DeviceObject);
// Starts the chain of a pipe kind after a reset of its pipe, unless one runs already or a stop
// or a start halts the transfers.
VOID USB2SER_StartIdleChain(PDEVICE_OBJECT DeviceObject, ULONG PipeKind, ULONG Length);

// USB request layer
NTSTATUS USB2SER_CallUSBD(PDEVICE_OBJECT DeviceObject, PURB Urb);
NTSTATUS USB2SER_AsyncCallUSBD(PDEVICE_OBJECT DeviceObject, USB2SER_TRANSFER* Transfer,
                               ULONG PipeKind);
// Takes ownership of the URB (nonpaged pool), also when it cannot be sent.
NTSTATUS USB2SER_AsyncCallUSBD_Ctrl(PDEVICE_OBJECT DeviceObject, PURB Urb);
// Completion of an asynchronous control request: releases the request's hold on its context.
//   IRQL   runs at <= DISPATCH_LEVEL
//   Owns   frees the request, its URB and context once the last holder lets go
IO_COMPLETION_ROUTINE USB2SER_AsyncComplete_Ctrl;
NTSTATUS USB2SER_AsyncTransfer(PDEVICE_OBJECT DeviceObject, ULONG PipeKind, const UCHAR* Source,
                               ULONG Length);
// As USB2SER_AsyncTransfer; `HandedDown` tells whether the request went to the bus, whose
// completion then runs whatever the status. A transfer is not started while a stop or a start
// halts the transfers (STATUS_DEVICE_NOT_READY), nor while one of its kind is outstanding
// (STATUS_DEVICE_BUSY).
NTSTATUS USB2SER_StartTransfer(PDEVICE_OBJECT DeviceObject, ULONG PipeKind, const UCHAR* Source,
                               ULONG Length, PBOOLEAN HandedDown);
// Sends a prepared transfer down in the pipe kind's slot.
//   IRQL   <= DISPATCH_LEVEL
//   Owns   takes the transfer: on any failure it is freed here (*HandedDown FALSE); once handed
//          down, USB2SER_AsyncComplete frees it
//   Takes  a transfer from nonpaged pool with its URB filled in; PipeKind below PIPE_KIND_COUNT
NTSTATUS USB2SER_SubmitTransfer(PDEVICE_OBJECT DeviceObject, USB2SER_TRANSFER* Transfer,
                                ULONG PipeKind, PBOOLEAN HandedDown);
// Completion of a data or status transfer: hands the bytes on, starts the chain's next
// transfer where it should, settles the slot against a cancellation.
//   IRQL   runs at DISPATCH_LEVEL (at most), in whichever thread the bus completes on
//   Owns   frees the transfer in Context, its buffer and the request; releases the counts the
//          submission entered
IO_COMPLETION_ROUTINE USB2SER_AsyncComplete;
// The handle of a pipe kind in the selection in force; null when the layout lacks the pipe.
USBD_PIPE_HANDLE USB2SER_PipeHandleOfKind(PDEVICE_EXTENSION DeviceExtension, ULONG PipeKind);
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
// A synchronous communications-class request to interface 0.
NTSTATUS USB2SER_ClassRequest(PDEVICE_OBJECT DeviceObject, BOOLEAN In, UCHAR Request, USHORT Value,
                              PVOID Buffer, ULONG Length, PULONG Transferred);
// An OUT control request without data, sent without waiting (any IRQL up to DISPATCH_LEVEL).
// `Function` is URB_FUNCTION_VENDOR_DEVICE or URB_FUNCTION_CLASS_INTERFACE.
NTSTATUS USB2SER_AsyncControlRequest(PDEVICE_OBJECT DeviceObject, USHORT Function, UCHAR Request,
                                     USHORT Value, USHORT Index);

// Receive capture for a program that reads the chip through device I/O control
// Empties the capture buffer and enters capture mode.
VOID USB2SER_StartCapture(PDEVICE_EXTENSION DeviceExtension);
// In capture mode, appends what fits of the received bytes and returns TRUE; otherwise FALSE.
BOOLEAN USB2SER_CaptureReceived(PDEVICE_EXTENSION DeviceExtension, const UCHAR* Data, ULONG Count);
// Copies the captured bytes out and leaves capture mode; STATUS_BUFFER_TOO_SMALL (nothing taken,
// still capturing) when they do not fit in `Length`.
NTSTATUS USB2SER_TakeCapture(PDEVICE_EXTENSION DeviceExtension, PUCHAR Buffer, ULONG Length,
                             PULONG OutLength);

// Worker thread
NTSTATUS USB2SER_Create_Thread(PDEVICE_OBJECT DeviceObject);
VOID USB2SER_Kill_Thread(PDEVICE_OBJECT DeviceObject);
KSTART_ROUTINE USB2SER_Thread_Main;  // the device object is the context

// Port naming and legacy enumeration
BOOLEAN USB2SER_CreateDevNode(PDEVICE_OBJECT DeviceObject);
CONFIGRET AddLogConfig(PDEVICE_OBJECT DeviceObject);
CONFIGRET EnumHandler(CONFIGFUNC Function, SUBCONFIGFUNC SubFunction, DEVNODE ToDevNode,
                      DEVNODE AboutDevNode, ULONG Flags);
BOOLEAN USB2SER_DeleteDevNode(PDEVICE_OBJECT DeviceObject);
CONFIGRET USB2SER_QueryCOMPort(PDEVICE_OBJECT DeviceObject);

// Chip registers 0, 1 and 2. The port-addressed pair returns false only when the port has no
// device; the extension-addressed pair only when the request cannot be allocated. Reads store
// the byte in RegisterCache whatever the request's status (0 when nothing came back).
BOOLEAN USB2SER_GetDCR(ULONG Register, LONG Port);
BOOLEAN USB2SER_SetDCR(ULONG Register, UCHAR Value, LONG Port);
BOOLEAN USB2SER_GetDCR_NoCOM(PDEVICE_EXTENSION DeviceExtension, ULONG Register);
// Writes the register's RegisterCache entry.
BOOLEAN USB2SER_SetDCR_NoCOM(PDEVICE_EXTENSION DeviceExtension, ULONG Register);
// Register access that leaves RegisterCache alone.
NTSTATUS USB2SER_ReadRegister(PDEVICE_OBJECT DeviceObject, ULONG Register, PUCHAR Value);
NTSTATUS USB2SER_WriteRegister(PDEVICE_OBJECT DeviceObject, ULONG Register, UCHAR Value);
NTSTATUS USB2SER_WriteRegisterAsync(PDEVICE_OBJECT DeviceObject, ULONG Register, UCHAR Value);

// EEPROM
NTSTATUS USB2SER_EEPROM_ReadStatus(PDEVICE_OBJECT DeviceObject, PVOID Buffer, ULONG Length,
                                   PULONG OutLength);
BOOLEAN USB2SER_EEPROM_IsBusy(PDEVICE_OBJECT DeviceObject);
// Polls until the EEPROM is ready; STATUS_IO_TIMEOUT after a second of polling.
NTSTATUS USB2SER_EEPROM_WaitUntilReady(PDEVICE_OBJECT DeviceObject);
NTSTATUS USB2SER_EEPROM_ReadData(PDEVICE_OBJECT DeviceObject, PVOID Buffer, ULONG Length,
                                 PULONG OutLength);
NTSTATUS USB2SER_EEPROM_Write(PDEVICE_OBJECT DeviceObject, PVOID Buffer, ULONG Length);
BOOLEAN USB2SER_IsEEPROM067B(PDEVICE_OBJECT DeviceObject);

// Chip set-up
NTSTATUS USB2SER_InitHW(PDEVICE_OBJECT DeviceObject);
NTSTATUS USB2SER_SetFlowThreshold(PDEVICE_OBJECT DeviceObject, ULONG Threshold);
NTSTATUS USB2SER_ResetDataPipe(PDEVICE_OBJECT DeviceObject, ULONG Flag);

// Line coding
// Sends SET_LINE_CODING from SerialState as stored (after a power-up).
NTSTATUS USB2SER_RestoreState(PDEVICE_OBJECT DeviceObject);
// Stores the serial-port driver's block in SerialState and sends the line coding `Change` asks
// for (SERIAL_CHANGE_BAUD_RATE, SERIAL_CHANGE_LINE_CONTROL, anything else: the stored coding
// again). For a rate that is not listed the chosen rate is written back into `Block`. Returns the
// status of SET_LINE_CODING, or STATUS_SUCCESS when a rate of 0 sends nothing. PASSIVE_LEVEL.
NTSTATUS USB2SER_ApplyLineCoding(PDEVICE_OBJECT DeviceObject, PUCHAR Block, UCHAR Change);

// Baud-rate tables
// TRUE when *Rate is listed; otherwise the nearest listed rate (the lower one at an exact
// midpoint, clamped to 75 ... 6000000) is chosen, written to *Rate, and FALSE returned.
BOOLEAN USB2SER_FindAvailBaudRate(PULONG Rate, PULONG Index);
BOOLEAN USB2SER_FindAvailExtBaudRate(ULONG Rate, PULONG Index);
// Replaces the driver-wide extended table with the entries of `Text`.
VOID USB2SER_SetExtBaudRateTable(const char* Text);

// Control lines, break and flow control, by port; false when the port has no device.
// DTR and RTS are sent synchronously at PASSIVE_LEVEL, asynchronously above it.
BOOLEAN USB2SER_SetDTRState(BOOLEAN On, LONG Port);
BOOLEAN USB2SER_SetRTSState(BOOLEAN On, LONG Port);
// Always asynchronous.
BOOLEAN USB2SER_SetBreakState(BOOLEAN On, LONG Port);
// These read register 0 synchronously: false above PASSIVE_LEVEL, nothing sent.
BOOLEAN USB2SER_SetDCRState(BOOLEAN On, LONG Port);
BOOLEAN USB2SER_SetXonXoffState(BOOLEAN On, LONG Port);

// The close (Conf1) and open (Conf2) sequences of a type-2 chip; PASSIVE_LEVEL.
BOOLEAN USB2SER_MBUSConf1(LONG Port);
BOOLEAN USB2SER_MBUSConf2(LONG Port);

// Power
NTSTATUS USB2SER_ControlRemoteWakeup(PDEVICE_OBJECT DeviceObject, BOOLEAN Enable);
NTSTATUS USB2SER_DefaultPowerHandler(PDEVICE_EXTENSION DeviceExtension, PIRP Irp);
NTSTATUS USB2SER_PassDownToNextPowerDriver(PDEVICE_OBJECT DeviceObject, PIRP Irp);
NTSTATUS USB2SER_PowerSetPower(PDEVICE_EXTENSION DeviceExtension, PIRP Irp);
// Working (or unspecified) → D0, any sleeping or off state → D3.
DEVICE_POWER_STATE USB2SER_DeviceStateFor(SYSTEM_POWER_STATE SystemState);
// Asks the power manager for a device set-power request down this device's stack and waits
// until it has been handled (PASSIVE_LEVEL); records the new state when it succeeded.
NTSTATUS USB2SER_SendDeviceSetPower(PDEVICE_EXTENSION DeviceExtension,
                                    DEVICE_POWER_STATE DeviceState);
REQUEST_POWER_COMPLETE OnCompleteDeviceSetPower;
IO_COMPLETION_ROUTINE OnCompleteIncreaseSystemPower;
IO_COMPLETION_ROUTINE OnCompleteIncreaseDevicePower;
// Records DevicePowerState (5 marks a port stopped through device I/O control) and reports it.
VOID SetPowerState(PDEVICE_EXTENSION DeviceExtension, LONG DeviceState);
// The restore after a system wake-up: a work item routine, at PASSIVE_LEVEL, whose context is
// the system request it completes.
IO_WORKITEM_ROUTINE USB2SER_RestoreAfterWake;

// Device nodes kept for ports that were open when their cable went: by port number.
// Removal keeps the node of an open port; a cable plugged in again takes it over (true when it
// was kept), and closing the port deletes it if no cable took it.
VOID USB2SER_KeepDevNode(LONG Port, DEVNODE DevNode);
BOOLEAN USB2SER_TakeKeptDevNode(DEVNODE DevNode);
VOID USB2SER_DeleteKeptDevNode(LONG Port);
VOID USB2SER_ForgetKeptDevNodes();

// The port table
// Marks the device as being removed and takes it out of the table, so that no service can
// reach it any more. Returns the port it served, or -1.
LONG USB2SER_BeginRemoval(PDEVICE_OBJECT DeviceObject);
// Enters the device under `Port` as its one entry: an entry under another number is cleared,
// and an entry that holds another device is left to it. True when the device holds the port.
BOOLEAN USB2SER_EnterPortEntry(PDEVICE_OBJECT DeviceObject, LONG Port);
// Clears the device's entry; returns the port it served, or -1.
LONG USB2SER_ClearPortEntry(PDEVICE_OBJECT DeviceObject);
// The device serving a port, counted in its IoCount, or null when there is none or it is
// being removed. Every exported service that reaches a device goes through PortServiceGuard.
PDEVICE_OBJECT USB2SER_EnterPortService(LONG Port);
VOID USB2SER_LeavePortService(PDEVICE_OBJECT DeviceObject);
// Empties the table, as the driver is loaded.
VOID USB2SER_ClearPortTable();

// An exported service's hold on the device of a port: the device cannot be removed while the
// guard lives. Empty when no device serves the port or its removal has begun.
class PortServiceGuard {
  public:
    explicit PortServiceGuard(LONG Port) : device_(USB2SER_EnterPortService(Port)) {}
    ~PortServiceGuard() {
        if (device_ != nullptr) USB2SER_LeavePortService(device_);
    }
    PortServiceGuard(const PortServiceGuard&) = delete;
    PortServiceGuard& operator=(const PortServiceGuard&) = delete;
    PDEVICE_OBJECT Device() const { return device_; }

  private:
    PDEVICE_OBJECT device_;
};
