// Driver and device objects, their creation and deletion, and device stacks.
#pragma once

#include <string>

#include "driver/kernel/Irp.h"

// Dispatch routine: called at up to DISPATCH_LEVEL (power, internal device control). The
// requests a program or the Plug and Play manager sends (create, close, cleanup, device control,
// Plug and Play, system control) come at PASSIVE_LEVEL only: their dispatch routines are
// declared DRIVER_DISPATCH_PAGED and IoCallDriver refuses them above it.
using DRIVER_DISPATCH = NTSTATUS(PDEVICE_OBJECT device, PIRP irp);
using DRIVER_DISPATCH_PAGED = DRIVER_DISPATCH;
using PDRIVER_DISPATCH = DRIVER_DISPATCH*;
constexpr KIRQL DRIVER_DISPATCH_IRQL = DISPATCH_LEVEL;
constexpr KIRQL DRIVER_DISPATCH_PAGED_IRQL = PASSIVE_LEVEL;
// The level the dispatch routines of a major function are called at, at most.
KIRQL KiDispatchIrqlOf(UCHAR majorFunction);
using DRIVER_ADD_DEVICE = NTSTATUS(PDRIVER_OBJECT driver, PDEVICE_OBJECT physicalDevice);
using PDRIVER_ADD_DEVICE = DRIVER_ADD_DEVICE*;
using DRIVER_UNLOAD = VOID(PDRIVER_OBJECT driver);
using PDRIVER_UNLOAD = DRIVER_UNLOAD*;

struct DRIVER_EXTENSION {
    PDRIVER_OBJECT DriverObject;
    PDRIVER_ADD_DEVICE AddDevice;
};

struct DRIVER_OBJECT {
    PDEVICE_OBJECT DeviceObject;  // the driver's devices, newest first
    DRIVER_EXTENSION* DriverExtension;
    UNICODE_STRING DriverName;
    PDRIVER_UNLOAD DriverUnload;
    PDRIVER_DISPATCH MajorFunction[IRP_MJ_MAXIMUM_FUNCTION + 1];
};

struct DEVICE_OBJECT {
    CSHORT Type;
    USHORT Size;
    LONG ReferenceCount;
    PDRIVER_OBJECT DriverObject;
    PDEVICE_OBJECT NextDevice;
    PDEVICE_OBJECT AttachedDevice;  // the device above this one in its stack
    ULONG Flags;
    ULONG Characteristics;
    PVOID DeviceExtension;
    DEVICE_TYPE DeviceType;
    CCHAR StackSize;
    PDEVICE_OBJECT AttachedTo;  // the device below, set while attached
};

constexpr CSHORT IO_TYPE_DEVICE = 3;
constexpr ULONG DO_EXCLUSIVE = 0x00000008;
constexpr ULONG DO_DIRECT_IO = 0x00000010;
constexpr ULONG DO_DEVICE_INITIALIZING = 0x00000080;
constexpr ULONG DO_POWER_PAGABLE = 0x00002000;

constexpr DEVICE_TYPE FILE_DEVICE_BUS_EXTENDER = 0x2A;
constexpr DEVICE_TYPE FILE_DEVICE_SERIAL_PORT = 0x1B;
constexpr DEVICE_TYPE FILE_DEVICE_UNKNOWN = 0x22;

NTSTATUS IoCreateDevice(PDRIVER_OBJECT driver, ULONG extensionSize, PUNICODE_STRING name,
                        DEVICE_TYPE type, ULONG characteristics, BOOLEAN exclusive,
                        PDEVICE_OBJECT* device);
VOID IoDeleteDevice(PDEVICE_OBJECT device);
PDEVICE_OBJECT IoAttachDeviceToDeviceStack(PDEVICE_OBJECT source, PDEVICE_OBJECT target);
VOID IoDetachDevice(PDEVICE_OBJECT target);
PDEVICE_OBJECT IoGetAttachedDevice(PDEVICE_OBJECT device);

namespace ksim {
// A driver object as the I/O manager makes it before the driver's entry runs: every major
// function fails with STATUS_INVALID_DEVICE_REQUEST until the driver fills it.
PDRIVER_OBJECT CreateDriverObject(const std::u16string& name);
VOID DeleteDriverObject(PDRIVER_OBJECT driver);
}  // namespace ksim
