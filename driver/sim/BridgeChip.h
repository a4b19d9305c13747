// A model of the USB-to-serial bridge chip: its descriptors in either configuration layout,
// its registers and EEPROM behind vendor request 0x01, and the communications-class state.
#pragma once

#include <array>
#include <chrono>
#include <deque>
#include <vector>

#include "driver/kernel/KernelTypes.h"
#include "driver/sim/ChipUart.h"

namespace sim {
struct SetupPacket {
    UCHAR bmRequestType;
    UCHAR bRequest;
    USHORT wValue;
    USHORT wIndex;
    USHORT wLength;
    bool operator==(const SetupPacket&) const = default;
};

struct InterfaceTriple {
    UCHAR interfaceClass;
    UCHAR subClass;
    UCHAR protocol;
};

enum class ConfigurationLayout { SingleInterface, TwoInterfaces };

struct ChipProfile {
    UCHAR deviceClass = 0;
    UCHAR maxPacketSize0 = 64;
    USHORT vendorId = 0x1234;
    USHORT productId = 0x00AB;
    ConfigurationLayout layout = ConfigurationLayout::SingleInterface;
    InterfaceTriple interface0 = {0xFF, 0xFF, 0xFF};  // used in the two-interface layout
    InterfaceTriple interface1 = {0xFF, 0xFF, 0xFF};
    bool eepromCarriesId = true;  // the EEPROM begins with 0x7B 0x06
    int eepromBusyPolls = 2;      // status reads that report busy after an EEPROM access
    // How long the EEPROM stays busy after a write, on the kernel clock; a write that arrives
    // while it is busy is ignored, as a real EEPROM does.
    std::chrono::milliseconds eepromWriteTime{0};
    size_t receiveBufferSize = 256;   // bytes the chip holds from the line for the host
    size_t transmitBufferSize = 256;  // bytes it holds from the host for the line
};

// Register bits as the chip understands them.
namespace reg {
constexpr UCHAR hardwareFlow = 0x40;       // register 0, types 0 and 1
constexpr UCHAR hardwareFlowType2 = 0x60;  // register 0, both bits
constexpr UCHAR softwareFlowType2 = 0xC0;  // register 0, both bits
constexpr UCHAR sequencesEnabled = 0x04;   // register 1 (type 2)
constexpr UCHAR openReady = 0x08;          // register 1 (type 2)
constexpr UCHAR openDone = 0x40;           // register 2 (type 2)
}  // namespace reg

enum class FlowControl { None, Hardware, Software };

struct LineCoding {
    ULONG rate;
    UCHAR stopBits, parity, dataBits;
    bool operator==(const LineCoding&) const = default;
};

// Endpoint addresses, in descriptor order: status (interrupt IN), write (bulk OUT), read (bulk IN).
constexpr UCHAR statusEndpoint = 0x81;
constexpr UCHAR writeEndpoint = 0x02;
constexpr UCHAR readEndpoint = 0x83;

class BridgeChip {
  public:
    explicit BridgeChip(const ChipProfile& profile);

    const ChipProfile& Profile() const { return profile_; }
    std::vector<UCHAR> DeviceDescriptor() const;
    std::vector<UCHAR> ConfigurationDescriptor() const;

    struct ControlResult {
        bool stalled = false;
        std::vector<UCHAR> in;  // data stage of an IN request
    };
    ControlResult Control(const SetupPacket& setup, const std::vector<UCHAR>& out);

    void SetRemoteWakeupSupported(bool supported) { remoteWakeupSupported_ = supported; }
    void SetLayout(ConfigurationLayout layout) { profile_.layout = layout; }
    void SetDeviceClass(UCHAR deviceClass) { profile_.deviceClass = deviceClass; }
    void SetEepromNeverReady(bool stuck) { eepromNeverReady_ = stuck; }
    // After `reads` more reads of `reg`, its `bits` are set (before the last of them answers),
    // as the chip raises a status bit on its own.
    void RaiseRegisterBitsAfterReads(ULONG reg, UCHAR bits, int reads);

    // Power lost (D3): the chip forgets its line coding, control lines, break and flow control,
    // and, unless its EEPROM carries the identification word it configures itself from, the
    // initialisation of its registers. While off it answers nothing and receives nothing.
    void PowerOff();
    void PowerOn();
    bool Powered() const { return powered_; }

    // The chip type its descriptor gives (the driver decides the same way).

    ULONG Type() const;
    FlowControl Flow() const;
    LineCoding Coding() const;
    // The line's rate in bits per second: the coding's rate, or the rate its divisor code gives.
    double LineRate() const;
    bool Dtr() const { return controlLineState & 0x01; }
    bool Rts() const { return controlLineState & 0x02; }

    std::array<UCHAR, 3> registers{};
    std::array<UCHAR, 256> eeprom{};
    std::array<UCHAR, 7> lineCoding{};
    USHORT controlLineState = 0;
    bool breakOn = false;
    std::array<UCHAR, 2> commFeature{};
    bool remoteWakeup = false;
    UCHAR flowThreshold = 0;
    std::vector<USHORT> dataPipeResets;  // 0x0909 or 0x0808, in order
    int eepromWritesIgnored = 0;         // writes that arrived while the EEPROM was busy

    // The serial side: what goes out on the line and what comes in.
    ChipUart& Uart() { return uart_; }

  private:
    ControlResult vendor(const SetupPacket& setup);
    ControlResult classRequest(const SetupPacket& setup, const std::vector<UCHAR>& out);
    ControlResult standard(const SetupPacket& setup);
    void startEepromBusyPeriod() { eepromBusyLeft_ = profile_.eepromBusyPolls; }
    bool eepromBusy() const;
    void writeEeprom(USHORT dataAndAddress);
    UCHAR readRegister(ULONG reg);
    void applyLineCoding();

    struct ScheduledBits {
        ULONG reg;
        UCHAR bits;
        int readsLeft;
    };

    ChipProfile profile_;
    USHORT eepromAddress_ = 0;
    int eepromBusyLeft_ = 0;
    ULONGLONG eepromWriteEnds_ = 0;  // kernel clock ticks
    std::vector<ScheduledBits> scheduled_;
    bool eepromNeverReady_ = false;
    bool remoteWakeupSupported_ = true;
    bool powered_ = true;
    ChipUart uart_;
};
}  // namespace sim
