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

// Data and status transfers. Each holds IoCount and DataIoCount from its submission to the end
// of its completion; the caller holds the device for the call itself.
// USB2SER_SubmitTransfer without being told whether the request went down.
//   IRQL   <= DISPATCH_LEVEL
//   Owns   takes the transfer, as USB2SER_SubmitTransfer
//   Takes  as USB2SER_SubmitTransfer
NTSTATUS USB2SER_AsyncCallUSBD(PDEVICE_OBJECT DeviceObject, USB2SER_TRANSFER* Transfer,
                               ULONG PipeKind);
// USB2SER_StartTransfer without being told whether the request went down.
//   IRQL   <= DISPATCH_LEVEL
//   Owns   as USB2SER_StartTransfer
//   Takes  as USB2SER_StartTransfer
NTSTATUS USB2SER_AsyncTransfer(PDEVICE_OBJECT DeviceObject, ULONG PipeKind, const UCHAR* Source,
                               ULONG Length);
// Builds a transfer of `Length` bytes on the pipe of a kind and submits it: a write sends a copy
// of `Source`, a read or status transfer receives into a zeroed buffer. `HandedDown` tells
// whether the request went to the bus, whose completion then runs whatever the status. A
// transfer is not started while a stop or a start halts the transfers (STATUS_DEVICE_NOT_READY),
// nor while one of its kind is outstanding (STATUS_DEVICE_BUSY); without the kind's pipe it is
// STATUS_DEVICE_CONFIGURATION_ERROR, without memory STATUS_NO_MEMORY.
//   IRQL   <= DISPATCH_LEVEL (the chains go on from their completions)
//   Owns   allocates the transfer and its buffer from nonpaged pool: USB2SER_AsyncComplete
//          frees them once handed down, this call otherwise; Source stays the caller's
//   Takes  any PipeKind; Source of Length bytes for PIPE_KIND_WRITE (not read otherwise, may be
//          null); any Length, 0 included; HandedDown not null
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
//   IRQL   <= DISPATCH_LEVEL (takes InterfaceLock)
//   Owns   nothing; the handle is good for the selection in force only, the bus refuses it
//          after the next one
//   Takes  any PipeKind (one from PIPE_KIND_COUNT on gives null)
USBD_PIPE_HANDLE USB2SER_PipeHandleOfKind(PDEVICE_EXTENSION DeviceExtension, ULONG PipeKind);

// Cancellation
// Cancels the outstanding transfer of a kind, if any and not already being cancelled; the
// cancellation does not wait for the completion.
//   IRQL   <= DISPATCH_LEVEL
//   Owns   frees the request when its completion settled it first; the completion does otherwise
//   Takes  any PipeKind (one from PIPE_KIND_COUNT on cancels nothing); a device held by the
//          caller
VOID CancelTheIrp(PDEVICE_EXTENSION DeviceExtension, ULONG PipeKind);
// CancelTheIrp for the status, write and read kinds.
//   IRQL   <= DISPATCH_LEVEL
//   Owns   as CancelTheIrp
//   Takes  a device held by the caller
VOID USB2SER_CancelAllIrps(PDEVICE_EXTENSION DeviceExtension);
// CancelTheIrp in its two steps. The first takes the kind's request (null when there is none or
// its cancellation has begun) and leaves the cancelling mark in its slot.
//   IRQL   <= DISPATCH_LEVEL
//   Owns   a request returned is the caller's share of it: handed to
//          USB2SER_SettleTakenTransfer exactly once, the slot stays marked until then
//   Takes  any PipeKind
PIRP USB2SER_TakeTransferForCancel(PDEVICE_EXTENSION DeviceExtension, ULONG PipeKind);
// Whichever of the canceller and the completion settles the request second frees it and empties
// the slot; true when that was this call.
//   IRQL   <= DISPATCH_LEVEL
//   Owns   frees the request when the other party settled it already
//   Takes  the request USB2SER_TakeTransferForCancel returned for this PipeKind, once
BOOLEAN USB2SER_SettleTakenTransfer(PDEVICE_EXTENSION DeviceExtension, ULONG PipeKind, PIRP Irp);
// Cancels the device's transfers until `Done` is signalled, again on every round (10 ms) since
// a completion may have started a next transfer just before it saw why not to; a write is left
// to finish for `WriteGrace` (100-ns units) before it is cancelled too. With `Control`, the
// asynchronous control requests are cancelled in every round as well. It returns only once
// `Done` is signalled.
//   IRQL   PASSIVE_LEVEL
//   Owns   nothing (the requests cancelled are freed as CancelTheIrp says)
//   Takes  an event that the end of the awaited work signals (DataIdleEvent, RemoveEvent), kept
//          alive by the caller; WriteGrace 0 or more; a device held or being removed by the
//          caller
VOID USB2SER_CancelTransfersUntil(PDEVICE_EXTENSION DeviceExtension, PKEVENT Done,
                                  LONGLONG WriteGrace, BOOLEAN Control);

// The chains
// A stop or start has every transfer end before the pipes change: this marks the transfers
// halted and waits until none is outstanding, leaving a write up to 5 s to finish first.
//   IRQL   PASSIVE_LEVEL
//   Owns   nothing; TransfersHalted stays set until USB2SER_ResumeTransfers
//   Takes  a device of the driver being stopped or started, on the Plug and Play request's
//          thread (never from a completion, whose end it waits for)
VOID USB2SER_HaltTransfers(PDEVICE_OBJECT DeviceObject);
// Lets transfers start again; a port that stayed open gets its status and read chains back, as
// its driver above expects, and its worker is kicked for the next write.
//   IRQL   <= DISPATCH_LEVEL
//   Owns   nothing
//   Takes  a device after USB2SER_HaltTransfers, held by the caller
VOID USB2SER_ResumeTransfers(PDEVICE_OBJECT DeviceObject);
// Starts the status and read chains where none runs, unless the device is being removed or a
// stop or start has halted the transfers.
//   IRQL   <= DISPATCH_LEVEL
//   Owns   nothing (each transfer is the chain's, as USB2SER_StartTransfer says)
//   Takes  a device held by the caller
VOID USB2SER_StartTransferChains(PDEVICE_OBJECT DeviceObject);
// Starts the chain of a pipe kind after a reset of its pipe, unless one runs already or a stop
// or a start halts the transfers.
//   IRQL   PASSIVE_LEVEL (the pipe reset waits)
//   Owns   nothing (the transfer is the chain's)
//   Takes  PIPE_KIND_STATUS or PIPE_KIND_READ with its chain's Length (STATUS_TRANSFER_LENGTH,
//          READ_TRANSFER_LENGTH); a device held by the caller
VOID USB2SER_StartIdleChain(PDEVICE_OBJECT DeviceObject, ULONG PipeKind, ULONG Length);

// Control requests sent without waiting. Each holds IoCount and CtrlIoCount until it is freed,
// and its device lists it until its completion, so that removal can cancel it.
// An OUT control request without data; the status is the bus's answer to the sending (usually
// STATUS_PENDING), not the request's outcome.
//   IRQL   <= DISPATCH_LEVEL
//   Owns   allocates the URB, which goes with the request (see USB2SER_AsyncCallUSBD_Ctrl)
//   Takes  Function URB_FUNCTION_VENDOR_DEVICE or URB_FUNCTION_CLASS_INTERFACE; any Request,
//          Value and Index; a device held by the caller
NTSTATUS USB2SER_AsyncControlRequest(PDEVICE_OBJECT DeviceObject, USHORT Function, UCHAR Request,
                                     USHORT Value, USHORT Index);
// Sends a prepared control request down without waiting.
//   IRQL   <= DISPATCH_LEVEL
//   Owns   takes the URB, also when it cannot be sent (freed at once, STATUS_NO_MEMORY);
//          otherwise it is freed with the request and its context once the last holder lets go
//   Takes  a URB from nonpaged pool under BRX2COM_POOL_TAG, filled in; a device held by the
//          caller
NTSTATUS USB2SER_AsyncCallUSBD_Ctrl(PDEVICE_OBJECT DeviceObject, PURB Urb);
// Completion of an asynchronous control request: releases the request's hold on its context.
//   IRQL   runs at <= DISPATCH_LEVEL
//   Owns   frees the request, its URB and context once the last holder lets go
IO_COMPLETION_ROUTINE USB2SER_AsyncComplete_Ctrl;
// The control request's holders: entered when it is sent, left by its completion.
// Links the request on its device's list with one holder, the request itself.
//   IRQL   <= DISPATCH_LEVEL (takes ControlLock)
//   Owns   the list keeps the context until USB2SER_AsyncComplete_Ctrl unlinks it
//   Takes  a context filled in, whose request is not sent yet
VOID USB2SER_TrackControlRequest(USB2SER_CONTROL_CONTEXT* Context);
// Lets go of one hold on the request.
//   IRQL   <= DISPATCH_LEVEL
//   Owns   the last holder frees the request, its URB and context and leaves CtrlIoCount and
//          IoCount, IoCount last: the device may be freed as soon as that is done
//   Takes  a context on which the caller has a hold, released once per hold
VOID USB2SER_ReleaseControlRequest(USB2SER_CONTROL_CONTEXT* Context);
// Cancels every asynchronous control request of the device that is still outstanding; it does
// not wait for their completions.
//   IRQL   <= DISPATCH_LEVEL
//   Owns   holds each request while it cancels it and lets go after (it may be the last)
//   Takes  a device held or being removed by the caller
VOID USB2SER_CancelControlRequests(PDEVICE_EXTENSION DeviceExtension);
