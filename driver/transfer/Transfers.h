// brx2com's asynchronous requests: the status, read and write transfers with their completion
// and the chains they form, their cancellation, and the control requests sent without waiting.
#pragma once

#ifndef BRX2COM_PRIVATE_HEADERS
#error "a header private to brx2com: code outside the driver includes driver/Brx2comServices.h"
#endif

#include "driver/device/DeviceExtension.h"

constexpr ULONG STATUS_TRANSFER_LENGTH = 10;
constexpr ULONG READ_TRANSFER_LENGTH = 256;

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

// Data and status transfers
NTSTATUS USB2SER_AsyncCallUSBD(PDEVICE_OBJECT DeviceObject, USB2SER_TRANSFER* Transfer,
                               ULONG PipeKind);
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

// Cancellation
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

// The chains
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

// Control requests sent without waiting
// An OUT control request without data, sent without waiting (any IRQL up to DISPATCH_LEVEL).
// `Function` is URB_FUNCTION_VENDOR_DEVICE or URB_FUNCTION_CLASS_INTERFACE.
NTSTATUS USB2SER_AsyncControlRequest(PDEVICE_OBJECT DeviceObject, USHORT Function, UCHAR Request,
                                     USHORT Value, USHORT Index);
// Takes ownership of the URB (nonpaged pool), also when it cannot be sent.
NTSTATUS USB2SER_AsyncCallUSBD_Ctrl(PDEVICE_OBJECT DeviceObject, PURB Urb);
// Completion of an asynchronous control request: releases the request's hold on its context.
//   IRQL   runs at <= DISPATCH_LEVEL
//   Owns   frees the request, its URB and context once the last holder lets go
IO_COMPLETION_ROUTINE USB2SER_AsyncComplete_Ctrl;
// The control request's holders: entered when it is sent, left by its completion.
VOID USB2SER_TrackControlRequest(USB2SER_CONTROL_CONTEXT* Context);
VOID USB2SER_ReleaseControlRequest(USB2SER_CONTROL_CONTEXT* Context);
// Cancels every asynchronous control request of the device that is still outstanding.
VOID USB2SER_CancelControlRequests(PDEVICE_EXTENSION DeviceExtension);
