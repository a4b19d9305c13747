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
// Creates the device's node (USBPorts\VID_vvvv&PID_pppp\nnnn under the root) with its I/O
// ranges and enumerator, or takes over the node kept for a cable of the same identity. FALSE
// when the device has no identity yet or a step failed.
//   IRQL   PASSIVE_LEVEL
//   Owns   the node is the device's (DevNode) until USB2SER_DeleteDevNode, or until the removal
//          keeps it
//   Takes  a device held by the caller; its identity comes from the descriptor read at start
BOOLEAN USB2SER_CreateDevNode(PDEVICE_OBJECT DeviceObject);
// Adds the basic logical configuration with the serial I/O ranges to the device's node; a
// failure to add the ranges is not reported.
//   IRQL   PASSIVE_LEVEL
//   Owns   nothing; the configuration belongs to the node
//   Takes  a device whose node was created
CONFIGRET AddLogConfig(PDEVICE_OBJECT DeviceObject);
// The node's enumerator: CR_SUCCESS for functions 0 to 6, 10 and 15, CR_DEFAULT for the rest.
//   IRQL   runs at any level; reads nothing but Function
//   Owns   nothing
CONFIGRET EnumHandler(CONFIGFUNC Function, SUBCONFIGFUNC SubFunction, DEVNODE ToDevNode,
                      DEVNODE AboutDevNode, ULONG Flags);
// Clears the device's port entry (only its own) and removes its node; FALSE when the node could
// not be removed.
//   IRQL   PASSIVE_LEVEL
//   Owns   nothing; the node is gone
//   Takes  a device held by the caller or being removed
BOOLEAN USB2SER_DeleteDevNode(PDEVICE_OBJECT DeviceObject);
// Reads the node's PORTNAME and enters the device under that port: "COM" and one to three
// digits naming 0 ... MAX_PORT_NUMBER. Without a name of that form the device falls back to
// port 3. Returns the registry read's failure, CR_FAILURE for a name of another form, or
// CR_SUCCESS.
//   IRQL   PASSIVE_LEVEL
//   Owns   nothing
//   Takes  a device held by the caller
CONFIGRET USB2SER_QueryCOMPort(PDEVICE_OBJECT DeviceObject);

// Registry values
// Reads a value of an open key into `Data`; a value longer than `DataLength` is not copied, and
// the query's own status is returned all the same.
//   IRQL   PASSIVE_LEVEL
//   Owns   nothing; its query buffer is freed
//   Takes  an open key; a NUL-terminated name of at most KeyNameStringLength bytes, terminator
//          included (the query buffer is sized from it); Data of DataLength bytes
NTSTATUS USB2SER_GetRegistryKeyValue(HANDLE Handle, const WCHAR* KeyNameString,
                                     ULONG KeyNameStringLength, PVOID Data, ULONG DataLength);

// Device nodes kept for ports that were open when their cable went: by port number.
// Removal keeps the node of an open port; a cable plugged in again takes it over, and closing
// the port deletes it if no cable took it. The table changes under the port table's lock.
// Keeps the node for the port; a node kept before for the port is removed.
//   IRQL   PASSIVE_LEVEL
//   Owns   the table keeps the node until it is taken, deleted or forgotten
//   Takes  any Port (one outside 0 ... MAX_PORT_NUMBER keeps nothing); DevNode 0 is ignored
VOID USB2SER_KeepDevNode(LONG Port, DEVNODE DevNode);
// TRUE when the node was kept, which it is no longer: the caller takes it over.
//   IRQL   <= DISPATCH_LEVEL
//   Owns   a node taken passes to the caller
//   Takes  any node
BOOLEAN USB2SER_TakeKeptDevNode(DEVNODE DevNode);
// Removes the node kept for the port, if any.
//   IRQL   PASSIVE_LEVEL
//   Owns   nothing; the node is gone
//   Takes  any Port
VOID USB2SER_DeleteKeptDevNode(LONG Port);
// Forgets every kept node without deleting it, as the driver is loaded.
//   IRQL   <= DISPATCH_LEVEL
//   Owns   nothing
//   Takes  nothing
VOID USB2SER_ForgetKeptDevNodes();

// The port table. Each routine takes the table's spin lock.
// Marks the device as being removed and takes it out of the table, so that no service can
// reach it any more. Returns the port it served, or -1.
//   IRQL   <= DISPATCH_LEVEL
//   Owns   nothing
//   Takes  a device about to be removed
LONG USB2SER_BeginRemoval(PDEVICE_OBJECT DeviceObject);
// Enters the device under `Port` as its one entry: an entry under another number is cleared,
// and an entry that holds another device is left to it. True when the device holds the port.
//   IRQL   <= DISPATCH_LEVEL
//   Owns   nothing; the table does not count as a hold on the device
//   Takes  any Port (one outside 0 ... MAX_PORT_NUMBER is refused); a device held by the caller
BOOLEAN USB2SER_EnterPortEntry(PDEVICE_OBJECT DeviceObject, LONG Port);
// Clears the device's entry; returns the port it served, or -1.
//   IRQL   <= DISPATCH_LEVEL
//   Owns   nothing
//   Takes  any device object
LONG USB2SER_ClearPortEntry(PDEVICE_OBJECT DeviceObject);
// The device serving a port, counted in its IoCount, or null when there is none or it is
// being removed. Every exported service that reaches a device goes through PortServiceGuard.
//   IRQL   <= DISPATCH_LEVEL
//   Owns   a device returned is held for the caller, who gives it back with
//          USB2SER_LeavePortService
//   Takes  any Port
PDEVICE_OBJECT USB2SER_EnterPortService(LONG Port);
// Gives back the hold USB2SER_EnterPortService took; the device may be freed after it.
//   IRQL   <= DISPATCH_LEVEL
//   Owns   releases the hold
//   Takes  a device USB2SER_EnterPortService returned, once
VOID USB2SER_LeavePortService(PDEVICE_OBJECT DeviceObject);
// Empties the table, as the driver is loaded.
//   IRQL   <= DISPATCH_LEVEL
//   Owns   nothing
//   Takes  nothing
VOID USB2SER_ClearPortTable();

// An exported service's hold on the device of a port: the device cannot be removed while the
// guard lives. Empty when no device serves the port or its removal has begun.
//   IRQL   <= DISPATCH_LEVEL
//   Owns   the hold, from its construction to its destruction
//   Takes  any Port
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
