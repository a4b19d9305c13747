// Device I/O control requests with random codes, input and output lengths and contents on a
// started device of the simulated system, with bytes and status packets arriving from the chip
// between them. Each input runs on a fresh system whose device is removed at the end; the
// kernel layer must then be clean (nothing left behind, no violation, no request reporting more
// output than its buffer holds).
#include <cstdint>
#include <cstdio>
#include <iterator>
#include <memory>
#include <vector>

#include "driver/Brx2comServices.h"
#include "driver/kernel/Clock.h"
#include "driver/kernel/Dispatcher.h"
#include "driver/kernel/PortsInstaller.h"
#include "driver/kernel/SimulationControl.h"
#include "driver/sim/PnpManager.h"
#include "driver/sim/UsbBus.h"

namespace {
constexpr ULONG knownCodes[] = {
    IOCTL_SERIAL_SET_BAUD_RATE,
    IOCTL_SERIAL_SET_LINE_CONTROL,
    IOCTL_SERIAL_SET_DTR,
    IOCTL_SERIAL_CLR_DTR,
    IOCTL_SERIAL_SET_RTS,
    IOCTL_SERIAL_CLR_RTS,
    IOCTL_SERIAL_PURGE,
    IOCTL_SERIAL_GET_MODEMSTATUS,
    IOCTL_USB2SER_CAPTURE_START,
    IOCTL_USB2SER_CAPTURE_STOP,
    IOCTL_USB2SER_NOTHING,
    IOCTL_USB2SER_CAPTURE_FETCH,
    IOCTL_USB2SER_SET_PORT_NUMBER,
    IOCTL_USB2SER_GET_DEVNODE,
    IOCTL_USB2SER_GET_DEVICE_DESCRIPTOR,
    IOCTL_USB2SER_GET_CONFIG_DESCRIPTOR,
    IOCTL_USB2SER_GET_STRING_DESCRIPTOR,
    IOCTL_USB2SER_SEND_ENCAP,
    IOCTL_USB2SER_GET_ENCAP,
    IOCTL_USB2SER_READ_INTERRUPT,
    IOCTL_USB2SER_WRITE_BULK,
    IOCTL_USB2SER_READ_BULK,
    IOCTL_USB2SER_SEND_CTRL_STATE,
    IOCTL_USB2SER_SET_FEATURE,
    IOCTL_USB2SER_EEPROM_WRITE,
    IOCTL_USB2SER_EEPROM_READ,
    IOCTL_USB2SER_EEPROM_STATUS,
    IOCTL_USB2SER_GET_FEATURE,
    IOCTL_USB2SER_CLR_FEATURE,
    IOCTL_USB2SER_SET_REGISTER1_BIT10,
    IOCTL_USB2SER_SET_REGISTER1_BIT20,
    IOCTL_USB2SER_SET_REGISTER1_BIT40,
    IOCTL_USB2SER_SET_REGISTER1_BIT80,
    IOCTL_USB2SER_GET_REGISTER1_BIT40,
    IOCTL_USB2SER_GET_REGISTER1_BIT80,
    IOCTL_USB2SER_GET_CHIP_TYPE,
};
constexpr int maxRequests = 12;

class Input {
  public:
    Input(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    bool Done() const { return at_ >= size_; }
    UCHAR Byte() { return at_ < size_ ? data_[at_++] : 0; }
    ULONG Word() {
        return ULONG(Byte()) | ULONG(Byte()) << 8 | ULONG(Byte()) << 16 | ULONG(Byte()) << 24;
    }
    std::vector<UCHAR> Bytes(ULONG count) {
        std::vector<UCHAR> bytes(count);
        for (UCHAR& byte : bytes) byte = Byte();
        return bytes;
    }

  private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t at_ = 0;
};

// Output lengths up to 255, and a few past the capture buffer's 256 bytes.
ULONG outLengthOf(UCHAR byte) { return byte < 0xF0 ? byte : 256 + (byte - 0xF0) * 16; }

void request(PDEVICE_OBJECT fdo, ULONG code, std::vector<UCHAR> input, ULONG outLength) {
    KEVENT done;
    KeInitializeEvent(&done, NotificationEvent, FALSE);
    IO_STATUS_BLOCK ioStatus{};
    std::vector<UCHAR> output(outLength);
    PIRP irp = IoBuildDeviceIoControlRequest(code, fdo, input.data(), ULONG(input.size()),
                                             output.data(), outLength, FALSE, &done, &ioStatus);
    if (IoCallDriver(fdo, irp) == STATUS_PENDING)
        KeWaitForSingleObject(&done, Executive, KernelMode, FALSE, nullptr);
}

void run(Input& in, sim::UsbBus& bus, PDEVICE_OBJECT pdo) {
    PDEVICE_OBJECT fdo = pdo->AttachedDevice;
    for (int i = 0; i < maxRequests && !in.Done(); ++i) {
        const UCHAR op = in.Byte();
        if (op >= 0xF0) {
            bus.FeedSerialInput(pdo, in.Bytes(in.Byte() % 80));
        } else if (op >= 0xE8) {
            bus.SendStatusPacket(pdo, USHORT(in.Byte() | in.Byte() << 8));
        } else {
            const ULONG code = op < 0xD0 ? knownCodes[op % std::size(knownCodes)] : in.Word();
            const ULONG inLength = in.Byte() % 48;
            const ULONG outLength = outLengthOf(in.Byte());
            request(fdo, code, in.Bytes(inLength), outLength);
        }
    }
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    Input in(data, size);
    ksim::ResetKernel();
    ksim::SetSystemMode(in.Byte() & 1 ? ksim::SystemMode::Unkind : ksim::SystemMode::Kind);
    ksim::SetClockSpeed(1000);  // the driver's waits (EEPROM polls, 2 s stop) pass quickly
    ksim::EnablePortsInstaller(5);
    {
        auto bus = std::make_unique<sim::UsbBus>();
        auto pnp = std::make_unique<sim::PnpManager>(DriverEntry);
        PDEVICE_OBJECT pdo = bus->Plug({.deviceClass = 0, .maxPacketSize0 = 64});
        pnp->AddDevice(pdo);
        if (NT_SUCCESS(pnp->Start(pdo).Status)) run(in, *bus, pdo);
        pnp->Remove(pdo);
        bus->Unplug(pdo);
        bus.reset();
    }
    const auto problems = ksim::CheckClean();
    for (const auto& problem : problems) std::fprintf(stderr, "unclean: %s\n", problem.c_str());
    if (!problems.empty()) __builtin_trap();
    return 0;
}
