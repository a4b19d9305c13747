// brx2com's front door: everything code outside the driver may use. The serial-port driver
// above registers its callbacks and calls the services by port number; a host loads the driver
// through DriverEntry and sends device I/O control requests to its device objects. The device
// extension and the driver's routines stay private to the driver.
//
// Every routine states its contract in three lines under its description:
//   IRQL   the highest level it may be called at (or the level it runs at, for a callback)
//   Owns   what it takes over, keeps or frees; "nothing" when every argument stays the caller's
//   Takes  what the caller may pass
#pragma once

#include "driver/kernel/DeviceObject.h"
#include "driver/kernel/IrpCodes.h"
#include "driver/kernel/Status.h"

// The driver's entry point: fills the dispatch table and the add-device routine.
//   IRQL   PASSIVE_LEVEL
//   Owns   nothing; the driver object stays the system's
//   Takes  the driver object being loaded; the registry path is not read
NTSTATUS DriverEntry(PDRIVER_OBJECT DriverObject, PUNICODE_STRING RegistryPath);

// Port numbers: a device serves at most one of 0 ... MAX_PORT_NUMBER.
constexpr ULONG MAX_PORT_NUMBER = 255;
// A port number that can name a device; callers hand in any LONG.
constexpr bool IsPortNumber(LONG port) { return port >= 0 && port <= LONG(MAX_PORT_NUMBER); }

// The port number a device of the driver was given when its port was named (0 before that).
//   IRQL   <= DISPATCH_LEVEL
//   Owns   nothing
//   Takes  a device object the driver created (the one attached above the cable's), while it
//          exists
LONG USB2SER_PortNumberOfDevice(PDEVICE_OBJECT DeviceObject);

// The serial state block the line services exchange: 48 bytes, with the line coding's fields.
constexpr ULONG SERIAL_STATE_SIZE = 48;
// What SetStateForSerport sends from a new block.
constexpr UCHAR SERIAL_CHANGE_LINE_CONTROL = 1;
constexpr UCHAR SERIAL_CHANGE_BAUD_RATE = 2;

// The lines SetControlLineForSerport sets.
constexpr CHAR SERPORT_LINE_DTR = 1;
constexpr CHAR SERPORT_LINE_RTS = 2;
constexpr CHAR SERPORT_LINE_HARDWARE_FLOW = 3;
constexpr CHAR SERPORT_LINE_SOFTWARE_FLOW = 4;

// Callbacks the serial-port driver registers. Those that may run in a transfer's completion
// routine must copy what they need and return without waiting.
// The chip's 2-byte modem status word, when it changes and as a port opens.
//   IRQL   runs at <= DISPATCH_LEVEL
//   Owns   nothing; statusWord is valid only during the call
using SETMSRSHADOW = VOID(PUCHAR statusWord, LONG port);
// Bytes received on a port.
//   IRQL   runs at <= DISPATCH_LEVEL
//   Owns   nothing; data is valid only during the call
using SETREADQUEUE = VOID(PUCHAR data, ULONG count, LONG port);
// The port's cable was pulled: no service will reach the port's device again.
//   IRQL   runs at PASSIVE_LEVEL
//   Owns   nothing
using CABLEREMOVE = VOID(LONG port);
// The port may take the next write (its worker thread was kicked).
//   IRQL   runs at PASSIVE_LEVEL, on the device's worker thread
//   Owns   nothing
using WRITEOUTQUEUE = VOID(LONG port);

// The exported services. Each returns TRUE when done, FALSE when refused; a port number outside
// 0 ... MAX_PORT_NUMBER, or one no device serves, is refused. A service that must wait for the
// bus refuses above PASSIVE_LEVEL instead of waiting where nothing may.

// Reads the chip's line coding into the device's serial state and copies the block out.
//   IRQL   any; refused above PASSIVE_LEVEL
//   Owns   nothing
//   Takes  Block of SERIAL_STATE_SIZE bytes (null is refused); any Port
BOOLEAN GetStateForSerport(PUCHAR Block, LONG Port);
// Stores the block as the device's serial state and sends the line coding `Change` asks for
// (SERIAL_CHANGE_BAUD_RATE, SERIAL_CHANGE_LINE_CONTROL; anything else sends the stored coding
// again). A rate the chip does not list is replaced in `Block` by the one chosen.
//   IRQL   any; refused above PASSIVE_LEVEL
//   Owns   nothing
//   Takes  Block of SERIAL_STATE_SIZE bytes (null is refused), written back; any Port
BOOLEAN SetStateForSerport(PUCHAR Block, UCHAR Change, LONG Port);
// Starts one write of `Length` bytes copied from `Data`; refused while one is in flight, until
// WRITEOUTQUEUE tells it has ended.
//   IRQL   <= DISPATCH_LEVEL (waits up to 2 s for control traffic at PASSIVE_LEVEL only)
//   Owns   a copy of the data, freed by the write's completion
//   Takes  Data (null is refused) and any Length, including 0; any Port
BOOLEAN WriteForSerport(PUCHAR Data, ULONG Length, LONG Port);
// Sets a line (SERPORT_LINE_*) on or off; DTR and RTS are sent synchronously at PASSIVE_LEVEL
// and without waiting above it. An unknown line is accepted and ignored.
//   IRQL   <= DISPATCH_LEVEL; the flow-control lines are refused above PASSIVE_LEVEL
//   Owns   nothing
//   Takes  any Line, State (non-zero: on) and Port
BOOLEAN SetControlLineForSerport(CHAR Line, UCHAR State, LONG Port);
// Replaces the extended baud-rate table with the entries of a "rate,code rate,code ..." text.
//   IRQL   PASSIVE_LEVEL
//   Owns   nothing; the text is read, not kept
//   Takes  a text ended by a NUL or read up to EXT_BAUD_RATE_TEXT_MAX characters; null empties
//          the table
BOOLEAN ExtBaudrateForSerport(const char* Text);
// Reads one status packet synchronously and drops it.
//   IRQL   any; refused above PASSIVE_LEVEL
//   Owns   nothing
//   Takes  Unused is not read; any Port
BOOLEAN GetIntStatusForSerport(PVOID Unused, LONG Port);
// Register a callback, or null to withdraw it; a withdrawn callback may still be running in a
// completion that read it before.
//   IRQL   <= DISPATCH_LEVEL
//   Owns   keeps the function pointer until it is replaced
//   Takes  any callback or null
BOOLEAN SetMSRShadowForSerport(SETMSRSHADOW* Callback);
BOOLEAN SetReadQueueForSerport(SETREADQUEUE* Callback);
BOOLEAN CableRemoveForSerport(CABLEREMOVE* Callback);
BOOLEAN WriteOutQueueForSerport(WRITEOUTQUEUE* Callback);
// Sets or clears break, without waiting for the chip.
//   IRQL   <= DISPATCH_LEVEL
//   Owns   nothing
//   Takes  any On (non-zero: set) and Port
BOOLEAN SetBreakForSerport(UCHAR On, LONG Port);
// Opens (non-zero) or closes the port: the open reads the chip's registers, resets the data
// pipes and starts the status and read chains; closing leaves the chains running and lets go of
// a node kept since the port's cable went.
//   IRQL   any; above PASSIVE_LEVEL it does nothing and reports TRUE
//   Owns   nothing
//   Takes  any Opened and Port
BOOLEAN COMOpenedForSerport(UCHAR Opened, LONG Port);
// Wakes the device's worker to offer the next write.
//   IRQL   <= DISPATCH_LEVEL
//   Owns   nothing
//   Takes  any Port
BOOLEAN KickTxForSerport(LONG Port);

// The extended baud-rate text ExtBaudrateForSerport takes, parsed the way the driver does.
struct BAUD_RATE_ENTRY {
    ULONG Rate;
    ULONG Code;  // replaces the rate in the line coding where the chip needs it
};
constexpr ULONG EXT_BAUD_RATE_MAX = 10;
constexpr ULONG EXT_BAUD_RATE_TEXT_MAX = 259;
// Parses "rate,code rate,code ..." into `Table`; returns the entries stored, 0 for any text
// that is not of that form.
//   IRQL   <= DISPATCH_LEVEL
//   Owns   nothing
//   Takes  a text ended by a NUL or read up to EXT_BAUD_RATE_TEXT_MAX characters, or null;
//          Table of EXT_BAUD_RATE_MAX entries
ULONG USB2SER_ParseExtBaudRates(const char* Text, BAUD_RATE_ENTRY* Table);

// The device I/O control codes on the driver's own device object: buffered requests whose
// input and output share one system buffer.
// Standard serial codes (device type 0x1B, functions up to 26).
constexpr ULONG IOCTL_SERIAL_SET_BAUD_RATE = CTL_CODE(0x1B, 1, METHOD_BUFFERED, FILE_ANY_ACCESS);
constexpr ULONG IOCTL_SERIAL_SET_LINE_CONTROL = CTL_CODE(0x1B, 3, METHOD_BUFFERED, FILE_ANY_ACCESS);
constexpr ULONG IOCTL_SERIAL_SET_DTR = CTL_CODE(0x1B, 9, METHOD_BUFFERED, FILE_ANY_ACCESS);
constexpr ULONG IOCTL_SERIAL_CLR_DTR = CTL_CODE(0x1B, 10, METHOD_BUFFERED, FILE_ANY_ACCESS);
constexpr ULONG IOCTL_SERIAL_SET_RTS = CTL_CODE(0x1B, 12, METHOD_BUFFERED, FILE_ANY_ACCESS);
constexpr ULONG IOCTL_SERIAL_CLR_RTS = CTL_CODE(0x1B, 13, METHOD_BUFFERED, FILE_ANY_ACCESS);
constexpr ULONG IOCTL_SERIAL_PURGE = CTL_CODE(0x1B, 19, METHOD_BUFFERED, FILE_ANY_ACCESS);
constexpr ULONG IOCTL_SERIAL_GET_MODEMSTATUS = CTL_CODE(0x1B, 26, METHOD_BUFFERED, FILE_ANY_ACCESS);

// The driver's own codes (device type 0x1B from function 100): the capture and its port.
constexpr ULONG IOCTL_USB2SER_CAPTURE_START = CTL_CODE(0x1B, 100, METHOD_BUFFERED, FILE_ANY_ACCESS);
constexpr ULONG IOCTL_USB2SER_CAPTURE_STOP = CTL_CODE(0x1B, 101, METHOD_BUFFERED, FILE_ANY_ACCESS);
constexpr ULONG IOCTL_USB2SER_NOTHING = CTL_CODE(0x1B, 102, METHOD_BUFFERED, FILE_ANY_ACCESS);
constexpr ULONG IOCTL_USB2SER_CAPTURE_FETCH = CTL_CODE(0x1B, 103, METHOD_BUFFERED, FILE_ANY_ACCESS);
constexpr ULONG IOCTL_USB2SER_SET_PORT_NUMBER =
    CTL_CODE(0x1B, 104, METHOD_BUFFERED, FILE_ANY_ACCESS);
constexpr ULONG IOCTL_USB2SER_GET_DEVNODE = CTL_CODE(0x1B, 105, METHOD_BUFFERED, FILE_ANY_ACCESS);

// Chip access (device type 0x22 from function 0x800).
constexpr ULONG USB2SER_CHIP_CODE(ULONG function) {
    return CTL_CODE(0x22, 0x800 + function, METHOD_BUFFERED, FILE_ANY_ACCESS);
}
constexpr ULONG IOCTL_USB2SER_GET_DEVICE_DESCRIPTOR = USB2SER_CHIP_CODE(0x00);
constexpr ULONG IOCTL_USB2SER_GET_CONFIG_DESCRIPTOR = USB2SER_CHIP_CODE(0x01);
constexpr ULONG IOCTL_USB2SER_GET_STRING_DESCRIPTOR = USB2SER_CHIP_CODE(0x02);
constexpr ULONG IOCTL_USB2SER_SEND_ENCAP = USB2SER_CHIP_CODE(0x03);
constexpr ULONG IOCTL_USB2SER_GET_ENCAP = USB2SER_CHIP_CODE(0x04);
constexpr ULONG IOCTL_USB2SER_READ_INTERRUPT = USB2SER_CHIP_CODE(0x05);
constexpr ULONG IOCTL_USB2SER_WRITE_BULK = USB2SER_CHIP_CODE(0x06);
constexpr ULONG IOCTL_USB2SER_READ_BULK = USB2SER_CHIP_CODE(0x07);
constexpr ULONG IOCTL_USB2SER_SEND_CTRL_STATE = USB2SER_CHIP_CODE(0x08);
constexpr ULONG IOCTL_USB2SER_SET_FEATURE = USB2SER_CHIP_CODE(0x09);
constexpr ULONG IOCTL_USB2SER_EEPROM_WRITE = USB2SER_CHIP_CODE(0x0A);
constexpr ULONG IOCTL_USB2SER_EEPROM_READ = USB2SER_CHIP_CODE(0x0B);
constexpr ULONG IOCTL_USB2SER_EEPROM_STATUS = USB2SER_CHIP_CODE(0x0C);
constexpr ULONG IOCTL_USB2SER_GET_FEATURE = USB2SER_CHIP_CODE(0x0D);
constexpr ULONG IOCTL_USB2SER_CLR_FEATURE = USB2SER_CHIP_CODE(0x0E);
constexpr ULONG IOCTL_USB2SER_SET_REGISTER1_BIT10 = USB2SER_CHIP_CODE(0x14);
constexpr ULONG IOCTL_USB2SER_SET_REGISTER1_BIT20 = USB2SER_CHIP_CODE(0x15);
constexpr ULONG IOCTL_USB2SER_SET_REGISTER1_BIT40 = USB2SER_CHIP_CODE(0x16);
constexpr ULONG IOCTL_USB2SER_SET_REGISTER1_BIT80 = USB2SER_CHIP_CODE(0x17);
constexpr ULONG IOCTL_USB2SER_GET_REGISTER1_BIT40 = USB2SER_CHIP_CODE(0x18);
constexpr ULONG IOCTL_USB2SER_GET_REGISTER1_BIT80 = USB2SER_CHIP_CODE(0x19);
constexpr ULONG IOCTL_USB2SER_GET_CHIP_TYPE = USB2SER_CHIP_CODE(0x1A);
