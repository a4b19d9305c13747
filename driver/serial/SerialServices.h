// The private side of brx2com's services for the serial-port driver: the callbacks it
// registered and the open and close sequences of a type-2 chip.
#pragma once

#ifndef BRX2COM_PRIVATE_HEADERS
#error "a header private to brx2com: code outside the driver includes driver/Brx2comServices.h"
#endif

#include "driver/device/DeviceExtension.h"

// The callbacks the serial-port driver registered, null until it does. They are read with
// InterlockedReadPointer where they are called: a completion may still run one that was
// withdrawn a moment before.
extern SETMSRSHADOW* pSetMSRShadow;
extern SETREADQUEUE* pSetReadQueue;
extern CABLEREMOVE* pCableRemove;
extern WRITEOUTQUEUE* pWriteOutQueue;

// The close (Conf1) and open (Conf2) sequences of a type-2 chip whose register 1 enables them;
// another chip is left alone. FALSE only when the port has no device.
// Close: DTR off, the enable bit of register 1 off for 250 ms and on again, the two top bits of
// register 2 cleared, DTR on, 200 ms to settle.
//   IRQL   PASSIVE_LEVEL
//   Owns   nothing; holds the port's device for the whole sequence, waits included
//   Takes  any Port
BOOLEAN USB2SER_MBUSConf1(LONG Port);
// Open: register 1 polled up to 10 times, 100 ms apart, until the chip is ready; then the done
// bit of register 2 is set (nothing is set when it never gets ready).
//   IRQL   PASSIVE_LEVEL
//   Owns   nothing; holds the port's device for the whole sequence, waits included
//   Takes  any Port
BOOLEAN USB2SER_MBUSConf2(LONG Port);
