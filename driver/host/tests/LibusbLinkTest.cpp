// The real library boundary on this machine, without a cable: it starts, lists, tells a
// missing device apart, and its event handling returns when interrupted (the backend's
// shutdown relies on that).
#include <gtest/gtest.h>

#include <future>

#include "driver/host/LibusbLink.h"

namespace usbhost {
namespace {
TEST(LibusbLinkTest, StartsListsAndWakesItsEventHandler) {
    UsbError error = UsbError::Success;
    std::unique_ptr<UsbContextLink> context = OpenLibusb(error);
    if (context == nullptr)
        GTEST_SKIP() << "the USB library cannot start here: " << UsbErrorName(error);
    std::vector<UsbDeviceInfo> devices;
    EXPECT_EQ(context->ListDevices(devices), UsbError::Success);
    std::unique_ptr<UsbDeviceLink> device;
    EXPECT_EQ(context->Open(255, 127, device), UsbError::NotFound);
    EXPECT_EQ(device, nullptr);

    auto handled = std::async(std::launch::async, [&] { context->HandleEvents(); });
    context->InterruptEventHandler();
    EXPECT_EQ(handled.wait_for(std::chrono::seconds(5)), std::future_status::ready);
}
}  // namespace
}  // namespace usbhost
