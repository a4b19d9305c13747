// Finding and opening the cable for the host program: --list, --device BUS:ADDR and --ids
// VVVV:PPPP, with messages that say what to do when no cable is there or access is denied.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "driver/host/UsbLink.h"

namespace usbhost {
struct CableIds {
    std::uint16_t vendorId;
    std::uint16_t productId;
    bool operator==(const CableIds&) const = default;
};
// The ids the bridge chip reports; the udev rule names the same.
constexpr CableIds defaultCableIds{0x1234, 0x00AB};
// The rule in the sources, and where the package installs it.
constexpr const char* udevRulePath = "driver/host/udev/60-brx2com-cable.rules";
constexpr const char* installedUdevRulePath = "/usr/lib/udev/rules.d/60-brx2com-cable.rules";

struct DeviceAddress {
    std::uint8_t bus;
    std::uint8_t address;
    bool operator==(const DeviceAddress&) const = default;
};

// "BUS:ADDR" in decimal, as lsusb prints them ("001:004" or "1:4").
std::optional<DeviceAddress> ParseDeviceAddress(std::string_view text);
// "VVVV:PPPP" in hexadecimal.
std::optional<CableIds> ParseCableIds(std::string_view text);

// The devices with the cable's ids, one line each ("001:004 1234:00ab"), or the message that
// none is plugged in.
std::string ListCandidates(UsbContextLink& context, CableIds ids);

struct CableChoice {
    std::optional<UsbDeviceInfo> device;
    std::string problem;  // why there is none, and what to do
};
// The only cable, or the one at `wanted`.
CableChoice ChooseCable(UsbContextLink& context, CableIds ids, std::optional<DeviceAddress> wanted);

struct OpenedCable {
    std::unique_ptr<UsbDeviceLink> device;
    std::vector<int> claimedInterfaces;
    bool autoDetach = false;  // kernel drivers are detached on claim and given back on release
};
struct CableOpening {
    std::optional<OpenedCable> cable;
    std::string problem;
};
// Opens the cable and claims every interface of its active configuration; a kernel driver
// bound to one is detached only when `detachKernelDriver` is set (and attached again when
// the interface is released).
CableOpening OpenCable(UsbContextLink& context, const UsbDeviceInfo& device, CableIds ids,
                       bool detachKernelDriver);

// What to say when the USB library itself cannot start.
std::string LibraryStartProblem(UsbError error);
}  // namespace usbhost
