// The bridge driver, unchanged, on the cable backend: the stand-in answers control requests as
// the simulated chip does, so everything the driver sends on start, on data and on removal
// crosses the library boundary.
#include <gtest/gtest.h>

#include <algorithm>

#include "driver/host/tests/BackendFixture.h"
#include "driver/kernel/Interlocked.h"
#include "driver/kernel/PortsInstaller.h"
#include "driver/naming/PortNaming.h"
#include "driver/sim/BridgeChip.h"
#include "driver/sim/PnpManager.h"
#include "driver/tests/FakeSerialPort.h"
#include "driver/transfer/Transfers.h"

namespace usbhost::testing {
namespace {
// Stacks the driver on the backend's physical device object. Control requests are answered at once
// by the simulated chip, while bulk and interrupt transfers stay in flight until a test completes
// them, the device departs or the driver cancels them.
class DriverOverBackendTest : public BackendTest {
  protected:
    void SetUp() override {
        BackendTest::SetUp();
        // This table is global to the process, so device pointers left by an earlier test would
        // otherwise be visible to this one.
        std::fill(std::begin(gDevObj), std::end(gDevObj), nullptr);
        ksim::EnablePortsInstaller(5);
        // Set before a backend exists, because starting the driver sends control requests that
        // wait for an answer.
        usb.SetResponder([this](RecordingUsb& device, RecordingTransfer& transfer) {
            answerLikeTheChip(device, transfer);
        });
        pnp = std::make_unique<sim::PnpManager>(DriverEntry);
        serial = std::make_unique<FakeSerialPort>();
    }
    void TearDown() override {
        serial.reset();
        // The backend goes before the PnP manager that ran the driver above it. The reset in the
        // base class then finds nothing left, and its checks on freed transfers still run.
        backend.reset();
        pnp.reset();
        BackendTest::TearDown();
    }

    void answerLikeTheChip(RecordingUsb& device, RecordingTransfer& transfer) {
        const Submission submitted = transfer.Describe();
        if (submitted.type != TransferType::Control) return;  // data waits for the test
        const UsbSetup& s = submitted.setup;
        const bool in = s.requestType & endpointDirectionIn;
        // The chip is one object with state, and requests may arrive on different threads; the
        // lock lets it answer one at a time.
        std::lock_guard lock(chipMutex);
        // For IN requests no data goes to the chip and the reply comes back in result.in; for OUT
        // requests the submitted bytes are handed over.
        const auto result = chip.Control({s.requestType, s.request, s.value, s.index, s.length},
                                         in ? std::vector<UCHAR>{} : submitted.data);
        device.Complete(&transfer,
                        result.stalled ? TransferStatus::Stall : TransferStatus::Completed,
                        result.in);
    }

    // Plugs the driver in above the backend, starts it and opens the data and status chains.
    PDEVICE_OBJECT StartWithTransfers() {
        CreateBackend();
        PDEVICE_OBJECT pdo = Pdo();
        EXPECT_EQ(pnp->AddDevice(pdo), STATUS_SUCCESS);
        EXPECT_EQ(pnp->Start(pdo).Status, STATUS_SUCCESS);
        // Valid only after AddDevice, which attaches the driver's device object on top of the
        // physical one.
        PDEVICE_OBJECT fdo = pdo->AttachedDevice;
        // Marks the port open directly in the device extension, before the chains start, without
        // going through the serial port.
        WriteBooleanRelease(&USB2SER_Extension(fdo)->PortIsOpen, TRUE);
        EXPECT_EQ(USB2SER_AsyncTransfer(fdo, PIPE_KIND_STATUS, nullptr, STATUS_TRANSFER_LENGTH),
                  STATUS_PENDING);
        EXPECT_EQ(USB2SER_AsyncTransfer(fdo, PIPE_KIND_READ, nullptr, READ_TRANSFER_LENGTH),
                  STATUS_PENDING);
        // One transfer on the status endpoint and one on the read endpoint; the tests rely on both
        // being in flight when this returns.
        EXPECT_TRUE(usb.WaitForInFlight(2));
        return pdo;
    }

    // The pointer is to be used only while the transfer is in flight. The null result is for the
    // caller to check.
    RecordingTransfer* InFlightOn(UCHAR endpoint) {
        for (RecordingTransfer* transfer : usb.InFlight())
            if (transfer->Describe().endpoint == endpoint) return transfer;
        return nullptr;
    }

    sim::BridgeChip chip{sim::ChipProfile{}};
    std::mutex chipMutex;
    std::unique_ptr<sim::PnpManager> pnp;
    std::unique_ptr<FakeSerialPort> serial;
};

TEST_P(DriverOverBackendTest, StartCarriesTheDriversRequestsAndRemovalEndsItsTransfers) {
    PDEVICE_OBJECT pdo = StartWithTransfers();
    const std::vector<Submission> submitted = usb.Submissions();
    ASSERT_GE(submitted.size(), 4u);
    // The driver's reads in order: the 18-byte device descriptor, the 9-byte configuration header,
    // then the whole configuration with the total length found in that header.
    EXPECT_EQ(submitted[0].setup, (UsbSetup{0x80, 6, 0x0100, 0, 18}));
    EXPECT_EQ(submitted[1].setup, (UsbSetup{0x80, 6, 0x0200, 0, 9}));
    EXPECT_EQ(submitted[2].setup.length, chip.ConfigurationDescriptor().size());
    EXPECT_EQ(submitted[3].setup, (UsbSetup{0x00, 3, 1, 0, 0}));  // remote wake-up
    const std::vector<std::string> calls = usb.Calls();
    // Only the presence of a reset is checked, not its place among the other calls.
    EXPECT_NE(std::find(calls.begin(), calls.end(), "reset"), calls.end());
    EXPECT_EQ(USB2SER_Extension(pdo->AttachedDevice)->VendorId, defaultCableIds.vendorId);

    RecordingTransfer* read = InFlightOn(readEndpoint);
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->Describe().type, TransferType::Bulk);
    ASSERT_NE(InFlightOn(statusEndpoint), nullptr);
    EXPECT_EQ(InFlightOn(statusEndpoint)->Describe().type, TransferType::Interrupt);
    // Completing the read leaves only the status transfer in flight, so a count of 2 can return
    // only when the driver has submitted the next read.
    usb.Complete(read, TransferStatus::Completed, {'a', 'b', 'c'});
    ASSERT_TRUE(usb.WaitForInFlight(2));  // the read chain goes on
    ASSERT_EQ(serial->ReadCalls().size(), 1u);
    EXPECT_EQ(serial->ReadCalls()[0].data, (std::vector<UCHAR>{'a', 'b', 'c'}));

    EXPECT_EQ(pnp->Remove(pdo).Status, STATUS_SUCCESS);
    EXPECT_TRUE(usb.InFlight().empty());
    // An orderly removal must not be reported as a pulled cable.
    EXPECT_EQ(unplugs, 0);
}

TEST_P(DriverOverBackendTest, PullingTheCableEndsTheChainsAndSurpriseRemovalIsClean) {
    PDEVICE_OBJECT pdo = StartWithTransfers();
    usb.Depart();
    // The unplug callback comes on another thread, so the counter is polled, for at most five
    // seconds.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (unplugs == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_EQ(unplugs, 1);
    ASSERT_TRUE(usb.WaitForInFlight(0));

    EXPECT_EQ(pnp->SendMinor(pdo, IRP_MN_SURPRISE_REMOVAL).Status, STATUS_SUCCESS);
    EXPECT_EQ(pnp->Remove(pdo).Status, STATUS_SUCCESS);
    // The 5 is the number given to EnablePortsInstaller in SetUp.
    EXPECT_EQ(serial->CableRemoveCalls(), std::vector<LONG>{5});
    // Transfers ended by the departure brought no bytes, so none may reach the serial port as
    // data.
    EXPECT_TRUE(serial->ReadCalls().empty());
}
// A stop cancels the read chain of the open port: what the read had brought by the time the
// cancel took effect still reaches the serial port, however the library ends the transfer.
TEST_P(DriverOverBackendTest, AStopHandsUpWhatTheCancelledReadBrought) {
    PDEVICE_OBJECT pdo = StartWithTransfers();
    // Noted before the stop, so that the index names the very read that the stop is going to
    // cancel.
    const std::size_t read = SubmissionTo(readEndpoint);
    EXPECT_EQ(pnp->Stop(pdo).Status, STATUS_SUCCESS);
    const std::optional<Ending> ending = EndingOf(read);
    ASSERT_TRUE(ending);
    // Makes sure the cancel really ended this read; otherwise the comparison below would prove
    // nothing about stopping.
    EXPECT_TRUE(ending->endedByCancel);
    std::vector<UCHAR> handedUp;
    // The pieces are joined in order, so the test does not depend on how many calls the driver
    // uses to hand the data up.
    for (const FakeSerialPort::ReadCall& call : serial->ReadCalls())
        handedUp.insert(handedUp.end(), call.data.begin(), call.data.end());
    EXPECT_EQ(handedUp, ending->arrived);
    // Holds in both directions: an immediate cancel must bring nothing, and each other mode must
    // bring something, so the comparison above is not met by two empty lists there.
    EXPECT_EQ(GetParam() == CancelMode::Immediate, handedUp.empty());
    EXPECT_EQ(pnp->Remove(pdo).Status, STATUS_SUCCESS);
}

INSTANTIATE_TEST_SUITE_P(EveryCancelMode, DriverOverBackendTest,
                         ::testing::ValuesIn(everyCancelMode), CancelModeSuffix);
}  // namespace
}  // namespace usbhost::testing
