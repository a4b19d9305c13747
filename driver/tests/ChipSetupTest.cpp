/*
 * Drives the data-pipe reset against each of the three chip types and checks both the returned
 * status and the requests that reach the chip. A pool failure is then injected to show that the
 * reset sends nothing without memory.
 */
#include <gtest/gtest.h>

#include "driver/chip/ChipControl.h"
#include "driver/device/DeviceExtension.h"
#include "driver/kernel/Pool.h"
#include "driver/tests/ChipControlFixture.h"

namespace {
using ChipSetupTest = ChipControlTest;
BRX2COM_TEST_IN_BOTH_MODES(ChipSetupTest);

TEST_P(ChipSetupTest, DataPipeResetIsATypeTwoCommand) {
    struct Case {
        const char* name;
        sim::ChipProfile profile;
        NTSTATUS status;
        std::vector<USHORT> resets;
    };
    // The call with flag 7 must give 0x0909 and the one with 0 gives 0x0808, in that order;
    // refused types must send nothing.
    const Case cases[] = {
        {"type 2", typeTwoChip, STATUS_SUCCESS, {0x0909, 0x0808}},
        {"type 0", typeZeroChip, STATUS_NOT_SUPPORTED, {}},
        {"type 1", typeOneChip, STATUS_NOT_SUPPORTED, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Start(c.profile);
        EXPECT_EQ(USB2SER_ResetDataPipe(fdo, 7), c.status);  // any flag but 0 is "set"
        EXPECT_EQ(USB2SER_ResetDataPipe(fdo, 0), c.status);
        EXPECT_EQ(Chip([](sim::BridgeChip& chip) { return chip.dataPipeResets; }), c.resets);
        EXPECT_EQ(Controls().size(), c.resets.size());
        Remove();
    }
    Start();
    ksim::InjectPoolFailuresForTag(BRX2COM_POOL_TAG);
    ksim::InjectPoolFailures(0, 1);
    EXPECT_EQ(USB2SER_ResetDataPipe(fdo, 1), STATUS_NO_MEMORY);
    ksim::InjectPoolFailures(0, 0);
    EXPECT_TRUE(Controls().empty());
}
}  // namespace
