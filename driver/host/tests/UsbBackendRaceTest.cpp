// Cancellation and unplugging racing the end of transfers on the event thread: every request is
// completed exactly once and every transfer is freed (the kernel's clean check and the fixture
// see to both), whichever side wins.
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "driver/host/tests/BackendFixture.h"

namespace usbhost::testing {
namespace {
constexpr int rounds = 200;

class BackendRaceTest : public BackendTest {};

// The device's own ending and the one a cancel decides race as well when the cancel only marks.
TEST_P(BackendRaceTest, CancelRacingCompletionCompletesEachRequestOnce) {
    CreateBackend();
    const std::vector<USBD_PIPE_HANDLE> pipes = Configure();
    for (int round = 0; round < rounds; ++round) {
        UCHAR buffer[16] = {};
        URB read =
            TransferUrb(pipes[2], buffer, 16, USBD_TRANSFER_DIRECTION_IN | USBD_SHORT_TRANSFER_OK);
        UrbCall call(Pdo(), &read);
        ASSERT_TRUE(usb.WaitForInFlight(1));
        const std::size_t submission = SubmissionTo(readEndpoint);
        RecordingTransfer* transfer = usb.InFlight().front();
        std::thread device([&] {
            if (round % 3 == 0) std::this_thread::yield();
            usb.Complete(transfer, TransferStatus::Completed, {0x5A, 0x5B});
        });
        if (round % 2 == 0) std::this_thread::yield();
        IoCancelIrp(call.Irp());
        device.join();
        ASSERT_TRUE(call.Wait());
        EXPECT_EQ(call.Completions(), 1);
        const std::optional<Ending> ending = EndingOf(submission);
        ASSERT_TRUE(ending);
        if (ending->endedByCancel) {
            ExpectEndedWithWhatTheTransferBrought(call, read, buffer, *ending);
        } else {
            EXPECT_EQ(call.Status(), STATUS_SUCCESS);
            EXPECT_EQ(read.UrbBulkOrInterruptTransfer.TransferBufferLength, 2u);
            EXPECT_EQ(buffer[1], 0x5B);
        }
    }
}

// A request the unplug did not end may have been cancelled: then it ends with what its transfer
// brought before the cancel took effect.
TEST_P(BackendRaceTest, UnplugRacingSubmissionsAndCancelsLeavesNothingPending) {
    CreateBackend();
    const std::vector<USBD_PIPE_HANDLE> pipes = Configure();
    std::vector<std::unique_ptr<UrbCall>> calls;
    std::vector<URB> urbs(64);
    std::vector<std::array<UCHAR, 8>> buffers(urbs.size());
    std::thread unplug([&] {
        std::this_thread::sleep_for(std::chrono::microseconds(300));
        usb.Depart();
    });
    for (SIZE_T i = 0; i < urbs.size(); ++i) {
        urbs[i] = TransferUrb(pipes[2], buffers[i].data(), 8, USBD_TRANSFER_DIRECTION_IN);
        calls.push_back(std::make_unique<UrbCall>(Pdo(), &urbs[i]));
        if (i % 4 == 3) IoCancelIrp(calls[i - 1]->Irp());
    }
    unplug.join();
    // A late ending is recorded when the library gets to it: read them once all have come.
    for (const auto& call : calls) ASSERT_TRUE(call->Wait());
    const std::vector<Ending> endings = usb.Endings();
    for (SIZE_T i = 0; i < calls.size(); ++i) {
        UrbCall& call = *calls[i];
        EXPECT_EQ(call.Completions(), 1);
        if (call.Status() != STATUS_SUCCESS) {
            EXPECT_TRUE(call.Status() == STATUS_DEVICE_NOT_CONNECTED ||
                        call.Status() == STATUS_CANCELLED)
                << std::hex << call.Status();
            continue;
        }
        const ULONG length = urbs[i].UrbBulkOrInterruptTransfer.TransferBufferLength;
        const std::vector<std::uint8_t> got(buffers[i].begin(), buffers[i].begin() + length);
        EXPECT_TRUE(std::any_of(endings.begin(), endings.end(),
                                [&](const Ending& ending) {
                                    return ending.endedByCancel && !got.empty() &&
                                           ending.arrived == got;
                                }))
            << "request " << i << " succeeded with bytes the library never reported";
    }
    EXPECT_EQ(unplugs, 1);
    EXPECT_TRUE(usb.InFlight().empty());
}
INSTANTIATE_TEST_SUITE_P(EveryCancelMode, BackendRaceTest, ::testing::ValuesIn(everyCancelMode),
                         CancelModeSuffix);
}  // namespace
}  // namespace usbhost::testing
