// The Plug and Play manager of the simulated system: loads a function driver, adds it above a
// bus device and sends it the Plug and Play requests the system would.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "driver/kernel/DeviceObject.h"

namespace sim {
using DriverEntryRoutine = NTSTATUS (*)(PDRIVER_OBJECT driver, PUNICODE_STRING registryPath);

class PnpManager {
  public:
    explicit PnpManager(DriverEntryRoutine entry);
    ~PnpManager();
    PnpManager(const PnpManager&) = delete;
    PnpManager& operator=(const PnpManager&) = delete;

    NTSTATUS EntryStatus() const { return entryStatus_; }
    PDRIVER_OBJECT Driver() const { return driver_; }

    NTSTATUS AddDevice(PDEVICE_OBJECT pdo);
    // Each sends one request to the top of the device's stack and waits for it.
    IO_STATUS_BLOCK Start(PDEVICE_OBJECT pdo);
    IO_STATUS_BLOCK Stop(PDEVICE_OBJECT pdo);
    IO_STATUS_BLOCK Remove(PDEVICE_OBJECT pdo);
    IO_STATUS_BLOCK SurpriseRemove(PDEVICE_OBJECT pdo);
    IO_STATUS_BLOCK QueryDeviceRelations(PDEVICE_OBJECT pdo);
    IO_STATUS_BLOCK QueryCapabilities(PDEVICE_OBJECT pdo, DEVICE_CAPABILITIES* capabilities);
    IO_STATUS_BLOCK SendMinor(PDEVICE_OBJECT pdo, UCHAR minor);
    IO_STATUS_BLOCK SendSystemControl(PDEVICE_OBJECT pdo);
    // A set-power request, delivered as the power manager delivers it (ksim::DeliverPowerIrp).
    IO_STATUS_BLOCK SetPower(PDEVICE_OBJECT pdo, POWER_STATE_TYPE type, POWER_STATE state);

    struct IdResult {
        IO_STATUS_BLOCK status;
        std::optional<std::vector<std::u16string>> ids;  // the list the request came back with
        SIZE_T listBytes = 0;
    };
    // A hardware-ID query carrying `incoming` (a list in paged pool) unless it is empty.
    IdResult QueryIds(PDEVICE_OBJECT pdo, BUS_QUERY_ID_TYPE type,
                      const std::vector<std::u16string>& incoming);

    // Creates or closes a handle on a device of the driver (IRP_MJ_CREATE / IRP_MJ_CLOSE).
    IO_STATUS_BLOCK SendCreateOrClose(PDEVICE_OBJECT device, UCHAR major);

  private:
    IO_STATUS_BLOCK send(PDEVICE_OBJECT target, UCHAR major, UCHAR minor,
                         void (*prepare)(PIRP irp, PVOID context), PVOID context);

    PDRIVER_OBJECT driver_;
    NTSTATUS entryStatus_;
};

// Reads a double-zero-terminated list of wide strings.
std::vector<std::u16string> ReadMultiString(const WCHAR* list);
}  // namespace sim
