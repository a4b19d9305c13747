// brx2com's ports: the table of devices by port number and the hold an exported service takes
// on one, the device node and its port name, the registry values read, and the nodes kept for
// ports that were open when their cable went.
#pragma once

#ifndef BRX2COM_PRIVATE_HEADERS
#error "a header private to brx2com: code outside the driver includes driver/Brx2comServices.h"
#endif

#include "driver/device/DeviceExtension.h"

extern PDEVICE_OBJECT gDevObj[MAX_PORT_NUMBER + 1];
// Guards every change of gDevObj and every lookup that takes a hold on the device found.
extern KSPIN_LOCK gDevObjLock;

// Port naming and legacy enumeration
BOOLEAN USB2SER_CreateDevNode(PDEVICE_OBJECT DeviceObject);
CONFIGRET AddLogConfig(PDEVICE_OBJECT DeviceObject);
CONFIGRET EnumHandler(CONFIGFUNC Function, SUBCONFIGFUNC SubFunction, DEVNODE ToDevNode,
                      DEVNODE AboutDevNode, ULONG Flags);
BOOLEAN USB2SER_DeleteDevNode(PDEVICE_OBJECT DeviceObject);
CONFIGRET USB2SER_QueryCOMPort(PDEVICE_OBJECT DeviceObject);

// Registry values
NTSTATUS USB2SER_GetRegistryKeyValue(HANDLE Handle, const WCHAR* KeyNameString,
                                     ULONG KeyNameStringLength, PVOID Data, ULONG DataLength);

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
