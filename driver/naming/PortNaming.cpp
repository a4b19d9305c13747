#include "driver/naming/PortNaming.h"

#include <cstdio>
#include <cstring>

#include "driver/kernel/Interlocked.h"
#include "driver/kernel/Irql.h"
#include "driver/kernel/Registry.h"

namespace {
constexpr ULONG fallbackPort = 3;
constexpr ULONG portNameSize = 64;
constexpr PRIORITY basicPriority = 0x3000;
constexpr ULONG enumeratorFlags = 1;

bool failed(CONFIGRET code) { return (code & 0xFFFF) != CR_SUCCESS; }

#pragma pack(push, 1)
struct IO_DES {
    USHORT IOD_Count;
    USHORT IOD_Type;
    USHORT IOD_Alloc_Base;
    USHORT IOD_Alloc_End;
    USHORT IOD_DesFlags;
    UCHAR IOD_Alloc_Alias;
    UCHAR IOD_Alloc_Decode;
};
struct IO_RANGE {
    USHORT IOR_Align;
    USHORT IOR_nPorts;
    USHORT IOR_Min;
    USHORT IOR_Max;
    USHORT IOR_RangeFlags;
    UCHAR IOR_Alias;
    UCHAR IOR_Decode;
};
struct SERIAL_IO_RESOURCE {
    IO_DES Header;
    IO_RANGE Ranges[5];
};
#pragma pack(pop)
static_assert(sizeof(SERIAL_IO_RESOURCE) == 72);

// The four standard serial port ranges, then anywhere in I/O space.
constexpr SERIAL_IO_RESOURCE serialIoResource = {{5, sizeof(IO_RANGE), 0, 0, 0, 0, 0},
                                                 {{0xFFFF, 8, 0x3F8, 0x3FF, 0, 0xFF, 0xFF},
                                                  {0xFFFF, 8, 0x2F8, 0x2FF, 0, 0xFF, 0xFF},
                                                  {0xFFFF, 8, 0x3E8, 0x3EF, 0, 0xFF, 0xFF},
                                                  {0xFFFF, 8, 0x2E8, 0x2EF, 0, 0xFF, 0xFF},
                                                  {0xFFFF, 8, 0x0000, 0xFFFF, 0, 0xFF, 0xFF}}};

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// "COM" and one to three digits naming a number the port table holds; -1 for anything else.
LONG parsePortName(const char* name) {
    if (std::strncmp(name, "COM", 3) != 0) return -1;
    const char* digits = name + 3;
    const SIZE_T count = std::strlen(digits);
    if (count < 1 || count > 3) return -1;
    LONG number = 0;
    for (SIZE_T i = 0; i < count; ++i) {
        if (!isDigit(digits[i])) return -1;
        number = number * 10 + (digits[i] - '0');
    }
    return IsPortNumber(number) ? number : -1;
}

CONFIGRET useFallbackPort(PDEVICE_OBJECT DeviceObject, CONFIGRET code) {
    InterlockedExchange(&USB2SER_Extension(DeviceObject)->PortNumber, fallbackPort);
    USB2SER_EnterPortEntry(DeviceObject, fallbackPort);
    return code;
}

// A node under this device's ID that already exists was kept by a cable of the same identity
// pulled while its port was open: the cable plugged in again takes it over with its port name,
// unless the port was closed meanwhile and the node is on its way out. For the device that made
// the node, a second creation changes nothing.
BOOLEAN takeOverKeptNode(PDEVICE_EXTENSION extension, const char* deviceId) {
    DEVNODE kept;
    if (failed(CONFIGMG_Locate_DevNode(&kept, deviceId, 0)) || kept == extension->DevNode ||
        !USB2SER_TakeKeptDevNode(kept))
        return FALSE;
    extension->DevNode = kept;
    return TRUE;
}
}  // namespace

BOOLEAN USB2SER_CreateDevNode(PDEVICE_OBJECT DeviceObject) {
    PAGED_CODE();
    PDEVICE_EXTENSION extension = USB2SER_Extension(DeviceObject);
    if (extension->VendorId == 0 && extension->ProductId == 0) return FALSE;
    DEVNODE root;
    if (failed(CONFIGMG_Locate_DevNode(&root, nullptr, 0))) return FALSE;
    char deviceId[64];
    std::snprintf(deviceId, sizeof deviceId, "USBPorts\\VID_%04X&PID_%04X\\%4.4d",
                  extension->VendorId, extension->ProductId, int(extension->InstanceNumber) - 1);
    DEVNODE created;
    const CONFIGRET code = CONFIGMG_Create_DevNode(&created, deviceId, root, 0);
    if ((code & 0xFFFF) == CR_ALREADY_SUCH_DEVNODE) return takeOverKeptNode(extension, deviceId);
    if (failed(code)) return FALSE;
    extension->DevNode = created;
    if (failed(AddLogConfig(DeviceObject))) return FALSE;
    return !failed(CONFIGMG_Register_Enumerator(extension->DevNode, EnumHandler, enumeratorFlags));
}

// A failure to add the I/O ranges is not reported.
CONFIGRET AddLogConfig(PDEVICE_OBJECT DeviceObject) {
    PAGED_CODE();
    LOG_CONF logConf;
    const CONFIGRET code = CONFIGMG_Add_Empty_Log_Conf(
        &logConf, USB2SER_Extension(DeviceObject)->DevNode, basicPriority, BASIC_LOG_CONF);
    if (failed(code)) return code;
    CONFIGMG_Add_Res_Des(nullptr, logConf, ResType_IO, &serialIoResource, sizeof serialIoResource,
                         0);
    return CR_SUCCESS;
}

CONFIGRET EnumHandler(CONFIGFUNC Function, SUBCONFIGFUNC, DEVNODE, DEVNODE, ULONG) {
    switch (Function) {
        case 0:
        case 1:
        case 2:
        case 3:
        case 4:
        case 5:
        case 6:
        case 10:
        case 15:
            return CR_SUCCESS;
        default:
            return CR_DEFAULT;
    }
}

// Only this device's entry is cleared: a device that fell back to a port another device holds
// must not take that port away from it.
BOOLEAN USB2SER_DeleteDevNode(PDEVICE_OBJECT DeviceObject) {
    PAGED_CODE();
    USB2SER_ClearPortEntry(DeviceObject);
    return !failed(CONFIGMG_Remove_SubTree(USB2SER_Extension(DeviceObject)->DevNode, 0));
}

CONFIGRET USB2SER_QueryCOMPort(PDEVICE_OBJECT DeviceObject) {
    PAGED_CODE();
    PDEVICE_EXTENSION extension = USB2SER_Extension(DeviceObject);
    ULONG length = 0;
    CONFIGMG_Read_Registry_Value(extension->DevNode, nullptr, "PORTNAME", REG_SZ, nullptr, &length,
                                 0);
    char name[portNameSize] = {};
    length = sizeof name - 1;  // keeps a terminator whatever the value's length
    const CONFIGRET code = CONFIGMG_Read_Registry_Value(extension->DevNode, nullptr, "PORTNAME",
                                                        REG_SZ, name, &length, 0);
    if (failed(code)) return useFallbackPort(DeviceObject, code);
    const LONG port = parsePortName(name);
    if (port < 0) return useFallbackPort(DeviceObject, CR_FAILURE);
    InterlockedExchange(&extension->PortNumber, port);
    USB2SER_EnterPortEntry(DeviceObject, port);
    return CR_SUCCESS;
}
