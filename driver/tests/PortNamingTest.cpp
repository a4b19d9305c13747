/*
 * Runs the driver against a simulated bus, chip and configuration manager, and checks how a cable
 * gets its port number and how its chip is identified and set up. In the naming tests three things
 * have to agree: the configuration manager's node, the port number in the device extension and the
 * device's entry in the global table gDevObj. A test plugs a cable in, changes the name, the open
 * state or a service's result, and then follows these through removal. The chip tests go on to
 * EEPROM reads, their time limit and the register values left by initialisation. Failures set on a
 * configuration manager service last until CR_SUCCESS is set for it, so tests lift them before the
 * final removal.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "driver/chip/ChipControl.h"
#include "driver/kernel/Clock.h"
#include "driver/kernel/ConfigManager.h"
#include "driver/kernel/Interlocked.h"
#include "driver/kernel/PortsInstaller.h"
#include "driver/naming/PortNaming.h"
#include "driver/pnp/PlugAndPlay.h"
#include "driver/tests/DriverFixture.h"
#include "driver/tests/SteppedTime.h"

namespace {
using PortNamingTest = DriverTest;
BRX2COM_TEST_IN_BOTH_MODES(PortNamingTest);

TEST_P(PortNamingTest, PortNameGivesThePortNumberAndMalformedNamesFallBackToPortThree) {
    struct Case {
        std::optional<std::string> portName;
        LONG port;
        CONFIGRET code;
    };
    // The three failure codes tell a missing name, a malformed one and one too long to read apart,
    // yet the port is 3 for each of them. COM0 and COM123 are accepted as they stand, while COM256
    // is refused although it is well formed.
    const Case cases[] = {
        {"COM7", 7, CR_SUCCESS},
        {"COM12", 12, CR_SUCCESS},
        {"COM123", 123, CR_SUCCESS},
        {"COM0", 0, CR_SUCCESS},
        {std::nullopt, 3, CR_NO_SUCH_VALUE},
        {"COM256", 3, CR_FAILURE},
        {"COM1234", 3, CR_FAILURE},
        {"COM", 3, CR_FAILURE},
        {"COM1X", 3, CR_FAILURE},
        {"LPT1", 3, CR_FAILURE},
        {"COM" + std::string(70, '9'), 3, CR_BUFFER_SMALL},
    };
    // With the installer off, no name appears on its own, so the PORTNAME set in each row is the
    // one that gets read.
    ksim::DisablePortsInstaller();
    PDEVICE_OBJECT pdo = PlugAndStart();
    PDEVICE_OBJECT fdo = FdoOf(pdo);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.portName.value_or("(none)"));
        // Each row starts with an empty table and a fresh node. Without this, the row with no name
        // would still find COM0 from the row before it, and an old entry could satisfy the table
        // check.
        std::fill(std::begin(gDevObj), std::end(gDevObj), nullptr);
        CONFIGMG_Remove_SubTree(ExtensionOf(pdo)->DevNode, 0);
        ASSERT_TRUE(USB2SER_CreateDevNode(fdo));
        if (c.portName) ksim::SetDevNodeValue(ExtensionOf(pdo)->DevNode, "PORTNAME", *c.portName);
        EXPECT_EQ(USB2SER_QueryCOMPort(fdo), c.code);
        EXPECT_EQ(ExtensionOf(pdo)->PortNumber, c.port);
        EXPECT_EQ(gDevObj[c.port], fdo);
    }
    RemoveAndUnplug(pdo);
}

TEST_P(PortNamingTest, WithoutANameTheDeviceServesAsPortThreeUnlessThatIsTaken) {
    ksim::DisablePortsInstaller();
    // The product id is part of the node's device id, so different ids keep the two cables' nodes
    // apart.
    PDEVICE_OBJECT first = PlugAndStart({.productId = 1});
    PDEVICE_OBJECT second = PlugAndStart({.productId = 2});
    EXPECT_EQ(ExtensionOf(first)->PortNumber, 3);
    // The number alone does not show who serves the port: both extensions say 3, but the table
    // entry stays with the device that came first.
    EXPECT_EQ(ExtensionOf(second)->PortNumber, 3);
    EXPECT_EQ(gDevObj[3], FdoOf(first));
    RemoveAndUnplug(second);  // it served no port: nothing to report, nothing to clear
    EXPECT_EQ(gDevObj[3], FdoOf(first));
    EXPECT_TRUE(serial->CableRemoveCalls().empty());
    RemoveAndUnplug(first);
    EXPECT_EQ(serial->CableRemoveCalls(), std::vector<LONG>{3});
}

// On the real system the ports installer names a port after the device's first start. The
// device then moves to its new number and keeps no entry under the old one; an entry another
// device holds is neither taken nor cleared.
TEST_P(PortNamingTest, ANameThatArrivesLaterMovesTheDeviceToItsOneEntry) {
    ksim::DisablePortsInstaller();
    PDEVICE_OBJECT first = PlugAndStart({.productId = 1});
    ASSERT_EQ(gDevObj[3], FdoOf(first));
    // The name is written only after the start, when the device already serves port 3. The
    // device-relations query is what makes the driver take it up.
    ksim::SetDevNodeValue(ExtensionOf(first)->DevNode, "PORTNAME", "COM5");
    pnp->QueryDeviceRelations(first);
    EXPECT_EQ(ExtensionOf(first)->PortNumber, 5);
    EXPECT_EQ(gDevObj[5], FdoOf(first));
    EXPECT_EQ(gDevObj[3], nullptr);

    PDEVICE_OBJECT second = PlugAndStart({.productId = 2});
    EXPECT_EQ(gDevObj[3], FdoOf(second));  // the port the first left behind
    // The second device asks for a port the first one holds. It still gives up entry 3, and the
    // count over the whole table shows that it ends up with no entry.
    ksim::SetDevNodeValue(ExtensionOf(second)->DevNode, "PORTNAME", "COM5");
    pnp->QueryDeviceRelations(second);
    EXPECT_EQ(gDevObj[5], FdoOf(first));
    EXPECT_EQ(gDevObj[3], nullptr);
    EXPECT_EQ(std::count(std::begin(gDevObj), std::end(gDevObj), FdoOf(second)), 0);

    RemoveAndUnplug(second);
    EXPECT_EQ(gDevObj[5], FdoOf(first));
    EXPECT_TRUE(serial->CableRemoveCalls().empty());
    RemoveAndUnplug(first);
    EXPECT_EQ(serial->CableRemoveCalls(), std::vector<LONG>{5});
}

// A cable pulled while its port is open keeps the port's node, since the port is still in use.
// Plugged in again, the cable finds that node and serves the same port from it.
TEST_P(PortNamingTest, ACablePulledWhileOpenGetsItsPortBackWhenPluggedInAgain) {
    PDEVICE_OBJECT pdo = PlugAndStart();
    ASSERT_EQ(ExtensionOf(pdo)->PortNumber, 5);
    // Marks the port as in use, which is what separates this pull from an ordinary removal: the
    // node count stays at 1 afterwards.
    ASSERT_TRUE(COMOpenedForSerport(TRUE, 5));
    PullCable(pdo);
    EXPECT_EQ(ksim::DevNodeCount(), 1u);

    pdo = PlugAndStart();
    // The device objects are looked up anew after the second plug-in. A node count that is still 1
    // shows the kept node was taken over and no second one was made beside it.
    EXPECT_NE(ExtensionOf(pdo)->DevNode, 0u);
    EXPECT_EQ(ExtensionOf(pdo)->PortNumber, 5);
    EXPECT_EQ(gDevObj[5], FdoOf(pdo));
    EXPECT_EQ(ksim::DevNodeCount(), 1u);
    EXPECT_TRUE(COMOpenedForSerport(FALSE, 5));  // the port the program held is closed
    EXPECT_EQ(ksim::DevNodeCount(), 1u);
    RemoveAndUnplug(pdo);  // closed this time: the node goes with the device
    EXPECT_EQ(ksim::DevNodeCount(), 0u);
}

// A cable that does not come back: closing its port lets the kept node go, and a cable plugged
// in afterwards makes a node of its own.
TEST_P(PortNamingTest, ClosingThePortOfAPulledCableDeletesItsKeptNode) {
    PDEVICE_OBJECT pdo = PlugAndStart();
    ASSERT_TRUE(COMOpenedForSerport(TRUE, 5));
    // Read before the pull, so that the later lookup does not go through the extension of a device
    // that has left.
    const DEVNODE kept = ExtensionOf(pdo)->DevNode;
    PullCable(pdo);
    EXPECT_EQ(ksim::DevNodeCount(), 1u);
    EXPECT_FALSE(COMOpenedForSerport(FALSE, 5));  // no device serves the port any more
    EXPECT_EQ(ksim::DevNodeCount(), 0u);
    EXPECT_FALSE(ksim::FindDevNode(kept).has_value());

    pdo = PlugAndStart();
    EXPECT_NE(ExtensionOf(pdo)->DevNode, 0u);
    EXPECT_EQ(ksim::DevNodeCount(), 1u);
    // No open came before this close. The result tells whether a device serves the port, so it is
    // true here and was false for the pulled cable.
    EXPECT_TRUE(COMOpenedForSerport(FALSE, ExtensionOf(pdo)->PortNumber));
    EXPECT_EQ(ksim::DevNodeCount(), 1u);  // a port that is served keeps its node
    RemoveAndUnplug(pdo);
    EXPECT_EQ(ksim::DevNodeCount(), 0u);
}

TEST_P(PortNamingTest, TheNodeCarriesTheDeviceIdAndASerialPortConfiguration) {
    PDEVICE_OBJECT pdo = PlugAndStart({.vendorId = 0x1234, .productId = 0x00AB});
    const auto node = ksim::FindDevNode(ExtensionOf(pdo)->DevNode);
    ASSERT_TRUE(node.has_value());
    // Both ids appear as four hexadecimal digits with leading zeros, so 0x00AB becomes 00AB.
    EXPECT_EQ(node->deviceId, "USBPorts\\VID_1234&PID_00AB\\0000");
    EXPECT_EQ(node->enumerator, EnumHandler);
    EXPECT_EQ(node->enumeratorFlags, 1u);
    ASSERT_EQ(node->logConfs.size(), 1u);
    EXPECT_EQ(node->logConfs[0].priority, 0x3000u);
    ASSERT_EQ(node->logConfs[0].resources.size(), 1u);
    const auto& resource = node->logConfs[0].resources[0];
    EXPECT_EQ(resource.type, ResType_IO);
    const std::vector<UCHAR> expected = {
        5,    0,    12, 0, 0,    0,    0,    0,    0, 0, 0,    0,    0xFF, 0xFF, 8, 0, 0xF8, 0x03,
        0xFF, 0x03, 0,  0, 0xFF, 0xFF, 0xFF, 0xFF, 8, 0, 0xF8, 0x02, 0xFF, 0x02, 0, 0, 0xFF, 0xFF,
        0xFF, 0xFF, 8,  0, 0xE8, 0x03, 0xEF, 0x03, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 8, 0, 0xE8, 0x02,
        0xEF, 0x02, 0,  0, 0xFF, 0xFF, 0xFF, 0xFF, 8, 0, 0x00, 0x00, 0xFF, 0xFF, 0, 0, 0xFF, 0xFF};
    EXPECT_EQ(resource.data, expected);
    // the ports installer named it from that configuration
    EXPECT_EQ(ExtensionOf(pdo)->PortNumber, 5);

    // a device-relations query finds the node already there and changes nothing
    EXPECT_EQ(pnp->QueryDeviceRelations(pdo).Status, STATUS_NOT_SUPPORTED);
    EXPECT_EQ(ksim::DevNodeCount(), 1u);
    EXPECT_EQ(ExtensionOf(pdo)->PortNumber, 5);
    RemoveAndUnplug(pdo);
}

TEST_P(PortNamingTest, NoNodeForADeviceWhoseDescriptorWasNeverRead) {
    // Plugged in but not started, so the ids in the extension have not been filled from a
    // descriptor.
    PDEVICE_OBJECT pdo = Plug();
    EXPECT_FALSE(USB2SER_CreateDevNode(FdoOf(pdo)));
    EXPECT_EQ(ksim::DevNodeCount(), 0u);
    // A second way to fail: the vendor id is now filled in by hand, but adding the empty
    // configuration does not succeed. The direct call to AddLogConfig shows the status that the
    // boolean result hides.
    ksim::FailConfigManagerService(AddEmptyLogConfService, CR_OUT_OF_MEMORY);
    ExtensionOf(pdo)->VendorId = 0x1234;
    EXPECT_FALSE(USB2SER_CreateDevNode(FdoOf(pdo)));
    EXPECT_EQ(AddLogConfig(FdoOf(pdo)), CR_OUT_OF_MEMORY);
    ksim::FailConfigManagerService(AddEmptyLogConfService, CR_SUCCESS);
    CONFIGMG_Remove_SubTree(ExtensionOf(pdo)->DevNode, 0);
    RemoveAndUnplug(pdo);
}

TEST_P(PortNamingTest, EnumHandlerAnswersSuccessOnlyForItsCodes) {
    for (CONFIGFUNC code = 0; code < 20; ++code) {
        // Nine of the twenty codes are answered with success: 0 to 6, 10 and 15. The rest, such as
        // 7 or 16, must give CR_DEFAULT.
        const bool handled = code <= 6 || code == 10 || code == 15;
        EXPECT_EQ(EnumHandler(code, 0, 0, 0, 0), handled ? CR_SUCCESS : CR_DEFAULT) << code;
    }
}

TEST_P(PortNamingTest, DeletingTheNodeClearsThePortEntry) {
    PDEVICE_OBJECT pdo = PlugAndStart();
    ASSERT_EQ(gDevObj[5], FdoOf(pdo));
    // The table entry has to go even when the node cannot be removed, or the table would still
    // lead to a departing device. The count of zero at the end shows that the failed attempts did
    // not lose track of the node.
    ksim::FailConfigManagerService(RemoveSubTreeService, CR_FAILURE);
    EXPECT_FALSE(USB2SER_DeleteDevNode(FdoOf(pdo)));
    EXPECT_EQ(gDevObj[5], nullptr);
    EXPECT_EQ(USB2SER_RemoveDevice(FdoOf(pdo)), STATUS_UNSUCCESSFUL);
    ksim::FailConfigManagerService(RemoveSubTreeService, CR_SUCCESS);
    RemoveAndUnplug(pdo);
    EXPECT_EQ(ksim::DevNodeCount(), 0u);
}

using ChipTest = DriverTest;
BRX2COM_TEST_IN_BOTH_MODES(ChipTest);

TEST_P(ChipTest, TheIdentificationWordDecidesWhetherTheChipIsInitialised) {
    PDEVICE_OBJECT pdo = PlugAndStart();
    EXPECT_TRUE(USB2SER_IsEEPROM067B(FdoOf(pdo)));
    // One changed byte of the identification word is enough for the check to fail.
    bus->WithChip(pdo, [](sim::BridgeChip& chip) { chip.eeprom[1] = 0x07; });
    EXPECT_FALSE(USB2SER_IsEEPROM067B(FdoOf(pdo)));
    // each byte: poll, set the address, poll, read the byte
    bus->ClearLog(pdo);
    // The buffer works in both directions: it carries the start address 0x10 in and is overwritten
    // with the two bytes read from 0x10 and 0x11.
    UCHAR buffer[4] = {0x10, 0x00};
    bus->WithChip(
        pdo, [](sim::BridgeChip& chip) { chip.eeprom[0x10] = 0xAA, chip.eeprom[0x11] = 0xBB; });
    ULONG read = 0;
    EXPECT_EQ(USB2SER_EEPROM_ReadData(FdoOf(pdo), buffer, 2, &read), STATUS_SUCCESS);
    EXPECT_EQ(read, 2u);
    EXPECT_EQ(buffer[0], 0xAA);
    EXPECT_EQ(buffer[1], 0xBB);
    // Only the requests that set an address are picked out. Two bytes need two of them, and the
    // second carries 0x11, the start address plus one. The log was cleared earlier because the
    // identification checks read the EEPROM too.
    const auto addresses = ControlRequests(pdo, 0x40, 1);
    ASSERT_EQ(addresses.size(), 2u);
    EXPECT_EQ(addresses[1].wValue, 0x0404);
    EXPECT_EQ(addresses[1].wIndex, 0x11);
    RemoveAndUnplug(pdo);
}

TEST_P(ChipTest, AnEepromThatStaysBusyIsGivenUpOnAfterOneSecond) {
    PDEVICE_OBJECT pdo = PlugAndStart();
    bus->WithChip(pdo, [](sim::BridgeChip& chip) { chip.SetEepromNeverReady(true); });
    {
        SteppedTime time(*bus);
        const ULONGLONG before = KeQueryInterruptTime();
        UCHAR buffer[2] = {0, 0};
        // Starts at a value other than zero, so the zero expected below must have been written by
        // the call.
        ULONG read = 7;
        EXPECT_EQ(USB2SER_EEPROM_ReadData(FdoOf(pdo), buffer, 2, &read), STATUS_IO_TIMEOUT);
        EXPECT_EQ(read, 0u);
        const ULONGLONG waited = KeQueryInterruptTime() - before;
        // Interrupt time counts units of 100 ns, so 1000 * 10000 is one second. The upper bound of
        // 1.5 seconds leaves room for the polls themselves.
        EXPECT_GE(waited, 1000ULL * 10000);
        EXPECT_LT(waited, 1500ULL * 10000);
        EXPECT_FALSE(USB2SER_IsEEPROM067B(FdoOf(pdo)));
    }
    RemoveAndUnplug(pdo);
}

TEST_P(ChipTest, InitialisationAndFlowThresholdDependOnTheChipType) {
    struct Case {
        UCHAR deviceClass;
        UCHAR register2;
        NTSTATUS threshold;
    };
    for (const auto& c : {Case{0xFF, 0x24, STATUS_NOT_SUPPORTED}, Case{0, 0x44, STATUS_SUCCESS}}) {
        PDEVICE_OBJECT pdo = PlugAndStart({.deviceClass = c.deviceClass});
        EXPECT_EQ(USB2SER_InitHW(FdoOf(pdo)), STATUS_SUCCESS);
        const auto registers =
            bus->WithChip(pdo, [](sim::BridgeChip& chip) { return chip.registers; });
        EXPECT_EQ(registers[0], 0x01);
        EXPECT_EQ(registers[1], 0x00);
        EXPECT_EQ(registers[2], c.register2);
        // The threshold is sent as a single byte: of 0x1FE only the low byte 0xFE reaches the
        // chip. Where the call is not supported, only its status is checked.
        EXPECT_EQ(USB2SER_SetFlowThreshold(FdoOf(pdo), 0x1FE), c.threshold);
        if (NT_SUCCESS(c.threshold)) {
            EXPECT_EQ(bus->WithChip(pdo, [](sim::BridgeChip& chip) { return chip.flowThreshold; }),
                      0xFE);
        }
        RemoveAndUnplug(pdo);
    }
}
}  // namespace
