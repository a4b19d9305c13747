// brx2com's power management: the dispatch of power requests, set-power for the system and
// the device, device power requests asked of the power manager, the restore after a wake-up.
// The device is power-pageable: its power requests come at PASSIVE_LEVEL, their completions at
// up to DISPATCH_LEVEL.
#pragma once

#ifndef BRX2COM_PRIVATE_HEADERS
#error "a header private to brx2com: code outside the driver includes driver/Brx2comServices.h"
#endif

#include "driver/device/DeviceExtension.h"
#include "driver/kernel/Power.h"
#include "driver/kernel/WorkItem.h"

// Power requests: wait-wake deletes the device node and goes down, set-power is handled below,
// everything else goes down as it is. IoCount is held around the handling.
//   IRQL   runs at PASSIVE_LEVEL (dispatch; a sleep waits for the device request)
//   Owns   passes the request down or completes it
//   Takes  a power request for one of the driver's device objects
DRIVER_DISPATCH_PAGED USB2SER_ProcessPowerIrp;
// Sets or clears the device's remote wake-up feature.
//   IRQL   PASSIVE_LEVEL
//   Owns   nothing
//   Takes  a device held by the caller
NTSTATUS USB2SER_ControlRemoteWakeup(PDEVICE_OBJECT DeviceObject, BOOLEAN Enable);
// Lets the next power request in and passes this one down as it is (skipping this location).
//   IRQL   <= DISPATCH_LEVEL
//   Owns   the request goes down
//   Takes  a power request of the device
NTSTATUS USB2SER_DefaultPowerHandler(PDEVICE_EXTENSION DeviceExtension, PIRP Irp);
// As USB2SER_DefaultPowerHandler, with a copy of the stack location for the lower driver.
//   IRQL   <= DISPATCH_LEVEL
//   Owns   the request goes down
//   Takes  a power request of the device
NTSTATUS USB2SER_PassDownToNextPowerDriver(PDEVICE_OBJECT DeviceObject, PIRP Irp);
// Set-power. A system request that powers up goes down pending and its completion finishes the
// wake-up; one that powers down first asks for the device state and waits for it (its failure
// completes the system request). A device request that powers up is recorded on its way back,
// one that powers down before it goes down.
//   IRQL   PASSIVE_LEVEL
//   Owns   passes the request down or completes it; a power-up holds IoCount until its
//          completion (device) or its restore (system) is done
//   Takes  a set-power request of the device
NTSTATUS USB2SER_PowerSetPower(PDEVICE_EXTENSION DeviceExtension, PIRP Irp);
// Working (or unspecified) → D0, any sleeping or off state → D3.
//   IRQL   any
//   Owns   nothing
//   Takes  any system state
DEVICE_POWER_STATE USB2SER_DeviceStateFor(SYSTEM_POWER_STATE SystemState);
// Asks the power manager for a device set-power request down this device's stack and waits
// until it has been handled; records the new state when it succeeded.
//   IRQL   PASSIVE_LEVEL
//   Owns   nothing; the request is the power manager's
//   Takes  any device state; a device held by the caller
NTSTATUS USB2SER_SendDeviceSetPower(PDEVICE_EXTENSION DeviceExtension,
                                    DEVICE_POWER_STATE DeviceState);
// The device request's end: its status goes to the waiter in Context, which is woken.
//   IRQL   runs at <= DISPATCH_LEVEL
//   Owns   nothing; the waiter's context lives until it is woken
REQUEST_POWER_COMPLETE OnCompleteDeviceSetPower;
// A system power-up on its way back: a successful one is kept for a work item that restores the
// device and completes it; a failed one, or one without memory for the item, completes as it is
// and the device stays recorded as powered down.
//   IRQL   runs at <= DISPATCH_LEVEL
//   Owns   keeps the request (STATUS_MORE_PROCESSING_REQUIRED) for the work item, which then
//          owns the power-up's hold on IoCount; otherwise gives the hold back here
IO_COMPLETION_ROUTINE OnCompleteIncreaseSystemPower;
// A device power-up on its way back: a successful one records the new state.
//   IRQL   runs at <= DISPATCH_LEVEL
//   Owns   gives back the power-up's hold on IoCount; the request completes on
IO_COMPLETION_ROUTINE OnCompleteIncreaseDevicePower;
// Records DevicePowerState (5 marks a port stopped through device I/O control) and reports it
// to the power manager.
//   IRQL   <= DISPATCH_LEVEL
//   Owns   nothing
//   Takes  D0 ... D3 or 5; a device held by the caller
VOID SetPowerState(PDEVICE_EXTENSION DeviceExtension, LONG DeviceState);
// The restore after a system wake-up: asks for D0 if needed, sends the line coding and control
// lines again, sets up a chip without the identification word, switches flow control on again,
// starts the chains and completes the system request with the device request's status. The
// steps' own failures are not reported.
//   IRQL   runs at PASSIVE_LEVEL, on a system worker thread
//   Owns   completes the system request in Context, frees its work item and gives back the
//          power-up's hold on IoCount, last
IO_WORKITEM_ROUTINE USB2SER_RestoreAfterWake;
