// brx2com's control of the bridge chip: its registers, EEPROM and set-up, the line coding and
// the baud-rate tables behind it, flow control and the control lines.
#pragma once

#ifndef BRX2COM_PRIVATE_HEADERS
#error "a header private to brx2com: code outside the driver includes driver/Brx2comServices.h"
#endif

#include "driver/device/DeviceExtension.h"

// Serial state block: the fields the driver reads and writes.
constexpr ULONG SERIAL_STATE_BAUD_RATE = 4;  // 32-bit, little-endian
constexpr ULONG SERIAL_STATE_DATA_BITS = 22;
constexpr ULONG SERIAL_STATE_PARITY = 23;
constexpr ULONG SERIAL_STATE_STOP_BITS = 24;

constexpr ULONG AVAIL_BAUD_RATE_COUNT = 35;  // the last entry, 0, ends the table

extern const BAUD_RATE_ENTRY AvailBaudRate[AVAIL_BAUD_RATE_COUNT];
extern BAUD_RATE_ENTRY AvailExtBaudRate[EXT_BAUD_RATE_MAX];
extern ULONG gExtBaudrateCnt;

// Chip registers 0, 1 and 2. The port-addressed pair returns false only when the port has no
// device; the extension-addressed pair only when the request cannot be allocated. Reads store
// the byte in RegisterCache whatever the request's status (0 when nothing came back).
BOOLEAN USB2SER_GetDCR(ULONG Register, LONG Port);
BOOLEAN USB2SER_SetDCR(ULONG Register, UCHAR Value, LONG Port);
BOOLEAN USB2SER_GetDCR_NoCOM(PDEVICE_EXTENSION DeviceExtension, ULONG Register);
// Writes the register's RegisterCache entry.
BOOLEAN USB2SER_SetDCR_NoCOM(PDEVICE_EXTENSION DeviceExtension, ULONG Register);
// Register access that leaves RegisterCache alone.
NTSTATUS USB2SER_ReadRegister(PDEVICE_OBJECT DeviceObject, ULONG Register, PUCHAR Value);
NTSTATUS USB2SER_WriteRegister(PDEVICE_OBJECT DeviceObject, ULONG Register, UCHAR Value);
NTSTATUS USB2SER_WriteRegisterAsync(PDEVICE_OBJECT DeviceObject, ULONG Register, UCHAR Value);

// EEPROM
NTSTATUS USB2SER_EEPROM_ReadStatus(PDEVICE_OBJECT DeviceObject, PVOID Buffer, ULONG Length,
                                   PULONG OutLength);
BOOLEAN USB2SER_EEPROM_IsBusy(PDEVICE_OBJECT DeviceObject);
// Polls until the EEPROM is ready; STATUS_IO_TIMEOUT after a second of polling.
NTSTATUS USB2SER_EEPROM_WaitUntilReady(PDEVICE_OBJECT DeviceObject);
NTSTATUS USB2SER_EEPROM_ReadData(PDEVICE_OBJECT DeviceObject, PVOID Buffer, ULONG Length,
                                 PULONG OutLength);
NTSTATUS USB2SER_EEPROM_Write(PDEVICE_OBJECT DeviceObject, PVOID Buffer, ULONG Length);
BOOLEAN USB2SER_IsEEPROM067B(PDEVICE_OBJECT DeviceObject);

// Chip set-up
NTSTATUS USB2SER_InitHW(PDEVICE_OBJECT DeviceObject);
NTSTATUS USB2SER_SetFlowThreshold(PDEVICE_OBJECT DeviceObject, ULONG Threshold);
NTSTATUS USB2SER_ResetDataPipe(PDEVICE_OBJECT DeviceObject, ULONG Flag);

// Line coding
// Sends SET_LINE_CODING from SerialState as stored (after a power-up).
NTSTATUS USB2SER_RestoreState(PDEVICE_OBJECT DeviceObject);
// Stores the serial-port driver's block in SerialState and sends the line coding `Change` asks
// for (SERIAL_CHANGE_BAUD_RATE, SERIAL_CHANGE_LINE_CONTROL, anything else: the stored coding
// again). For a rate that is not listed the chosen rate is written back into `Block`. Returns the
// status of SET_LINE_CODING, or STATUS_SUCCESS when a rate of 0 sends nothing. PASSIVE_LEVEL.
NTSTATUS USB2SER_ApplyLineCoding(PDEVICE_OBJECT DeviceObject, PUCHAR Block, UCHAR Change);

// Baud-rate tables
// TRUE when *Rate is listed; otherwise the nearest listed rate (the lower one at an exact
// midpoint, clamped to 75 ... 6000000) is chosen, written to *Rate, and FALSE returned.
BOOLEAN USB2SER_FindAvailBaudRate(PULONG Rate, PULONG Index);
BOOLEAN USB2SER_FindAvailExtBaudRate(ULONG Rate, PULONG Index);
// Replaces the driver-wide extended table with the entries of `Text`.
VOID USB2SER_SetExtBaudRateTable(const char* Text);

// Control lines, break and flow control, by port; false when the port has no device.
// DTR and RTS are sent synchronously at PASSIVE_LEVEL, asynchronously above it.
BOOLEAN USB2SER_SetDTRState(BOOLEAN On, LONG Port);
BOOLEAN USB2SER_SetRTSState(BOOLEAN On, LONG Port);
// Always asynchronous.
BOOLEAN USB2SER_SetBreakState(BOOLEAN On, LONG Port);
// These read register 0 synchronously: false above PASSIVE_LEVEL, nothing sent.
BOOLEAN USB2SER_SetDCRState(BOOLEAN On, LONG Port);
BOOLEAN USB2SER_SetXonXoffState(BOOLEAN On, LONG Port);
