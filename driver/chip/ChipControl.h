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
// device or the register is none of these; the extension-addressed pair when the register is
// none of these or the request cannot be allocated. Reads store the byte in RegisterCache
// whatever the request's status (0 when nothing came back).
// Reads a register into RegisterCache.
//   IRQL   PASSIVE_LEVEL
//   Owns   nothing; holds the port's device for the call
//   Takes  any Register and Port
BOOLEAN USB2SER_GetDCR(ULONG Register, LONG Port);
// Stores `Value` in RegisterCache and writes it to the register.
//   IRQL   PASSIVE_LEVEL
//   Owns   nothing; holds the port's device for the call
//   Takes  any Register, Value and Port
BOOLEAN USB2SER_SetDCR(ULONG Register, UCHAR Value, LONG Port);
// Reads a register into RegisterCache.
//   IRQL   PASSIVE_LEVEL
//   Owns   nothing
//   Takes  any Register; a device held by the caller
BOOLEAN USB2SER_GetDCR_NoCOM(PDEVICE_EXTENSION DeviceExtension, ULONG Register);
// Writes the register's RegisterCache entry.
//   IRQL   PASSIVE_LEVEL
//   Owns   nothing
//   Takes  any Register; a device held by the caller
BOOLEAN USB2SER_SetDCR_NoCOM(PDEVICE_EXTENSION DeviceExtension, ULONG Register);
// Register access that leaves RegisterCache alone; the status is the request's. The read sets
// *Value to 0 before it asks.
//   IRQL   PASSIVE_LEVEL
//   Owns   nothing
//   Takes  Register 0 ... 2 (another number is sent as it is); for the read, Value not null; a
//          device held by the caller
NTSTATUS USB2SER_ReadRegister(PDEVICE_OBJECT DeviceObject, ULONG Register, PUCHAR Value);
NTSTATUS USB2SER_WriteRegister(PDEVICE_OBJECT DeviceObject, ULONG Register, UCHAR Value);
// The register write sent without waiting; the status is that of the sending.
//   IRQL   <= DISPATCH_LEVEL
//   Owns   nothing (the request is freed by its completion)
//   Takes  as USB2SER_WriteRegister
NTSTATUS USB2SER_WriteRegisterAsync(PDEVICE_OBJECT DeviceObject, ULONG Register, UCHAR Value);

// EEPROM. Every access waits for the chip; the status is the requests'.
// Reads the EEPROM's status byte into the buffer's first byte.
//   IRQL   PASSIVE_LEVEL
//   Owns   nothing
//   Takes  Buffer of 1 byte at least (null: STATUS_NO_MEMORY); Length is not read; OutLength
//          not null
NTSTATUS USB2SER_EEPROM_ReadStatus(PDEVICE_OBJECT DeviceObject, PVOID Buffer, ULONG Length,
                                   PULONG OutLength);
// Waits one poll interval (5 ms), then reads the status: TRUE while a write is in progress.
// A status that cannot be read counts as not busy.
//   IRQL   PASSIVE_LEVEL
//   Owns   nothing
//   Takes  a device held by the caller
BOOLEAN USB2SER_EEPROM_IsBusy(PDEVICE_OBJECT DeviceObject);
// Polls until the EEPROM is ready; STATUS_IO_TIMEOUT after a second of polling.
//   IRQL   PASSIVE_LEVEL
//   Owns   nothing
//   Takes  a device held by the caller
NTSTATUS USB2SER_EEPROM_WaitUntilReady(PDEVICE_OBJECT DeviceObject);
// Reads `Length` bytes from the 16-bit start address in the buffer's first two bytes (little
// endian); the bytes read replace it. The first byte that cannot be read ends the read with its
// status and *OutLength 0; otherwise *OutLength is Length.
//   IRQL   PASSIVE_LEVEL
//   Owns   nothing
//   Takes  Buffer of Length bytes and at least 2 when Length is not 0 (null: STATUS_NO_MEMORY);
//          OutLength not null
NTSTATUS USB2SER_EEPROM_ReadData(PDEVICE_OBJECT DeviceObject, PVOID Buffer, ULONG Length,
                                 PULONG OutLength);
// Writes the bytes after the buffer's first, which is the start address, one by one; the first
// write that fails ends it with its status. A buffer of one byte or none writes nothing.
//   IRQL   PASSIVE_LEVEL
//   Owns   nothing
//   Takes  Buffer of Length bytes (null: STATUS_INVALID_PARAMETER); any Length
NTSTATUS USB2SER_EEPROM_Write(PDEVICE_OBJECT DeviceObject, PVOID Buffer, ULONG Length);
// TRUE when the EEPROM's first word is the identification word 0x067B: such a chip has set up
// its registers itself.
//   IRQL   PASSIVE_LEVEL
//   Owns   nothing
//   Takes  a device held by the caller
BOOLEAN USB2SER_IsEEPROM067B(PDEVICE_OBJECT DeviceObject);

// Chip set-up
// Writes the initial values of registers 0, 1 and 2 for the chip type; the status is that of
// the last write.
//   IRQL   PASSIVE_LEVEL
//   Owns   nothing
//   Takes  a device whose chip type is decided, held by the caller
NTSTATUS USB2SER_InitHW(PDEVICE_OBJECT DeviceObject);
// Sets the flow-control threshold (its low byte) of a type-2 chip; STATUS_NOT_SUPPORTED for
// another type.
//   IRQL   PASSIVE_LEVEL
//   Owns   nothing
//   Takes  any Threshold; a device held by the caller
NTSTATUS USB2SER_SetFlowThreshold(PDEVICE_OBJECT DeviceObject, ULONG Threshold);
// Sets (Flag not 0) or clears the data pipe reset of a type-2 chip; STATUS_NOT_SUPPORTED for
// another type.
//   IRQL   PASSIVE_LEVEL
//   Owns   nothing
//   Takes  any Flag; a device held by the caller
NTSTATUS USB2SER_ResetDataPipe(PDEVICE_OBJECT DeviceObject, ULONG Flag);

// Line coding
// Sends SET_LINE_CODING from SerialState as stored (after a power-up).
//   IRQL   PASSIVE_LEVEL
//   Owns   nothing
//   Takes  a device held by the caller
NTSTATUS USB2SER_RestoreState(PDEVICE_OBJECT DeviceObject);
// Stores the serial-port driver's block in SerialState and sends the line coding `Change` asks
// for (SERIAL_CHANGE_BAUD_RATE, SERIAL_CHANGE_LINE_CONTROL, anything else: the stored coding
// again). For a rate that is not listed the chosen rate is written back into `Block`. Returns the
// status of SET_LINE_CODING, or STATUS_SUCCESS when a rate of 0 sends nothing. A new rate is
// given 200 ms to settle before the call returns.
//   IRQL   PASSIVE_LEVEL
//   Owns   nothing; the block is copied
//   Takes  Block of SERIAL_STATE_SIZE bytes, written back; any Change; a device held by the
//          caller
NTSTATUS USB2SER_ApplyLineCoding(PDEVICE_OBJECT DeviceObject, PUCHAR Block, UCHAR Change);

// Baud-rate tables
// TRUE when *Rate is listed; otherwise the nearest listed rate (the lower one at an exact
// midpoint, clamped to 75 ... 6000000) is chosen, written to *Rate, and FALSE returned. *Index is
// the entry's in AvailBaudRate either way.
//   IRQL   any
//   Owns   nothing
//   Takes  Rate and Index not null
BOOLEAN USB2SER_FindAvailBaudRate(PULONG Rate, PULONG Index);
// TRUE, with the entry's index in AvailExtBaudRate, when the extended table lists `Rate`;
// *Index is left alone otherwise.
//   IRQL   any
//   Owns   nothing
//   Takes  any Rate; Index not null
BOOLEAN USB2SER_FindAvailExtBaudRate(ULONG Rate, PULONG Index);
// Replaces the driver-wide extended table with the entries of `Text`; the table is empty while
// it is rewritten.
//   IRQL   <= DISPATCH_LEVEL
//   Owns   nothing; the text is read, not kept
//   Takes  what USB2SER_ParseExtBaudRates takes; one caller at a time (the serial-port driver
//          sets the table before it opens ports)
VOID USB2SER_SetExtBaudRateTable(const char* Text);

// Control lines, break and flow control, by port; false when the port has no device. Each
// holds the port's device for the call.
// DTR and RTS: ControlLineState changes, then the whole line state is sent, synchronously at
// PASSIVE_LEVEL and without waiting above it; the request's outcome is not reported.
//   IRQL   <= DISPATCH_LEVEL
//   Owns   nothing
//   Takes  any On and Port
BOOLEAN USB2SER_SetDTRState(BOOLEAN On, LONG Port);
BOOLEAN USB2SER_SetRTSState(BOOLEAN On, LONG Port);
// Break on or off, always without waiting.
//   IRQL   <= DISPATCH_LEVEL
//   Owns   nothing
//   Takes  any On and Port
BOOLEAN USB2SER_SetBreakState(BOOLEAN On, LONG Port);
// Hardware flow control: records it for the restore after a wake-up, reads register 0
// synchronously and writes it back without waiting, with the bits of the chip type; nothing is
// written when the read failed.
//   IRQL   any; FALSE above PASSIVE_LEVEL, nothing sent
//   Owns   nothing
//   Takes  any On and Port
BOOLEAN USB2SER_SetDCRState(BOOLEAN On, LONG Port);
// Software flow control of a type-2 chip (FALSE for another type), as USB2SER_SetDCRState but
// not recorded.
//   IRQL   any; FALSE above PASSIVE_LEVEL, nothing sent
//   Owns   nothing
//   Takes  any On and Port
BOOLEAN USB2SER_SetXonXoffState(BOOLEAN On, LONG Port);
