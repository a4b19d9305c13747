// brx2com's power management: the dispatch of power requests, set-power for the system and
// the device, device power requests asked of the power manager, the restore after a wake-up.
#pragma once

#ifndef BRX2COM_PRIVATE_HEADERS
#error "a header private to brx2com: code outside the driver includes driver/Brx2comServices.h"
#endif

#include "driver/device/DeviceExtension.h"
#include "driver/kernel/Power.h"
#include "driver/kernel/WorkItem.h"

DRIVER_DISPATCH USB2SER_ProcessPowerIrp;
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
