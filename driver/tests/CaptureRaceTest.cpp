// A program restarts and fetches the receive capture while read completions append to it on
// the bus's threads: the length stays within the buffer and a capture holds whole blocks.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "driver/device/DeviceExtension.h"
#include "driver/kernel/Interlocked.h"
#include "driver/tests/IoctlFixture.h"

namespace {
using namespace std::chrono_literals;
using Bytes = std::vector<UCHAR>;

BRX2COM_TEST_IN_BOTH_MODES(IoctlTest);

constexpr int blocks = 4000;

// Block `id` is id % 97 + 1 bytes of one value that differs from its neighbours' and from the
// zeroes a capture start leaves.
Bytes Block(int id) { return Bytes(size_t(id % 97 + 1), UCHAR(id % 255 + 1)); }

// A fetched capture is a run of consecutive whole blocks; only the one that reached the end of
// the buffer may be cut short.
void ExpectWholeBlocks(const Bytes& captured) {
    size_t at = 0;
    while (at < captured.size()) {
        const UCHAR value = captured[at];
        ASSERT_NE(value, 0) << "a byte of a zeroed buffer at " << at;
        size_t run = 0;
        while (at + run < captured.size() && captured[at + run] == value) ++run;
        const bool cutAtTheEnd = at + run == CAPTURE_BUFFER_SIZE;
        if (!cutAtTheEnd) {
            // The run's length must be that of a block with this value.
            bool fits = false;
            for (int id = value - 1; id < blocks && !fits; id += 255)
                fits = Block(id).size() == run;
            EXPECT_TRUE(fits) << "a run of " << run << " bytes of " << int(value) << " at " << at;
        }
        at += run;
    }
}

TEST_P(IoctlTest, CaptureStartsAndFetchesRacingTheReadCompletionKeepTheBufferWhole) {
    Start();
    ASSERT_EQ(Ioctl(code::start).status, STATUS_SUCCESS);
    std::atomic<bool> fed{false};
    std::thread line([&] {
        for (int id = 0; id < blocks; ++id) bus->FeedSerialInput(pdo, Block(id));
        fed = true;
    });
    int fetches = 0;
    // Until every block has come up, three capture starts and a fetch at a time.
    for (int round = 0; !fed || !bus->WaitUntilIdle(0ms) || round % 4 != 0; ++round) {
        const LONG length = InterlockedRead(&extension->CaptureLength);
        ASSERT_GE(length, 0);
        ASSERT_LE(length, LONG(CAPTURE_BUFFER_SIZE));
        if (round % 4 != 3) {
            ASSERT_EQ(Ioctl(code::purge).status, STATUS_SUCCESS);
            continue;
        }
        const IoctlReply reply = Ioctl(code::fetch, CAPTURE_BUFFER_SIZE);
        ASSERT_EQ(reply.status, STATUS_SUCCESS);
        ASSERT_LE(reply.information, CAPTURE_BUFFER_SIZE);
        ExpectWholeBlocks(reply.output);
        ++fetches;
    }
    line.join();
    ASSERT_TRUE(bus->WaitUntilIdle());
    EXPECT_GT(fetches, 0);
}
}  // namespace
