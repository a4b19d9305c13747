/*
 * Turns the text of the command line into device addresses and ids, picks one cable from the
 * devices the USB library lists, and opens it. ChooseCable yields a device, which OpenCable then
 * opens and whose interfaces it claims one by one. Nothing is printed here: a failure comes back
 * as a message for the user, in the problem string beside an empty optional. The helpers in the
 * unnamed namespace parse numbers and build those messages, so that the same device is described
 * alike everywhere.
 */
#include "driver/host/CableDiscovery.h"

#include <charconv>
#include <cstdio>

namespace usbhost {
namespace {
// Accepts the text only when all of it is one number no higher than `highest`. std::from_chars
// takes no leading space, no plus sign and no 0x prefix, so those are refused, while leading zeros
// pass: "004" gives 4.
template <typename Number>
std::optional<Number> parseNumber(std::string_view text, int base, unsigned highest) {
    unsigned value = 0;
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value, base);
    // `stop != end` refuses trailing characters such as the x in "4x". The range is checked on the
    // wide value, before the narrowing below could turn 256 into 0 for an 8-bit Number.
    if (text.empty() || error != std::errc() || stop != end || value > highest) return std::nullopt;
    return Number(value);
}

template <typename First, typename Second>
std::optional<std::pair<First, Second>> parsePair(std::string_view text, int base,
                                                  unsigned firstHighest, unsigned secondHighest) {
    // The split is at the first colon. In "1:2:3" the second half is "2:3", which parseNumber
    // refuses because it stops at the colon.
    const std::size_t colon = text.find(':');
    if (colon == std::string_view::npos) return std::nullopt;
    const auto first = parseNumber<First>(text.substr(0, colon), base, firstHighest);
    const auto second = parseNumber<Second>(text.substr(colon + 1), base, secondHighest);
    if (!first || !second) return std::nullopt;
    return std::pair{*first, *second};
}

// Lower-case hexadecimal padded to four digits, so 0x1234 and 0x00AB give "1234:00ab"; that is
// nine characters and the terminator.
std::string idsText(CableIds ids) {
    char text[16];
    std::snprintf(text, sizeof text, "%04x:%04x", ids.vendorId, ids.productId);
    return text;
}

std::string placeText(const UsbDeviceInfo& device) {
    char text[64];
    std::snprintf(text, sizeof text, "bus %03u address %03u", device.bus, device.address);
    return text;
}

// The device node that Linux makes for a USB device, with both numbers padded to three digits: bus
// 1, address 4 is /dev/bus/usb/001/004.
std::string nodeText(const UsbDeviceInfo& device) {
    char text[32];
    std::snprintf(text, sizeof text, "/dev/bus/usb/%03u/%03u", device.bus, device.address);
    return text;
}

bool hasIds(const UsbDeviceInfo& device, CableIds ids) {
    return device.vendorId == ids.vendorId && device.productId == ids.productId;
}

std::string listProblem(UsbError error) {
    return std::string("Cannot list the USB devices: ") + UsbErrorName(error) + ".";
}

// The text has no newline at its end; ListCandidates adds one, ChooseCable passes it on as it is.
std::string noCable(CableIds ids) {
    return "No cable found: no USB device with the ids " + idsText(ids) +
           " (vendor:product) is plugged in. Plug the cable in and check that lsusb shows "
           "it; if its ids differ, give them with --ids VVVV:PPPP.";
}

std::string noPermission(const UsbDeviceInfo& device, CableIds ids) {
    std::string text = "No permission to open the cable at " + placeText(device) + " (" +
                       nodeText(device) +
                       "). Grant access with the udev rule that comes with brx2com-host: the "
                       "package installs it as " +
                       installedUdevRulePath +
                       "; when running from the sources, install it as root:\n"
                       "  cp " +
                       udevRulePath +
                       " /etc/udev/rules.d/\n"
                       "Then, as root:\n"
                       "  udevadm control --reload-rules && udevadm trigger\n"
                       "and plug the cable in again. It gives the cable to the user at the seat "
                       "(logged in at the desktop); without a desktop session, also, as root:\n"
                       "  usermod -aG plugdev YOUR_USER   (then log out and in again)";
    // The udev rule matches by the default ids, so a cable chosen with other ids gets no access
    // from it until the rule is edited.
    if (!(ids == defaultCableIds))
        text += " The rule names " + idsText(defaultCableIds) + ": change its idVendor and " +
                "idProduct to " + idsText(ids) + " first.";
    return text;
}

// With `detaching` set, the claim has already tried to take the interface from a kernel driver, so
// the message blames another program alone and does not suggest the option again.
std::string interfaceBusy(const UsbDeviceInfo& device, int number, bool detaching) {
    std::string text = "Interface " + std::to_string(number) + " of the cable at " +
                       placeText(device) + " is in use";
    if (detaching) return text + " by another program: close it and try again.";
    return text +
           " by a kernel driver or another program. Run with --detach-kernel-driver to take it "
           "from a kernel driver (it is given back on exit), or close the other program.";
}

// Serves both a failed open and a failed claim in OpenCable, except a busy interface, which has
// its own message. NoDevice and NotFound are told as an unplugged cable because the device was in
// the list a moment earlier.
std::string openProblem(const UsbDeviceInfo& device, CableIds ids, UsbError error) {
    if (error == UsbError::Access) return noPermission(device, ids);
    if (error == UsbError::NoDevice || error == UsbError::NotFound)
        return "The cable at " + placeText(device) + " was unplugged before it could be opened.";
    return "Cannot open the cable at " + placeText(device) + ": " + UsbErrorName(error) + ".";
}
}  // namespace

std::optional<DeviceAddress> ParseDeviceAddress(std::string_view text) {
    // A bus number fits in 8 bits and a USB device address in 7, hence the limits 255 and 127.
    const auto pair = parsePair<std::uint8_t, std::uint8_t>(text, 10, 255, 127);
    // Address 0 belongs to a device that has not been given its address yet, so it cannot name a
    // cable. "001:004" gives bus 1, address 4; "1:0" and "1:128" are refused.
    if (!pair || pair->second == 0) return std::nullopt;
    return DeviceAddress{pair->first, pair->second};
}

std::optional<CableIds> ParseCableIds(std::string_view text) {
    // Both halves are bare hexadecimal digits in either case: "1234:00AB" is accepted,
    // "0x1234:00AB" is not.
    const auto pair = parsePair<std::uint16_t, std::uint16_t>(text, 16, 0xFFFF, 0xFFFF);
    if (!pair) return std::nullopt;
    return CableIds{pair->first, pair->second};
}

std::string ListCandidates(UsbContextLink& context, CableIds ids) {
    std::vector<UsbDeviceInfo> devices;
    if (const UsbError error = context.ListDevices(devices); error != UsbError::Success)
        return listProblem(error);
    std::string lines;
    for (const UsbDeviceInfo& device : devices) {
        if (!hasIds(device, ids)) continue;
        char line[32];
        std::snprintf(line, sizeof line, "%03u:%03u ", device.bus, device.address);
        lines += line + idsText(ids) + "\n";
    }
    // No match leaves `lines` empty, and the caller gets the advice of noCable in place of a blank
    // listing.
    return lines.empty() ? noCable(ids) + "\n" : lines;
}

// Returns either a device with an empty problem or a problem without a device. The device is a
// copy of the list entry, so it may be gone by the time OpenCable looks for it.
CableChoice ChooseCable(UsbContextLink& context, CableIds ids,
                        std::optional<DeviceAddress> wanted) {
    std::vector<UsbDeviceInfo> devices;
    if (const UsbError error = context.ListDevices(devices); error != UsbError::Success)
        return {std::nullopt, listProblem(error)};
    // A wanted address does not override the ids: a device found there with other ids is refused,
    // and the message shows its real ids so that the user can pass them with --ids.
    if (wanted) {
        for (const UsbDeviceInfo& device : devices) {
            if (device.bus != wanted->bus || device.address != wanted->address) continue;
            if (hasIds(device, ids)) return {device, {}};
            return {std::nullopt, "The USB device at " + placeText(device) + " is " +
                                      idsText({device.vendorId, device.productId}) +
                                      ", not a cable (" + idsText(ids) +
                                      "); if it is one, give its ids with --ids VVVV:PPPP."};
        }
        // Reached when no listed device has the wanted address. The two zeros only fill the id
        // fields, which placeText does not print.
        return {std::nullopt, "No USB device at " +
                                  placeText({wanted->bus, wanted->address, 0, 0}) +
                                  "; --list shows the cables plugged in."};
    }
    std::vector<UsbDeviceInfo> cables;
    for (const UsbDeviceInfo& device : devices)
        if (hasIds(device, ids)) cables.push_back(device);
    if (cables.empty()) return {std::nullopt, noCable(ids)};
    // Without a wanted address the choice is made only when it is unambiguous. Two or more cables
    // lead to a message that names each place, such as "2 cables found (bus 001 address 004, bus
    // 001 address 005)".
    if (cables.size() == 1) return {cables.front(), {}};
    std::string places;
    for (const UsbDeviceInfo& cable : cables)
        places += (places.empty() ? "" : ", ") + placeText(cable);
    return {std::nullopt, std::to_string(cables.size()) + " cables found (" + places +
                              "); pick one with --device BUS:ADDR."};
}

// On success the caller owns the open device and the list of claimed interfaces. On failure
// nothing stays open, because the link is destroyed on each early return.
CableOpening OpenCable(UsbContextLink& context, const UsbDeviceInfo& device, CableIds ids,
                       bool detachKernelDriver) {
    std::unique_ptr<UsbDeviceLink> link;
    if (const UsbError error = context.Open(device.bus, device.address, link);
        error != UsbError::Success)
        return {std::nullopt, openProblem(device, ids, error)};
    // Must come before the first claim: the setting acts when an interface is claimed, and has no
    // effect on one already claimed.
    if (detachKernelDriver) {
        if (const UsbError error = link->SetAutoDetachKernelDriver(true);
            error != UsbError::Success)
            return {std::nullopt, std::string("Cannot detach kernel drivers from the cable: ") +
                                      UsbErrorName(error) + "."};
    }
    std::vector<int> interfaces;
    if (const UsbError error = link->ActiveInterfaces(interfaces); error != UsbError::Success)
        return {std::nullopt, "Cannot read the configuration of the cable at " + placeText(device) +
                                  ": " + UsbErrorName(error) + "."};
    // The link moves into `cable` here, so the code below reaches the device through
    // `cable.device`; `link` is null from now on.
    OpenedCable cable{std::move(link), {}, detachKernelDriver};
    // A configuration without interfaces skips the loop and still counts as opened, with an empty
    // claimed list.
    for (int number : interfaces) {
        const UsbError error = cable.device->ClaimInterface(number);
        if (error == UsbError::Success) {
            cable.claimedInterfaces.push_back(number);
            continue;
        }
        // Undoes a partial claim before the device is closed. If interfaces 0 and 1 were claimed
        // and 2 fails, 0 and 1 are released, which also gives them back to their kernel drivers
        // when auto-detach is on.
        for (int claimed : cable.claimedInterfaces) cable.device->ReleaseInterface(claimed);
        if (error == UsbError::Busy)
            return {std::nullopt, interfaceBusy(device, number, detachKernelDriver)};
        return {std::nullopt, openProblem(device, ids, error)};
    }
    return {std::move(cable), {}};
}

std::string LibraryStartProblem(UsbError error) {
    return std::string("The USB library could not start: ") + UsbErrorName(error) +
           ". Is /dev/bus/usb there (inside a container, pass it in)?";
}
}  // namespace usbhost
