// The power manager calls drivers make. Set-power and query-power requests are serialised per
// device and power type, as a real power manager does: a device gets the next request of a type
// only after it has released the one it holds (PoStartNextPowerIrp), and a request must be
// released exactly once by every device it passes.
#pragma once

#include <string>
#include <vector>

#include "driver/kernel/Irp.h"

// Power-completion routine of a requested power request: runs where the request completes, at
// up to DISPATCH_LEVEL.
using REQUEST_POWER_COMPLETE = VOID(PDEVICE_OBJECT device, UCHAR minorFunction, POWER_STATE state,
                                    PVOID context, PIO_STATUS_BLOCK ioStatus);
using PREQUEST_POWER_COMPLETE = REQUEST_POWER_COMPLETE*;
constexpr KIRQL REQUEST_POWER_COMPLETE_IRQL = DISPATCH_LEVEL;

VOID PoStartNextPowerIrp(PIRP irp);
// A request the device cannot take yet waits in the power manager (STATUS_PENDING) and is
// handed to it from a thread of the power manager once the device has released its last one.
NTSTATUS PoCallDriver(PDEVICE_OBJECT device, PIRP irp);
POWER_STATE PoSetPowerState(PDEVICE_OBJECT device, POWER_STATE_TYPE type, POWER_STATE state);
NTSTATUS PoRequestPowerIrp(PDEVICE_OBJECT device, UCHAR minorFunction, POWER_STATE state,
                           PREQUEST_POWER_COMPLETE completion, PVOID context, PIRP* irp);

// Called when a power request leaves the last stack location: a device that still holds it
// never released it.
void KiPowerIrpFinished(PIRP irp);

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

// A set-power or query-power request as it reached a device through PoCallDriver.
struct PowerCall {
    PDEVICE_OBJECT device;
    UCHAR minorFunction;
    POWER_STATE_TYPE type;
    POWER_STATE state;
};
std::vector<PowerCall> TakePowerCalls();

ULONG PowerQueueReleases();
// Requests a device holds or that wait for one, in words (empty when there are none).
std::vector<std::string> UnreleasedPowerRequests();
void ResetPowerManager();
}  // namespace ksim
