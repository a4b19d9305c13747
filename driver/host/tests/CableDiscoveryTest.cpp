// Finding the cable and opening it, with the messages a user meets when that fails.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "driver/host/CableDiscovery.h"
#include "driver/host/tests/RecordingUsbLink.h"

namespace usbhost::testing {
namespace {
// The default ids appear as 1234:00ab in the messages expected below.
constexpr UsbDeviceInfo cable{1, 4, defaultCableIds.vendorId, defaultCableIds.productId};
constexpr UsbDeviceInfo mouse{1, 9, 0x046D, 0xC077};

// A plain substring search, so the tests pin the parts a user needs and leave the rest of the
// wording free.
bool says(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

TEST(CableDiscoveryTest, DeviceAddressesAndIdsAreParsedStrictly) {
    EXPECT_EQ(ParseDeviceAddress("001:004"), (DeviceAddress{1, 4}));
    EXPECT_EQ(ParseDeviceAddress("3:127"), (DeviceAddress{3, 127}));
    // Both ends of the range are tried: address 0 and 128 fail while 127 passes, and bus 256 no
    // longer fits a byte. The sign, the leading space, the 0x prefix and the trailing letter catch
    // a parser that accepts whatever a lenient number conversion does.
    for (const char* bad :
         {"", "1", "1:", ":4", "1:0", "1:128", "256:1", "1:4x", "-1:4", "1:0x4", " 1:4"})
        EXPECT_EQ(ParseDeviceAddress(bad), std::nullopt) << bad;
    // Ids are hexadecimal without a prefix, in either case, and may be shorter than four digits:
    // "FFFF:0" gives product 0, but the five digits of "12345:1" are refused.
    EXPECT_EQ(ParseCableIds("1234:00ab"), (CableIds{0x1234, 0x00AB}));
    EXPECT_EQ(ParseCableIds("FFFF:0"), (CableIds{0xFFFF, 0}));
    for (const char* bad : {"", "1234", "1234:", "12345:1", "1234:00ag", "0x1234:1"})
        EXPECT_EQ(ParseCableIds(bad), std::nullopt) << bad;
}

TEST(CableDiscoveryTest, ListShowsOnlyCablesOrSaysThereIsNone) {
    RecordingUsb usb;
    usb.devices = {mouse, cable, {2, 7, cable.vendorId, cable.productId}};
    // The mouse is left out, and bus, address and ids are padded with zeros, one device to a line.
    EXPECT_EQ(ListCandidates(usb, defaultCableIds), "001:004 1234:00ab\n002:007 1234:00ab\n");
    usb.devices = {mouse};
    const std::string none = ListCandidates(usb, defaultCableIds);
    EXPECT_TRUE(says(none, "No cable found")) << none;
    EXPECT_TRUE(says(none, "--ids VVVV:PPPP")) << none;
    // A failed listing must be reported as a failure and not be mistaken for an empty bus.
    usb.FailCall("list", UsbError::Io);
    EXPECT_TRUE(says(ListCandidates(usb, defaultCableIds), "Cannot list the USB devices"));
}

TEST(CableDiscoveryTest, TheOnlyCableIsChosenAndOtherwiseTheUserIsAskedToPick) {
    RecordingUsb usb;
    usb.devices = {mouse, cable};
    // The mouse comes first in the list, so taking simply the first device would fail here.
    EXPECT_EQ(ChooseCable(usb, defaultCableIds, std::nullopt).device, cable);
    usb.devices = {mouse};
    EXPECT_TRUE(says(ChooseCable(usb, defaultCableIds, std::nullopt).problem, "No cable found"));
    // With two matches nothing is chosen; the message lists both addresses, which the user can
    // then pass to --device.
    usb.devices = {cable, {2, 7, cable.vendorId, cable.productId}};
    const CableChoice two = ChooseCable(usb, defaultCableIds, std::nullopt);
    EXPECT_FALSE(two.device);
    EXPECT_TRUE(says(two.problem, "2 cables found (bus 001 address 004, bus 002 address 007)"));
    EXPECT_TRUE(says(two.problem, "--device BUS:ADDR"));
    EXPECT_EQ(ChooseCable(usb, defaultCableIds, DeviceAddress{2, 7}).device,
              (UsbDeviceInfo{2, 7, cable.vendorId, cable.productId}));
    // An address where nothing is plugged in gets its own message, different from the one for a
    // device with other ids.
    EXPECT_TRUE(says(ChooseCable(usb, defaultCableIds, DeviceAddress{5, 5}).problem,
                     "No USB device at bus 005 address 005"));
    usb.devices = {mouse};
    // Naming an address does not switch off the id check: the mouse is found there but refused.
    const CableChoice notCable = ChooseCable(usb, defaultCableIds, DeviceAddress{1, 9});
    EXPECT_FALSE(notCable.device);
    EXPECT_TRUE(says(notCable.problem, "is 046d:c077, not a cable (1234:00ab)"));
    // The same address is accepted once the wanted ids are the mouse's own.
    EXPECT_EQ(ChooseCable(usb, {0x046D, 0xC077}, DeviceAddress{1, 9}).device, mouse);
}

TEST(CableDiscoveryTest, WithoutPermissionTheMessageSaysHowToGrantIt) {
    RecordingUsb usb;
    // Open errors are set per bus and address, so only this device refuses to open.
    usb.openErrors[{1, 4}] = UsbError::Access;
    const CableOpening opening = OpenCable(usb, cable, defaultCableIds, false);
    EXPECT_FALSE(opening.cable);
    for (const char* part : {"No permission", "/dev/bus/usb/001/004", udevRulePath,
                             installedUdevRulePath, "/etc/udev/rules.d/",
                             "udevadm control --reload-rules", "plugdev", "the user at the seat"})
        EXPECT_TRUE(says(opening.problem, part)) << part << "\n" << opening.problem;
    // The advice to edit the rule's ids would only mislead here, as the default ids are the ones
    // the rule already names.
    EXPECT_FALSE(says(opening.problem, "change its idVendor"));
    // With other wanted ids the advice does appear. It quotes the ids passed in, 1234:0001, and
    // not those of the device, 1234:00ab.
    const CableOpening other = OpenCable(usb, cable, {0x1234, 0x0001}, false);
    EXPECT_TRUE(says(other.problem, "idProduct to 1234:0001"));
}

TEST(CableDiscoveryTest, OpeningClaimsEveryInterfaceAndDetachesOnlyWhenAsked) {
    RecordingUsb usb;
    usb.interfaces = {0, 1};
    CableOpening opening = OpenCable(usb, cable, defaultCableIds, false);
    ASSERT_TRUE(opening.cable);
    EXPECT_EQ(opening.cable->claimedInterfaces, (std::vector<int>{0, 1}));
    // The whole call list is compared, so an auto-detach call that nobody asked for would fail the
    // test too.
    EXPECT_EQ(usb.Calls(),
              (std::vector<std::string>{"open", "active-interfaces", "claim 0", "claim 1"}));
    opening.cable.reset();

    RecordingUsb detaching;
    ASSERT_TRUE(OpenCable(detaching, cable, defaultCableIds, true).cable);
    // Index 1 is the call right after "open": auto-detach takes effect when an interface is
    // claimed, so it must be switched on before the first claim.
    EXPECT_EQ(detaching.Calls()[1], "auto-detach on");
}

TEST(CableDiscoveryTest, AnInterfaceInUseIsReportedAndWhatWasClaimedIsGivenBack) {
    for (const bool detach : {false, true}) {
        RecordingUsb usb;
        usb.interfaces = {0, 1};
        // Interface 0 has been claimed by the time this fails, so there is something to give back.
        usb.FailCall("claim 1", UsbError::Busy);
        const CableOpening opening = OpenCable(usb, cable, defaultCableIds, detach);
        EXPECT_FALSE(opening.cable);
        EXPECT_TRUE(says(opening.problem, "Interface 1 of the cable at bus 001 address 004"));
        // One comparison checks both runs: the option is suggested when detaching was off and left
        // out when it was already on.
        EXPECT_EQ(says(opening.problem, "--detach-kernel-driver"), !detach) << opening.problem;
        const std::vector<std::string> calls = usb.Calls();
        // Only the interface that was really claimed is released, and that must happen before the
        // device is closed.
        EXPECT_EQ(std::vector<std::string>(calls.end() - 2, calls.end()),
                  (std::vector<std::string>{"release 0", "close"}));
    }
}

// The four hexadecimal digits after `key` in the rule text; empty when the key is missing.
std::string ruleValue(const std::string& rules, const std::string& key) {
    // The search includes the operator and opening quote, and the 3 skips them: for
    // ATTR{idVendor}, 14 characters long, the digits start 17 after the match. A missing key makes
    // the joined text below unparsable, so the comparison with the default ids fails.
    const std::size_t at = rules.find(key + "==\"");
    return at == std::string::npos ? "" : rules.substr(at + key.size() + 3, 4);
}

// The user at the seat gets the cable through the seat's access list; plugdev keeps it for
// machines without a desktop session.
TEST(CableDiscoveryTest, TheShippedUdevRuleNamesTheDefaultIdsForTheSeatAndPlugdev) {
    std::ifstream file(UDEV_RULE_FILE);
    // Without this stop a file that cannot be opened would read as empty text and show up as wrong
    // ids.
    ASSERT_TRUE(file) << UDEV_RULE_FILE;
    std::stringstream text;
    text << file.rdbuf();
    const std::string rules = text.str();
    EXPECT_EQ(ParseCableIds(ruleValue(rules, "ATTR{idVendor}") + ":" +
                            ruleValue(rules, "ATTR{idProduct}")),
              defaultCableIds);
    // Matched as one piece of text, so the order and spacing of these three settings in the rule
    // file count as well.
    EXPECT_TRUE(says(rules, R"(MODE="0660", GROUP="plugdev", TAG+="uaccess")"));
}
}  // namespace
}  // namespace usbhost::testing
