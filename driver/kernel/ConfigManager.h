// The configuration manager services a driver reaches on the older system family: a tree of
// device nodes with logical configurations, enumerators and registry values.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "driver/kernel/KernelTypes.h"

using CONFIGRET = ULONG;
using DEVNODE = ULONG;
using PDEVNODE = DEVNODE*;
using LOG_CONF = ULONG;
using PLOG_CONF = LOG_CONF*;
using RES_DES = ULONG;
using PRES_DES = RES_DES*;
using RESOURCEID = ULONG;
using PRIORITY = ULONG;
using CONFIGFUNC = ULONG;
using SUBCONFIGFUNC = ULONG;
using CMENUMHANDLER = CONFIGRET (*)(CONFIGFUNC function, SUBCONFIGFUNC subFunction,
                                    DEVNODE toDevNode, DEVNODE aboutDevNode, ULONG flags);

constexpr CONFIGRET CR_SUCCESS = 0x00;
constexpr CONFIGRET CR_DEFAULT = 0x01;
constexpr CONFIGRET CR_OUT_OF_MEMORY = 0x02;
constexpr CONFIGRET CR_INVALID_POINTER = 0x03;
constexpr CONFIGRET CR_INVALID_DEVNODE = 0x05;
constexpr CONFIGRET CR_INVALID_LOG_CONF = 0x07;
constexpr CONFIGRET CR_NO_SUCH_DEVNODE = 0x0D;
constexpr CONFIGRET CR_ALREADY_SUCH_DEVNODE = 0x10;
constexpr CONFIGRET CR_FAILURE = 0x13;
constexpr CONFIGRET CR_BUFFER_SMALL = 0x1A;
constexpr CONFIGRET CR_NO_SUCH_VALUE = 0x25;
constexpr CONFIGRET CR_WRONG_TYPE = 0x26;

constexpr ULONG ResType_IO = 0x0002;
constexpr PRIORITY LCPRI_DESIRED = 0x3000;
constexpr ULONG BASIC_LOG_CONF = 0x00000000;

// Service numbers within the configuration manager's service table.
enum ConfigManagerService : ULONG {
    LocateDevNodeService = 0x0002,
    CreateDevNodeService = 0x000B,
    RemoveSubTreeService = 0x000D,
    RegisterEnumeratorService = 0x000F,
    AddEmptyLogConfService = 0x0018,
    AddResDesService = 0x001C,
    ReadRegistryValueService = 0x003E,
};

CONFIGRET CONFIGMG_Locate_DevNode(PDEVNODE devNode, const char* deviceId, ULONG flags);
CONFIGRET CONFIGMG_Create_DevNode(PDEVNODE devNode, const char* deviceId, DEVNODE parent,
                                  ULONG flags);
CONFIGRET CONFIGMG_Remove_SubTree(DEVNODE devNode, ULONG flags);
CONFIGRET CONFIGMG_Register_Enumerator(DEVNODE devNode, CMENUMHANDLER handler, ULONG flags);
CONFIGRET CONFIGMG_Add_Empty_Log_Conf(PLOG_CONF logConf, DEVNODE devNode, PRIORITY priority,
                                      ULONG flags);
CONFIGRET CONFIGMG_Add_Res_Des(PRES_DES resDes, LOG_CONF logConf, RESOURCEID resourceId,
                               const void* resourceData, ULONG resourceLength, ULONG flags);
// With a null buffer only the length is reported.
CONFIGRET CONFIGMG_Read_Registry_Value(DEVNODE devNode, const char* subKey, const char* valueName,
                                       ULONG expectedType, void* buffer, PULONG length,
                                       ULONG flags);

namespace ksim {
struct ResourceDescriptor {
    RESOURCEID type;
    std::vector<UCHAR> data;
};
struct LogicalConfiguration {
    PRIORITY priority;
    ULONG flags;
    std::vector<ResourceDescriptor> resources;
};
struct DevNodeView {
    std::string deviceId;
    DEVNODE parent;
    CMENUMHANDLER enumerator;
    ULONG enumeratorFlags;
    std::vector<LogicalConfiguration> logConfs;
};

std::optional<DevNodeView> FindDevNode(DEVNODE devNode);
SIZE_T DevNodeCount();  // without the root
void SetDevNodeValue(DEVNODE devNode, const std::string& name, const std::string& text);
// The service answers `code` from now on (CR_SUCCESS ends the injection).
void FailConfigManagerService(ConfigManagerService service, CONFIGRET code);
// Called whenever a resource descriptor was added to a node (the ports installer listens).
void SetResourceAddedHook(void (*hook)(DEVNODE devNode, const ResourceDescriptor& added));
void ResetConfigManager();
}  // namespace ksim
