// The power manager calls drivers make.
#pragma once

#include <vector>

#include "driver/kernel/Irp.h"

using REQUEST_POWER_COMPLETE = VOID(PDEVICE_OBJECT device, UCHAR minorFunction, POWER_STATE state,
                                    PVOID context, PIO_STATUS_BLOCK ioStatus);
using PREQUEST_POWER_COMPLETE = REQUEST_POWER_COMPLETE*;

VOID PoStartNextPowerIrp(PIRP irp);
NTSTATUS PoCallDriver(PDEVICE_OBJECT device, PIRP irp);
POWER_STATE PoSetPowerState(PDEVICE_OBJECT device, POWER_STATE_TYPE type, POWER_STATE state);
NTSTATUS PoRequestPowerIrp(PDEVICE_OBJECT device, UCHAR minorFunction, POWER_STATE state,
                           PREQUEST_POWER_COMPLETE completion, PVOID context, PIRP* irp);

namespace ksim {
// Hands a power request to `device` as the power manager does: in the unkind mode from a
// thread of its own (the caller is told STATUS_PENDING), in the kind mode from the caller.
NTSTATUS DeliverPowerIrp(PDEVICE_OBJECT device, PIRP irp);
// Waits until the power manager's threads have handed over every request given to them.
void WaitForPowerDeliveries();

struct PowerStateReport {
    PDEVICE_OBJECT device;
    POWER_STATE_TYPE type;
    POWER_STATE state;
};
std::vector<PowerStateReport> TakePowerStateReports();
ULONG PowerQueueReleases();
void ResetPowerManager();
}  // namespace ksim
