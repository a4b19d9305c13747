// brx2com's synchronous USB requests: the URB sent down and waited for, the configuration and
// interface selection, descriptors, vendor and class requests, pipe reads and writes, resets.
#pragma once

#ifndef BRX2COM_PRIVATE_HEADERS
#error "a header private to brx2com: code outside the driver includes driver/Brx2comServices.h"
#endif

#include "driver/device/DeviceExtension.h"

NTSTATUS USB2SER_CallUSBD(PDEVICE_OBJECT DeviceObject, PURB Urb);
NTSTATUS USB2SER_ConfigureDevice(PDEVICE_OBJECT DeviceObject);
NTSTATUS USB2SER_SelectInterfaces(PDEVICE_OBJECT DeviceObject,
                                  PUSB_CONFIGURATION_DESCRIPTOR ConfigurationDescriptor);
NTSTATUS USB2SER_SelectInterfaces1(PDEVICE_OBJECT DeviceObject,
                                   PUSB_CONFIGURATION_DESCRIPTOR ConfigurationDescriptor);
NTSTATUS USB2SER_SelectInterfaces2(PDEVICE_OBJECT DeviceObject,
                                   PUSB_CONFIGURATION_DESCRIPTOR ConfigurationDescriptor);
NTSTATUS USB2SER_ResetPipe(PDEVICE_OBJECT DeviceObject, ULONG PipeKind);
VOID USB2SER_ResetDevice(PDEVICE_OBJECT DeviceObject);
NTSTATUS USB2SER_GetDeviceDescriptor(PDEVICE_OBJECT DeviceObject, PVOID Buffer, PULONG OutLength);
NTSTATUS USB2SER_GetConfigDescriptor(PDEVICE_OBJECT DeviceObject, PVOID Buffer, ULONG Length,
                                     PULONG OutLength);
NTSTATUS USB2SER_GetStringDescriptor(PDEVICE_OBJECT DeviceObject, PVOID Buffer, ULONG Length,
                                     PULONG OutLength);
NTSTATUS USB2SER_SendEncap(PDEVICE_OBJECT DeviceObject, PVOID Buffer);
NTSTATUS USB2SER_GetEncap(PDEVICE_OBJECT DeviceObject, PVOID Buffer, PULONG OutLength);
NTSTATUS USB2SER_SendCtrlState(PDEVICE_OBJECT DeviceObject, PVOID Buffer);
NTSTATUS USB2SER_SetFeature(PDEVICE_OBJECT DeviceObject, PVOID Buffer);
NTSTATUS USB2SER_GetFeature(PDEVICE_OBJECT DeviceObject, PVOID Buffer, PULONG OutLength);
NTSTATUS USB2SER_ClrFeature(PDEVICE_OBJECT DeviceObject);
NTSTATUS USB2SER_ReadInterrupt(PDEVICE_OBJECT DeviceObject, PVOID Buffer, ULONG Length,
                               PULONG OutLength);
NTSTATUS USB2SER_WriteBulk(PDEVICE_OBJECT DeviceObject, PVOID Buffer, ULONG Length);
NTSTATUS USB2SER_ReadBulk(PDEVICE_OBJECT DeviceObject, PVOID Buffer, ULONG Length,
                          PULONG OutLength);
// A synchronous vendor request 0x01 (the chip's register, EEPROM and command access).
NTSTATUS USB2SER_VendorRequest(PDEVICE_OBJECT DeviceObject, BOOLEAN In, USHORT Value, USHORT Index,
                               PVOID Buffer, ULONG Length, PULONG Transferred);
// A synchronous communications-class request to interface 0.
NTSTATUS USB2SER_ClassRequest(PDEVICE_OBJECT DeviceObject, BOOLEAN In, UCHAR Request, USHORT Value,
                              PVOID Buffer, ULONG Length, PULONG Transferred);
