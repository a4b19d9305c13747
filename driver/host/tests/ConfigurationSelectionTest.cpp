// Reading a selection from a configuration descriptor that came from the device: its own
// lengths bound everything that is read.
#include <gtest/gtest.h>

#include "driver/host/ConfigurationSelection.h"
#include "driver/host/tests/BackendFixture.h"
#include "driver/tests/KernelFixture.h"

namespace usbhost::testing {
namespace {
using SelectionTest = KernelTest;

// at() throws when the selection holds too few interfaces, which fails the test instead of reading
// past the end.
std::vector<UCHAR> endpointAddresses(const Selection& selection, SIZE_T interface) {
    std::vector<UCHAR> addresses;
    for (const SelectedPipe& pipe : selection.interfaces.at(interface).pipes)
        addresses.push_back(pipe.endpoint);
    return addresses;
}

TEST_F(SelectionTest, MalformedDescriptorsYieldOnlyTheEndpointsInsideThem) {
    struct Case {
        const char* name;
        std::vector<UCHAR> configuration;
        std::vector<UCHAR> endpoints;
    };
    const std::vector<UCHAR> whole = SingleInterfaceConfiguration();
    std::vector<UCHAR> truncated = whole;
    // The total drops from 39 to 32. Both fit the low byte, so the high byte stays 0.
    truncated[2] = UCHAR(whole.size() - 7);  // the read endpoint lies past the total length
    // A zero-length descriptor would keep a walk that advances by descriptor length on the same
    // spot for good, so it must end the walk. The three-byte endpoint descriptor still has a
    // usable length and can be stepped over, which is why the read endpoint after it is found.
    const std::vector<Case> cases = {
        {"whole", whole, {statusEndpoint, writeEndpoint, readEndpoint}},
        {"total length cuts the last endpoint", truncated, {statusEndpoint, writeEndpoint}},
        {"zero-length descriptor stops the walk",
         ConfigurationBuilder().Interface(0, 3).Endpoint(statusEndpoint, 3, 10).Raw({0, 5}).Build(),
         {statusEndpoint}},
        {"endpoint descriptor too short is skipped",
         ConfigurationBuilder()
             .Interface(0, 2)
             .Raw({3, 5, 0x82})
             .Endpoint(readEndpoint, 2, 64)
             .Build(),
         {readEndpoint}},
        {"more endpoints than the interface names",
         ConfigurationBuilder()
             .Interface(0, 1)
             .Endpoint(statusEndpoint, 3, 10)
             .Endpoint(writeEndpoint, 2, 64)
             .Build(),
         {statusEndpoint}},
        {"the next interface ends the list",
         ConfigurationBuilder()
             .Interface(0, 2)
             .Endpoint(statusEndpoint, 3, 10)
             .Interface(1, 1)
             .Endpoint(writeEndpoint, 2, 64)
             .Build(),
         {statusEndpoint}},
    };
    // Taken by copy because `cases` is const, while the URB needs a pointer to bytes that are not.
    for (auto c : cases) {
        SCOPED_TRACE(c.name);
        // The interface list is built from the whole descriptor, so the request has room for
        // every pipe the interface names.
        std::vector<UCHAR> full = c.configuration;
        // Restores 39 in the truncated case; in the others the length already fits. One byte is
        // enough, as every case is shorter than 256 bytes.
        full[2] = UCHAR(full.size());
        SelectUrb select(full);
        // The request is redirected to the case's own bytes, so ReadSelection meets the wrong
        // length although the URB was built from a good one.
        select.urb->UrbSelectConfiguration.ConfigurationDescriptor =
            reinterpret_cast<PUSB_CONFIGURATION_DESCRIPTOR>(c.configuration.data());
        Selection selection;
        // Damage inside the descriptor is no error: the selection succeeds with the endpoints that
        // could be read.
        ASSERT_EQ(ReadSelection(*select.urb, selection), STATUS_SUCCESS);
        EXPECT_EQ(endpointAddresses(selection, 0), c.endpoints);
    }
}

TEST_F(SelectionTest, ADescriptorShorterThanItsHeaderIsRefused) {
    std::vector<UCHAR> configuration = SingleInterfaceConfiguration();
    SelectUrb select(configuration);
    // Changed only after the URB was built, which needs a sound descriptor. The URB points at this
    // same vector, so ReadSelection sees a total of 5, less than the nine bytes of the header.
    configuration[2] = 5;
    configuration[3] = 0;
    Selection selection;
    EXPECT_EQ(ReadSelection(*select.urb, selection), STATUS_INVALID_PARAMETER);
}
}  // namespace
}  // namespace usbhost::testing
