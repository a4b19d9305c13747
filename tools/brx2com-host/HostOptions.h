// What brx2com-host was asked to do: which cable to serve, what sits at the far end of a
// simulated cable, and where to offer the port.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "driver/host/CableDiscovery.h"

enum class CableKind { Any, Simulated, Usb };  // Any: a real cable if one is found
enum class FarEndKind { Gauge, Device, LoopBack };
enum class GaugeSet { Standard, Full, DataFile };

struct HostOptions {
    CableKind cable = CableKind::Any;
    FarEndKind farEnd = FarEndKind::Gauge;
    bool farEndChosen = false;  // --gauge, --serial-device or --loop-back was given
    GaugeSet gauge = GaugeSet::Standard;
    std::string gaugeFile;
    std::string serialDevice;
    bool silentGauge = false;
    std::optional<std::size_t> pullAfterBytes;  // of a reply: the simulated cable is pulled
    std::string link;
    bool linkAnywhere = false;  // --link-anywhere: a link in a folder anyone may write to
    bool list = false;
    std::optional<usbhost::DeviceAddress> device;
    usbhost::CableIds ids = usbhost::defaultCableIds;
    bool detachKernelDriver = false;
    bool verbose = false;
    bool help = false;
    bool version = false;
};

struct ParsedHostOptions {
    HostOptions options;
    std::string error;  // empty when the command line made sense
};

ParsedHostOptions ParseHostOptions(const std::vector<std::string>& args);

extern const char kHostHelp[];
