// I/O requests (IRPs) with their stack locations, and the calls that move them between drivers.
#pragma once

#include "driver/kernel/IrpCodes.h"
#include "driver/kernel/PowerTypes.h"

// Completion routine: runs in whichever thread completes the request, at up to DISPATCH_LEVEL.
// Declare one by its role: `IO_COMPLETION_ROUTINE OnDone;`.
using IO_COMPLETION_ROUTINE = NTSTATUS(PDEVICE_OBJECT device, PIRP irp, PVOID context);
constexpr KIRQL IO_COMPLETION_ROUTINE_IRQL = DISPATCH_LEVEL;
using PIO_COMPLETION_ROUTINE = IO_COMPLETION_ROUTINE*;
using DRIVER_CANCEL = VOID(PDEVICE_OBJECT device, PIRP irp);
using PDRIVER_CANCEL = DRIVER_CANCEL*;

struct IO_STATUS_BLOCK {
    NTSTATUS Status;
    ULONG_PTR Information;
};
using PIO_STATUS_BLOCK = IO_STATUS_BLOCK*;

// DeviceState is indexed by system power state and gives the device state that goes with it.
struct DEVICE_CAPABILITIES {
    USHORT Size;
    USHORT Version;
    ULONG Flags;
    ULONG Address;
    ULONG UINumber;
    DEVICE_POWER_STATE DeviceState[7];
};
using PDEVICE_CAPABILITIES = DEVICE_CAPABILITIES*;

// One driver's view of a request. MajorFunction and MinorFunction choose which member of
// Parameters is meaningful. The members share the same bytes, so writing one destroys the others.
struct IO_STACK_LOCATION {
    UCHAR MajorFunction;
    UCHAR MinorFunction;
    UCHAR Flags;
    UCHAR Control;
    union {
        struct {
            ULONG OutputBufferLength;
            ULONG InputBufferLength;
            ULONG IoControlCode;
            // With METHOD_NEITHER this is the caller's pointer exactly as passed, not a copy in
            // SystemBuffer.
            PVOID Type3InputBuffer;
        } DeviceIoControl;
        struct {
            BUS_QUERY_ID_TYPE IdType;
        } QueryId;
        struct {
            DEVICE_RELATION_TYPE Type;
        } QueryDeviceRelations;
        struct {
            PDEVICE_CAPABILITIES Capabilities;
        } DeviceCapabilities;
        // Type tells which member of State is valid, so read it first.
        struct {
            ULONG SystemContext;
            POWER_STATE_TYPE Type;
            POWER_STATE State;
            POWER_ACTION ShutdownType;
        } Power;
        struct {
            PVOID Argument1;
            PVOID Argument2;
            PVOID Argument3;
            PVOID Argument4;
        } Others;
    } Parameters;
    PDEVICE_OBJECT DeviceObject;
    PVOID FileObject;
    PIO_COMPLETION_ROUTINE CompletionRoutine;
    PVOID Context;
};
using PIO_STACK_LOCATION = IO_STACK_LOCATION*;

constexpr CSHORT IO_TYPE_IRP = 6;

// Set on requests the layer built for a caller: at final completion the layer copies the
// status to the caller's block, signals the caller's event and frees the request.
constexpr ULONG IRP_LAYER_OWNED = 0x00000001;
// These are separate bits from IRP_LAYER_OWNED, so Flags can hold them together; all three give
// 0x51. Test them with a mask, not with ==.
constexpr ULONG IRP_BUFFERED_IO = 0x00000010;
constexpr ULONG IRP_INPUT_OPERATION = 0x00000040;

// A request and its position in an array of stack locations. The position is kept twice, as a
// number in CurrentLocation and as a pointer in CurrentStackLocation, and both must move by the
// same step or they stop naming the same location.
struct IRP {
    CSHORT Type;
    USHORT Size;
    ULONG Flags;
    union {
        PVOID SystemBuffer;
    } AssociatedIrp;
    IO_STATUS_BLOCK IoStatus;
    CCHAR StackCount;
    CCHAR CurrentLocation;
    // Tells a completion routine that a lower driver marked the request pending. A routine that
    // lets completion go on must then call IoMarkIrpPending, so that the mark reaches the driver
    // above.
    BOOLEAN PendingReturned;
    BOOLEAN Cancel;
    // The level a cancel routine hands to IoReleaseCancelSpinLock.
    KIRQL CancelIrql;
    PDRIVER_CANCEL CancelRoutine;
    PIO_STATUS_BLOCK UserIosb;
    PKEVENT UserEvent;
    PVOID UserBuffer;
    ULONG UserBufferLength;  // of a buffered device control request's output
    struct {
        struct {
            PVOID DriverContext[4];
            PIO_STACK_LOCATION CurrentStackLocation;
        } Overlay;
    } Tail;
};

// Needs one stack location for each driver the request will pass through; the result may be null.
PIRP IoAllocateIrp(CCHAR stackSize, BOOLEAN chargeQuota);
VOID IoFreeIrp(PIRP irp);

// The request may already be completed and freed when this returns, so the caller must not touch
// it afterwards unless its own completion routine has kept it.
NTSTATUS IofCallDriver(PDEVICE_OBJECT device, PIRP irp);
inline NTSTATUS IoCallDriver(PDEVICE_OBJECT device, PIRP irp) { return IofCallDriver(device, irp); }
VOID IofCompleteRequest(PIRP irp, CCHAR priorityBoost);
inline VOID IoCompleteRequest(PIRP irp, CCHAR priorityBoost) {
    IofCompleteRequest(irp, priorityBoost);
}

BOOLEAN IoCancelIrp(PIRP irp);
// Returns the routine set before. When clearing, a null result means that cancellation has already
// taken it, and the request is then the cancel routine's to complete.
PDRIVER_CANCEL IoSetCancelRoutine(PIRP irp, PDRIVER_CANCEL routine);
VOID IoAcquireCancelSpinLock(KIRQL* irql);
VOID IoReleaseCancelSpinLock(KIRQL irql);

inline PIO_STACK_LOCATION IoGetCurrentIrpStackLocation(PIRP irp) {
    return irp->Tail.Overlay.CurrentStackLocation;
}
// Locations are used from high addresses to low, so the next driver's is one below. There is no
// bounds check: the caller must know that a location is left.
inline PIO_STACK_LOCATION IoGetNextIrpStackLocation(PIRP irp) {
    return irp->Tail.Overlay.CurrentStackLocation - 1;
}
// Steps back up so that the step down made by the next IoCallDriver lands on the same location: 3
// becomes 4, then 3 again. Don't set a completion routine after this, because the "next" location
// is now the one this driver was given and the routine stored there belongs to the driver above.
inline VOID IoSkipCurrentIrpStackLocation(PIRP irp) {
    irp->CurrentLocation++;
    irp->Tail.Overlay.CurrentStackLocation++;
}
inline VOID IoSetNextIrpStackLocation(PIRP irp) {
    irp->CurrentLocation--;
    irp->Tail.Overlay.CurrentStackLocation--;
}
// ORs the bit in, so the invoke bits already in Control survive. Call it while this driver still
// holds the request, since the current location changes once the request moves on.
inline VOID IoMarkIrpPending(PIRP irp) {
    IoGetCurrentIrpStackLocation(irp)->Control |= SL_PENDING_RETURNED;
}
VOID IoCopyCurrentIrpStackLocationToNext(PIRP irp);
VOID IoSetCompletionRoutine(PIRP irp, PIO_COMPLETION_ROUTINE routine, PVOID context,
                            BOOLEAN invokeOnSuccess, BOOLEAN invokeOnError, BOOLEAN invokeOnCancel);

// Requests built by the layer for a caller that waits on `event` (freed by the layer).
PIRP IoBuildDeviceIoControlRequest(ULONG ioControlCode, PDEVICE_OBJECT device, PVOID inputBuffer,
                                   ULONG inputLength, PVOID outputBuffer, ULONG outputLength,
                                   BOOLEAN internalDeviceIoControl, PKEVENT event,
                                   PIO_STATUS_BLOCK ioStatus);
PIRP IoBuildSynchronousFsdRequest(UCHAR majorFunction, PDEVICE_OBJECT device, PVOID buffer,
                                  ULONG length, PLARGE_INTEGER startingOffset, PKEVENT event,
                                  PIO_STATUS_BLOCK ioStatus);
