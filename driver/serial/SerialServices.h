// The private side of brx2com's services for the serial-port driver: the callbacks it
// registered and the open and close sequences of a type-2 chip.
#pragma once

#ifndef BRX2COM_PRIVATE_HEADERS
#error "a header private to brx2com: code outside the driver includes driver/Brx2comServices.h"
#endif

#include "driver/device/DeviceExtension.h"

extern SETMSRSHADOW* pSetMSRShadow;
extern SETREADQUEUE* pSetReadQueue;
extern CABLEREMOVE* pCableRemove;
extern WRITEOUTQUEUE* pWriteOutQueue;

// The close (Conf1) and open (Conf2) sequences of a type-2 chip; PASSIVE_LEVEL.
BOOLEAN USB2SER_MBUSConf1(LONG Port);
BOOLEAN USB2SER_MBUSConf2(LONG Port);
