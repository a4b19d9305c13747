/*
 * Answers USB control requests the way a USB-to-serial bridge chip would and turns the resulting
 * settings into calls on a model of the serial line. Control sorts a setup packet by its type bits
 * into vendor, class or standard handling, and a request that none of them knows comes back as a
 * stall. Vendor requests work on three registers and a 256-byte EEPROM, while class requests set
 * the line coding, control lines and break. Settings that affect the line go to uart_ with the
 * kernel time, so that it can finish earlier bytes under the old settings first.
 */
#include "driver/sim/BridgeChip.h"

#include <algorithm>

#include "driver/kernel/Clock.h"

namespace sim {
namespace {
constexpr UCHAR vendorRequest = 0x01;
constexpr std::array<UCHAR, 7> powerOnLineCoding = {0x80, 0x25, 0, 0, 0, 0, 8};  // 9600 8N1
constexpr UCHAR flowControlBits = reg::hardwareFlowType2 | reg::softwareFlowType2;

void append(std::vector<UCHAR>& out, std::initializer_list<UCHAR> bytes) {
    for (UCHAR byte : bytes) out.push_back(byte);
}

// The packet size fills only the low byte of its field and the high byte is fixed at 0, so 255 is
// the largest size that can be given.
void appendEndpoint(std::vector<UCHAR>& out, UCHAR address, UCHAR attributes, UCHAR packet,
                    UCHAR interval) {
    append(out, {7, 5, address, attributes, packet, 0, interval});
}

void appendInterface(std::vector<UCHAR>& out, UCHAR number, UCHAR endpoints, InterfaceTriple t) {
    append(out, {9, 4, number, 0, endpoints, t.interfaceClass, t.subClass, t.protocol, 0});
}

BridgeChip::ControlResult stall() { return {true, {}}; }
}  // namespace

// uart_ starts at ten bits per character and 9600 bits per second by itself, which matches
// powerOnLineCoding, so applyLineCoding is not needed here.
BridgeChip::BridgeChip(const ChipProfile& profile)
    : profile_(profile), uart_(profile.receiveBufferSize, profile.transmitBufferSize) {
    if (profile.eepromCarriesId) {
        eeprom[0] = 0x7B;
        eeprom[1] = 0x06;
    }
    lineCoding = powerOnLineCoding;
}

void BridgeChip::PowerOff() {
    powered_ = false;
    lineCoding = powerOnLineCoding;
    controlLineState = 0;
    breakOn = false;
    // Clears bits 5 to 7 (0x60 | 0xC0 = 0xE0). This counts when the EEPROM holds the
    // identification word: the registers then survive, but flow control does not.
    registers[0] &= UCHAR(~flowControlBits);
    const bool configuresItself = eeprom[0] == 0x7B && eeprom[1] == 0x06;
    if (!configuresItself) registers = {};
    const ULONGLONG now = KeQueryInterruptTime();
    // Power goes first: the model moves the bytes due by now at the old rate, then empties its
    // buffers, and only then do the defaults below apply.
    uart_.SetPowered(false, now);
    applyLineCoding();
    uart_.SetHostLines(false, false, now);
    uart_.SetBreak(false, now);
    uart_.SetHardwareFlow(false, now);
}

void BridgeChip::PowerOn() {
    powered_ = true;
    // Far-end bytes that came due while the chip was off are dropped as uart_ catches up, before
    // its power flag changes.
    uart_.SetPowered(true, KeQueryInterruptTime());
}

std::vector<UCHAR> BridgeChip::DeviceDescriptor() const {
    const ChipProfile& p = profile_;
    return {18,
            1,
            0x10,
            0x01,
            p.deviceClass,
            0,
            0,
            p.maxPacketSize0,
            UCHAR(p.vendorId),
            UCHAR(p.vendorId >> 8),
            UCHAR(p.productId),
            UCHAR(p.productId >> 8),
            0x00,
            0x03,
            1,
            2,
            0,
            1};
}

std::vector<UCHAR> BridgeChip::ConfigurationDescriptor() const {
    const bool single = profile_.layout == ConfigurationLayout::SingleInterface;
    std::vector<UCHAR> out;
    // The total length in bytes 2 and 3 stays 0 until everything is appended: 9 + 9 + 3 * 7 = 39
    // for one interface, 9 + 2 * 9 + 3 * 7 = 48 for two.
    append(out, {9, 2, 0, 0, UCHAR(single ? 1 : 2), 1, 0, 0xA0, 50});
    if (single) {
        appendInterface(out, 0, 3, {0xFF, 0, 0});
        appendEndpoint(out, statusEndpoint, 3, 10, 1);
        appendEndpoint(out, writeEndpoint, 2, 64, 0);
        appendEndpoint(out, readEndpoint, 2, 64, 0);
    } else {
        appendInterface(out, 0, 1, profile_.interface0);
        appendEndpoint(out, statusEndpoint, 3, 10, 1);
        appendInterface(out, 1, 2, profile_.interface1);
        appendEndpoint(out, writeEndpoint, 2, 64, 0);
        appendEndpoint(out, readEndpoint, 2, 64, 0);
    }
    out[2] = UCHAR(out.size());
    out[3] = UCHAR(out.size() >> 8);
    return out;
}

BridgeChip::ControlResult BridgeChip::Control(const SetupPacket& setup,
                                              const std::vector<UCHAR>& out) {
    // Bits 5 and 6 hold the request type. The default branch takes the reserved value 0x60 as well
    // as standard requests.
    switch (setup.bmRequestType & 0x60) {
        case 0x40:
            return setup.bRequest == vendorRequest ? vendor(setup) : stall();
        case 0x20:
            return classRequest(setup, out);
        default:
            return standard(setup);
    }
}

BridgeChip::ControlResult BridgeChip::vendor(const SetupPacket& setup) {
    const bool in = setup.bmRequestType & 0x80;
    const USHORT value = setup.wValue;
    if (in) {
        if (value >= 0x80 && value <= 0x82) return {false, {readRegister(value - 0x80)}};
        if (value == 0x8484) {
            // Busy is sampled before the count drops, so eepromBusyPolls = 2 gives two busy
            // answers and then a ready one, provided no write time is still running. Time alone
            // does not lower the count; this poll does.
            const bool busy = eepromBusy();
            if (eepromBusyLeft_ > 0) --eepromBusyLeft_;
            return {false, {UCHAR(busy ? 1 : 0)}};
        }
        if (value == 0x8383) return {false, {eeprom[eepromAddress_ & 0xFF]}};
        return stall();
    }
    if (value <= 2) {
        registers[value] = UCHAR(setup.wIndex);
        if (value == 0)
            uart_.SetHardwareFlow(Flow() == FlowControl::Hardware, KeQueryInterruptTime());
        return {};
    }
    switch (value) {
        case 0x0404:
            // The address is taken even while the EEPROM is busy, and the busy period starts
            // again, so with a non-zero eepromBusyPolls a write must wait for the status polls.
            eepromAddress_ = setup.wIndex;
            startEepromBusyPeriod();
            return {};
        case 0x0303:
            writeEeprom(setup.wIndex);
            return {};
        case 0x0909:
        case 0x0808:
            dataPipeResets.push_back(value);
            return {};
        case 0x0B0B:
            flowThreshold = UCHAR(setup.wIndex);
            return {};
        default:
            return stall();
    }
}

bool BridgeChip::eepromBusy() const {
    return eepromNeverReady_ || eepromBusyLeft_ > 0 || KeQueryInterruptTime() < eepromWriteEnds_;
}

// The low byte is the address and the high byte the data: 0x7B00 stores 0x7B at address 0.
// eepromAddress_ plays no part here; it serves reads.
void BridgeChip::writeEeprom(USHORT dataAndAddress) {
    if (eepromBusy()) {
        ++eepromWritesIgnored;
        return;
    }
    eeprom[dataAndAddress & 0xFF] = UCHAR(dataAndAddress >> 8);
    startEepromBusyPeriod();
    // Converts milliseconds to 100-ns ticks: 5 ms is 50000 ticks.
    eepromWriteEnds_ = KeQueryInterruptTime() + ULONGLONG(profile_.eepromWriteTime.count()) * 10000;
}

// A scheduled change fires on the read that brings its count to 0, before the value is returned,
// so a count of 1 shows in the very next answer. Callers keep reg within 0 to 2.
UCHAR BridgeChip::readRegister(ULONG reg) {
    for (auto& change : scheduled_)
        if (change.reg == reg && change.readsLeft > 0 && --change.readsLeft == 0)
            registers[reg] |= change.bits;
    std::erase_if(scheduled_, [](const ScheduledBits& change) { return change.readsLeft == 0; });
    return registers[reg];
}

// The count must be at least 1 for the bits to be raised, because readRegister counts down before
// it tests for 0.
void BridgeChip::RaiseRegisterBitsAfterReads(ULONG reg, UCHAR bits, int reads) {
    scheduled_.push_back({reg, bits, reads});
}

// The device class decides first; the endpoint 0 packet size matters only when the class is
// neither 2 nor 0xFF.
ULONG BridgeChip::Type() const {
    if (profile_.deviceClass == 2) return 0;
    if (profile_.deviceClass == 0xFF) return 1;
    return profile_.maxPacketSize0 == 64 ? 2 : 0;
}

FlowControl BridgeChip::Flow() const {
    const UCHAR value = registers[0];
    if (Type() != 2) return (value & reg::hardwareFlow) ? FlowControl::Hardware : FlowControl::None;
    // Both type 2 patterns contain 0x40, so the whole mask must match: 0x40 alone means no flow
    // control, and 0xE0 counts as software because that test comes first.
    if ((value & reg::softwareFlowType2) == reg::softwareFlowType2) return FlowControl::Software;
    if ((value & reg::hardwareFlowType2) == reg::hardwareFlowType2) return FlowControl::Hardware;
    return FlowControl::None;
}

LineCoding BridgeChip::Coding() const {
    // The rate is little-endian: 0x80, 0x25, 0, 0 gives 0x2580, or 9600. The top byte is widened
    // before its shift so that bit 31 is not shifted into a signed int.
    const ULONG rate = ULONG(lineCoding[0] | lineCoding[1] << 8 | lineCoding[2] << 16 |
                             ULONG(lineCoding[3]) << 24);
    return {rate, lineCoding[4], lineCoding[5], lineCoding[6]};
}

// A rate field with bit 31 set is a divisor of the chip's 384 MHz clock: a 9-bit mantissa and
// a power of four (bits 9 to 11), as the codes of the rate tables give.
double BridgeChip::LineRate() const {
    const ULONG field = Coding().rate;
    if ((field & 0x80000000) == 0) return field;
    // For 0x800004FA the mantissa is 250 and the exponent 2, so the rate is 384e6 / (250 * 16) =
    // 96000.
    const ULONG mantissa = field & 0x1FF;
    const ULONG exponent = (field >> 9) & 7;
    // Avoids a division by zero; a rate of 0 stops the line in uart_.
    if (mantissa == 0) return 0;
    return 384e6 / (double(mantissa) * double(1u << (2 * exponent)));
}

// Start bit, data bits, parity bit, stop bits (0: one, 1: one and a half, 2: two).
void BridgeChip::applyLineCoding() {
    const LineCoding coding = Coding();
    const double stopBits = coding.stopBits == 1 ? 1.5 : coding.stopBits == 2 ? 2 : 1;
    const double dataBits = std::max<UCHAR>(coding.dataBits, 5);
    // 8N1 gives 1 + 8 + 0 + 1 = 10 bits. Any non-zero parity code adds one bit, whichever kind it
    // is.
    const double bits = 1 + dataBits + (coding.parity != 0 ? 1 : 0) + stopBits;
    uart_.SetFrame(LineRate(), bits, KeQueryInterruptTime());
}

BridgeChip::ControlResult BridgeChip::classRequest(const SetupPacket& setup,
                                                   const std::vector<UCHAR>& out) {
    switch (setup.bRequest) {
        case 0x20:
            // Short data stalls before anything is copied, so the old coding stays whole; bytes
            // beyond the seventh are ignored.
            if (out.size() < lineCoding.size()) return stall();
            std::copy_n(out.begin(), lineCoding.size(), lineCoding.begin());
            applyLineCoding();
            return {};
        case 0x21:
            return {false, {lineCoding.begin(), lineCoding.end()}};
        case 0x22:
            controlLineState = setup.wValue;
            uart_.SetHostLines(Dtr(), Rts(), KeQueryInterruptTime());
            return {};
        case 0x23:
            // Any non-zero value turns the break on until a request with 0 ends it; the value is
            // not used as a duration.
            breakOn = setup.wValue != 0;
            uart_.SetBreak(breakOn, KeQueryInterruptTime());
            return {};
        case 0x02:
            if (out.size() < 2) return stall();
            commFeature = {out[0], out[1]};
            return {};
        case 0x03:
            return {false, {commFeature.begin(), commFeature.end()}};
        case 0x04:
            commFeature = {};
            return {};
        default:
            return stall();
    }
}

BridgeChip::ControlResult BridgeChip::standard(const SetupPacket& setup) {
    constexpr USHORT remoteWakeupFeature = 1;
    switch (setup.bRequest) {
        case 6: {
            const UCHAR type = UCHAR(setup.wValue >> 8);
            if (type == 1) return {false, DeviceDescriptor()};
            if (type == 2) return {false, ConfigurationDescriptor()};
            // Every string index gets this same answer, the language list with 0x0409 (US
            // English).
            if (type == 3) return {false, {4, 3, 0x09, 0x04}};
            return stall();
        }
        case 3:
        case 1:
            // Set (3) and clear (1) share this check, so clearing also stalls when remote wakeup
            // is unsupported.
            if (setup.wValue != remoteWakeupFeature || !remoteWakeupSupported_) return stall();
            remoteWakeup = setup.bRequest == 3;
            return {};
        default:
            return stall();
    }
}
}  // namespace sim
