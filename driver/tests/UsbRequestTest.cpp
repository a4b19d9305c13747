/*
 * Drives the driver's USB request functions against a simulated bus and checks three things: the
 * status returned, the requests the bus logged and the state left in the device extension. A test
 * plugs in a simulated chip, calls USB2SER functions on the function device object, compares the
 * log or the chip's state with expected values, and removes the device again. Faults, completion
 * contexts and pool failures are set on the bus or the simulated kernel before the call they are
 * meant for. The log keeps growing until it is cleared, so tests that count requests clear it
 * first or filter it.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "driver/device/DeviceExtension.h"
#include "driver/kernel/Clock.h"
#include "driver/kernel/Irql.h"
#include "driver/kernel/Pool.h"
#include "driver/kernel/Violation.h"
#include "driver/power/PowerManagement.h"
#include "driver/tests/DriverFixture.h"
#include "driver/tests/SteppedTime.h"
#include "driver/transfer/Transfers.h"
#include "driver/usb/UsbRequests.h"

namespace {
using Kind = sim::LoggedRequest::Kind;
using namespace std::chrono_literals;

using UsbRequestTest = DriverTest;
// The suite runs once on a kind bus and once on an unkind one. The unkind bus completes
// asynchronous transfers later, so their immediate status differs between the runs; Unkind() tells
// which is active.
BRX2COM_TEST_IN_BOTH_MODES(UsbRequestTest);

// Profile fields not named here keep their defaults, so callers vary only the device class and the
// two interface triples.
sim::ChipProfile twoInterfaces(UCHAR deviceClass, sim::InterfaceTriple first,
                               sim::InterfaceTriple second) {
    return {.deviceClass = deviceClass,
            .layout = sim::ConfigurationLayout::TwoInterfaces,
            .interface0 = first,
            .interface1 = second};
}

// Endpoint of the last logged transfer or pipe reset.
UCHAR lastEndpoint(sim::UsbBus& bus, PDEVICE_OBJECT pdo, Kind kind) {
    // Stays 0 when nothing of that kind was logged. The loop does not stop at a match, so a later
    // entry overwrites an earlier one and the newest wins.
    UCHAR endpoint = 0;
    for (const auto& logged : bus.Log(pdo))
        if (logged.kind == kind) endpoint = logged.endpoint;
    return endpoint;
}

TEST_P(UsbRequestTest, PipeKindsMapToTheEndpointsOfEitherLayout) {
    // The first profile leaves the layout at its default, the other two reach the two-interface
    // layout by different device classes. The pipe checks below are the same for all three, so
    // callers need not know which layout they have.
    const sim::ChipProfile profiles[] = {
        {.deviceClass = 0xFF},
        twoInterfaces(0xFF, {0xFF, 0xFF, 0xFF}, {0xFF, 0xFF, 0xFF}),
        twoInterfaces(2, {2, 2, 0xFF}, {0x0A, 0, 0}),
    };
    for (const auto& profile : profiles) {
        PDEVICE_OBJECT pdo = PlugAndStart(profile);
        PDEVICE_OBJECT fdo = FdoOf(pdo);
        EXPECT_EQ(ExtensionOf(pdo)->SingleInterface,
                  profile.layout == sim::ConfigurationLayout::SingleInterface);
        // Indexed by pipe kind, so the order must follow the numbering of the PIPE_KIND constants:
        // status, write, read.
        const UCHAR expected[] = {sim::statusEndpoint, sim::writeEndpoint, sim::readEndpoint};
        for (ULONG kind = 0; kind < PIPE_KIND_COUNT; ++kind) {
            EXPECT_EQ(USB2SER_ResetPipe(fdo, kind), STATUS_SUCCESS);
            // The log is not cleared between kinds. Looking up the newest reset is what ties the
            // endpoint to the call just made.
            EXPECT_EQ(lastEndpoint(*bus, pdo, Kind::ResetPipe), expected[kind]) << kind;
        }
        const UCHAR bytes[] = {'A', 'B'};
        // Goes beyond the resets: data sent through the write pipe must come out of the chip's
        // serial side.
        EXPECT_EQ(USB2SER_WriteBulk(fdo, const_cast<UCHAR*>(bytes), 2), STATUS_SUCCESS);
        EXPECT_EQ(bus->SerialOutput(pdo), (std::vector<UCHAR>{'A', 'B'}));
        RemoveAndUnplug(pdo);
    }
}

TEST_P(UsbRequestTest, TypeZeroTwoInterfaceLayoutIsMatchedLiterally) {
    struct Case {
        sim::InterfaceTriple first, second;
        NTSTATUS status;
    };
    // The second case differs from the first only in the last value of the first triple, 0 instead
    // of 0xFF. The third keeps the first triple and changes the second to all 0xFF, which is
    // accepted with device class 0xFF but not with class 2.
    const Case cases[] = {
        {{2, 2, 0xFF}, {0x0A, 0, 0}, STATUS_SUCCESS},
        {{2, 2, 0}, {0x0A, 0, 0}, STATUS_DEVICE_CONFIGURATION_ERROR},
        {{2, 2, 0xFF}, {0xFF, 0xFF, 0xFF}, STATUS_DEVICE_CONFIGURATION_ERROR},
    };
    for (const auto& c : cases) {
        PDEVICE_OBJECT pdo = Plug(twoInterfaces(2, c.first, c.second));
        PDEVICE_OBJECT fdo = FdoOf(pdo);
        pnp->Start(pdo);  // completes with the worker's status whatever the configuration did
        // Configures again by a direct call, because the status of the start does not tell how the
        // configuration went.
        EXPECT_EQ(USB2SER_ConfigureDevice(fdo), c.status);
        // After a refused configuration there is no pipe to use, so the reset and the transfer
        // both report the configuration error.
        const NTSTATUS pipes =
            NT_SUCCESS(c.status) ? STATUS_SUCCESS : STATUS_DEVICE_CONFIGURATION_ERROR;
        EXPECT_EQ(USB2SER_ResetPipe(fdo, PIPE_KIND_READ), pipes);
        // Only a transfer that reaches the bus can be pending. On the unkind bus the accepted case
        // gives STATUS_PENDING, while a refused one returns its error at once in both modes.
        const NTSTATUS sent = Unkind() && NT_SUCCESS(pipes) ? STATUS_PENDING : pipes;
        EXPECT_EQ(
            USB2SER_AsyncTransfer(fdo, PIPE_KIND_WRITE, reinterpret_cast<const UCHAR*>("x"), 1),
            sent);
        // The write may still be on its way, so it has to finish before the device is removed.
        ASSERT_TRUE(bus->WaitUntilIdle());
        RemoveAndUnplug(pdo);
    }
}

// The two reads of the configuration descriptor (its header, then the whole) are outside
// input: nothing is walked beyond what arrived, and an answer that changed is refused.
TEST_P(UsbRequestTest, AConfigurationDescriptorIsTrustedOnlyAsFarAsItArrived) {
    using Rewrite = std::function<void(std::vector<UCHAR>&)>;
    auto totalLength = [](USHORT length) {
        // Captures the length by value, since the returned function runs long after this call has
        // ended. The field is little-endian at offsets 2 and 3: 25 is stored as 0x19, 0x00, and
        // the rest of the descriptor stays as the chip sent it.
        return [length](std::vector<UCHAR>& d) {
            d[2] = UCHAR(length);
            d[3] = UCHAR(length >> 8);
        };
    };
    struct Case {
        const char* name;
        Rewrite header;  // the 9-byte read
        Rewrite whole;   // the read of wTotalLength bytes
        NTSTATUS status;
    };
    // A null rewrite leaves that read untouched. With only the header changed, the driver asks for
    // a wrong total; with only the whole changed, the second answer contradicts the first. The
    // case with 30 bytes still announces 48, so the length field alone cannot reveal it.
    const std::vector<Case> cases = {
        {"as sent", nullptr, nullptr, STATUS_SUCCESS},
        // the second answer is cut to 25 bytes and says 48: the walk would pass the buffer
        {"longer the second time", totalLength(25), nullptr, STATUS_DEVICE_CONFIGURATION_ERROR},
        {"shorter the second time", nullptr, totalLength(30), STATUS_DEVICE_CONFIGURATION_ERROR},
        {"fewer bytes than announced", nullptr, [](std::vector<UCHAR>& d) { d.resize(30); },
         STATUS_DEVICE_CONFIGURATION_ERROR},
        {"short header", [](std::vector<UCHAR>& d) { d.resize(4); }, nullptr,
         STATUS_DEVICE_CONFIGURATION_ERROR},
        {"not a configuration", [](std::vector<UCHAR>& d) { d[1] = USB_STRING_DESCRIPTOR_TYPE; },
         nullptr, STATUS_DEVICE_CONFIGURATION_ERROR},
        {"total under the header", totalLength(5), nullptr, STATUS_DEVICE_CONFIGURATION_ERROR},
    };
    auto configurationRead = [](bool header) {
        return [header](const sim::LoggedRequest& r) {
            // 0x0200 asks for descriptor type 2, configuration, with index 0. A length of 9 marks
            // the header read; with header false, any other length matches, so the two rewrites
            // never hit the same request.
            return r.setup.wValue == 0x0200 && (r.setup.wLength == 9) == header;
        };
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The start runs without faults. They are added afterwards, so they act on the direct
        // configuration call below and not on the one made by the start.
        PDEVICE_OBJECT pdo =
            PlugAndStart(twoInterfaces(0xFF, {0xFF, 0xFF, 0xFF}, {0xFF, 0xFF, 0xFF}));
        for (bool header : {true, false}) {
            const Rewrite& rewrite = header ? c.header : c.whole;
            if (rewrite)
                bus->AddFault(pdo, {.matches = configurationRead(header),
                                    .kind = sim::FaultKind::Rewrite,
                                    .rewrite = rewrite});
        }
        EXPECT_EQ(USB2SER_ConfigureDevice(FdoOf(pdo)), c.status);
        RemoveAndUnplug(pdo);
    }
}

TEST_P(UsbRequestTest, OnceSingleTheLayoutStaysSingleOnLaterStarts) {
    PDEVICE_OBJECT pdo = PlugAndStart({.deviceClass = 0xFF});
    ASSERT_TRUE(ExtensionOf(pdo)->SingleInterface);
    pnp->Stop(pdo);
    // The chip changes its layout while the device is stopped, so the next start reads a
    // descriptor with two interfaces although the extension still says single.
    bus->WithChip(pdo, [](sim::BridgeChip& chip) {
        chip.SetLayout(sim::ConfigurationLayout::TwoInterfaces);
    });
    pnp->Start(pdo);
    EXPECT_TRUE(ExtensionOf(pdo)->SingleInterface);
    ASSERT_NE(ExtensionOf(pdo)->InterfaceInfo0, nullptr);
    EXPECT_EQ(ExtensionOf(pdo)->InterfaceInfo0->NumberOfPipes, 1u);  // the first interface only
    EXPECT_EQ(ExtensionOf(pdo)->InterfaceInfo1, nullptr);
    // The one pipe taken over from the first interface is not the write pipe, so resetting that
    // kind finds nothing to reset.
    EXPECT_EQ(USB2SER_ResetPipe(FdoOf(pdo), PIPE_KIND_WRITE), STATUS_DEVICE_CONFIGURATION_ERROR);
    RemoveAndUnplug(pdo);
}

TEST_P(UsbRequestTest, SynchronousOperationsPutTheirSetupPacketsOnTheWire) {
    PDEVICE_OBJECT pdo = PlugAndStart();
    PDEVICE_OBJECT fdo = FdoOf(pdo);
    // The input is what the caller's buffer holds on entry. An empty outData means the data stage
    // is not compared, not that it must be empty.
    struct Case {
        const char* name;
        std::function<NTSTATUS(PVOID buffer, PULONG outLength)> call;
        std::vector<UCHAR> input;
        sim::SetupPacket setup;
        std::vector<UCHAR> outData;
    };
    // Several calls take their parameters from the buffer. For the string, byte 2 is the index,
    // giving wValue 0x0302: type 3, index 2. For send encap, the bytes 04 04 10 00 are two
    // little-endian words, 0x0404 for wValue and 0x0010 for wIndex. Set feature instead sends its
    // two bytes unchanged as data, with wValue fixed at 1.
    const std::vector<Case> cases = {
        {"string",
         [&](PVOID b, PULONG n) { return USB2SER_GetStringDescriptor(fdo, b, 4, n); },
         {2},
         {0x80, 6, 0x0302, 0x0409, 4},
         {}},
        {"send encap",
         [&](PVOID b, PULONG) { return USB2SER_SendEncap(fdo, b); },
         {0x04, 0x04, 0x10, 0x00},
         {0x40, 1, 0x0404, 0x10, 0},
         {}},
        {"get encap",
         [&](PVOID b, PULONG n) { return USB2SER_GetEncap(fdo, b, n); },
         {0x81, 0x00},
         {0xC0, 1, 0x81, 0, 1},
         {}},
        {"control lines",
         [&](PVOID b, PULONG) { return USB2SER_SendCtrlState(fdo, b); },
         {3, 0},
         {0x21, 0x22, 3, 0, 0},
         {}},
        {"set feature",
         [&](PVOID b, PULONG) { return USB2SER_SetFeature(fdo, b); },
         {0x34, 0x12},
         {0x21, 0x02, 1, 0, 2},
         {0x34, 0x12}},
        {"get feature",
         [&](PVOID b, PULONG n) { return USB2SER_GetFeature(fdo, b, n); },
         {0, 0},
         {0xA1, 0x03, 1, 0, 2},
         {}},
        {"clear feature",
         [&](PVOID, PULONG) { return USB2SER_ClrFeature(fdo); },
         {},
         {0x21, 0x04, 1, 0, 0},
         {}},
        {"remote wake-up off",
         [&](PVOID, PULONG) { return USB2SER_ControlRemoteWakeup(fdo, FALSE); },
         {},
         {0x00, 1, 1, 0, 0},
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        bus->ClearLog(pdo);
        std::vector<UCHAR> buffer = c.input;
        // Pads with zeros to 8 bytes, so the calls without input still get a valid pointer and the
        // reading calls have room for their answer.
        buffer.resize(8);
        ULONG outLength = 99;
        EXPECT_EQ(c.call(buffer.data(), &outLength), STATUS_SUCCESS);
        const auto log = bus->Log(pdo);
        // Exactly one request per call. It has to be an ASSERT, because the next line indexes the
        // log.
        ASSERT_EQ(log.size(), 1u);
        EXPECT_EQ(log[0].setup, c.setup);
        if (!c.outData.empty()) {
            EXPECT_EQ(log[0].data, c.outData);
        }
    }
    RemoveAndUnplug(pdo);
}

TEST_P(UsbRequestTest, NullBuffersAreRefusedBeforeAnythingIsSent) {
    PDEVICE_OBJECT pdo = PlugAndStart();
    PDEVICE_OBJECT fdo = FdoOf(pdo);
    bus->ClearLog(pdo);
    struct Case {
        const char* name;
        std::function<NTSTATUS(PULONG)> call;
        NTSTATUS status;
    };
    // The status depends on the direction: calls that would fill the caller's buffer return
    // STATUS_NO_MEMORY, calls that would send from it return STATUS_INVALID_PARAMETER.
    const std::vector<Case> cases = {
        {"device", [&](PULONG n) { return USB2SER_GetDeviceDescriptor(fdo, nullptr, n); },
         STATUS_NO_MEMORY},
        {"config", [&](PULONG n) { return USB2SER_GetConfigDescriptor(fdo, nullptr, 9, n); },
         STATUS_NO_MEMORY},
        {"string", [&](PULONG n) { return USB2SER_GetStringDescriptor(fdo, nullptr, 4, n); },
         STATUS_NO_MEMORY},
        {"send encap", [&](PULONG) { return USB2SER_SendEncap(fdo, nullptr); },
         STATUS_INVALID_PARAMETER},
        {"get encap", [&](PULONG n) { return USB2SER_GetEncap(fdo, nullptr, n); },
         STATUS_NO_MEMORY},
        {"control lines", [&](PULONG) { return USB2SER_SendCtrlState(fdo, nullptr); },
         STATUS_INVALID_PARAMETER},
        {"set feature", [&](PULONG) { return USB2SER_SetFeature(fdo, nullptr); },
         STATUS_INVALID_PARAMETER},
        {"get feature", [&](PULONG n) { return USB2SER_GetFeature(fdo, nullptr, n); },
         STATUS_NO_MEMORY},
        {"interrupt", [&](PULONG n) { return USB2SER_ReadInterrupt(fdo, nullptr, 10, n); },
         STATUS_NO_MEMORY},
        {"bulk out", [&](PULONG) { return USB2SER_WriteBulk(fdo, nullptr, 1); },
         STATUS_INVALID_PARAMETER},
        {"bulk in", [&](PULONG n) { return USB2SER_ReadBulk(fdo, nullptr, 4, n); },
         STATUS_NO_MEMORY},
    };
    for (const auto& c : cases) {
        // 99 is a marker. Finding 0 afterwards proves the refused call wrote the length itself, so
        // a caller never acts on a stale count.
        ULONG outLength = 99;
        EXPECT_EQ(c.call(&outLength), c.status) << c.name;
        if (c.status == STATUS_NO_MEMORY) {
            EXPECT_EQ(outLength, 0u) << c.name;
        }
    }
    // Checked once after all cases: a request sent by any of them would still be in the log.
    EXPECT_TRUE(bus->Log(pdo).empty());
    RemoveAndUnplug(pdo);
}

TEST_P(UsbRequestTest, SynchronousInTransfersReportTheBytesReceived) {
    PDEVICE_OBJECT pdo = PlugAndStart();
    PDEVICE_OBJECT fdo = FdoOf(pdo);
    bus->FeedSerialInput(pdo, {1, 2, 3});
    UCHAR buffer[16] = {};
    ULONG received = 0;
    // Three bytes into a 16-byte buffer is a short transfer. It still succeeds, and the count has
    // to be 3, not the size asked for.
    EXPECT_EQ(USB2SER_ReadBulk(fdo, buffer, sizeof buffer, &received), STATUS_SUCCESS);
    EXPECT_EQ(received, 3u);
    EXPECT_EQ(buffer[2], 3);
    bus->SendStatusPacket(pdo, 0xB0);
    EXPECT_EQ(USB2SER_ReadInterrupt(fdo, buffer, 10, &received), STATUS_SUCCESS);
    EXPECT_EQ(received, 10u);
    // The status word follows eight header bytes in the 10-byte packet, so its low byte is at
    // index 8.
    EXPECT_EQ(buffer[8], 0xB0);
    RemoveAndUnplug(pdo);
}

TEST_P(UsbRequestTest, ARequestThatNeverCompletesIsCancelledAfterFiveSecondsOfClockTime) {
    PDEVICE_OBJECT pdo = PlugAndStart();
    bus->SetCompletionContext(sim::CompletionContext::BusThread);
    // Matches request 0x04 only, the one clear feature sends. The set feature call further down
    // uses 0x02 and completes.
    bus->AddFault(pdo,
                  {.matches = [](const sim::LoggedRequest& r) { return r.setup.bRequest == 0x04; },
                   .kind = sim::FaultKind::NeverComplete});
    {
        SteppedTime time(*bus);
        const ULONGLONG before = KeQueryInterruptTime();
        EXPECT_EQ(USB2SER_ClrFeature(FdoOf(pdo)), STATUS_CANCELLED);
        const ULONGLONG waited = KeQueryInterruptTime() - before;
        // Interrupt time counts units of 100 ns, 10000 to the millisecond, so five seconds are
        // 50,000,000 units. The upper bound catches a wait that runs a second too long.
        EXPECT_GE(waited, 5ULL * 1000 * 10000);
        EXPECT_LT(waited, 6ULL * 1000 * 10000);
        const auto log = bus->Log(pdo);
        EXPECT_EQ(log.back().status, STATUS_CANCELLED);
        // requests that do complete, even late from the bus thread, are waited for normally
        EXPECT_EQ(USB2SER_SetFeature(FdoOf(pdo), const_cast<char*>("ab")), STATUS_SUCCESS);
    }
    RemoveAndUnplug(pdo);
}

// Caught whether or not the bus makes the request wait: a chip that answers at once must not
// hide the fault.
TEST_P(UsbRequestTest, ASynchronousRequestAtDispatchLevelFailsTheTest) {
    PDEVICE_OBJECT pdo = PlugAndStart();
    struct Case {
        const char* name;
        sim::CompletionContext context;
        bool waits;
    };
    const Case cases[] = {{"completed at once", sim::CompletionContext::Caller, false},
                          {"completed later", sim::CompletionContext::BusThread, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        bus->SetCompletionContext(c.context);
        KIRQL old;
        KeRaiseIrql(DISPATCH_LEVEL, &old);
        // The status is ignored, since the recorded violations are what this test is about.
        USB2SER_ClrFeature(FdoOf(pdo));
        KeLowerIrql(old);
        // Taking the violations also empties the list. Otherwise the second case would find the
        // three from the first added to its own four.
        const auto violations = ksim::TakeViolations();
        std::vector<std::string> expected = {"USB2SER_ClrFeature is paged code",
                                             "USB2SER_CallUSBD is paged code",
                                             "IoBuildDeviceIoControlRequest"};
        // A request completed in the caller's context is finished before the driver would wait.
        // Only completion from the bus thread leads to the blocking wait, as the fourth and last
        // entry.
        if (c.waits) expected.push_back("blocking wait");
        ASSERT_EQ(violations.size(), expected.size());
        for (size_t i = 0; i < expected.size(); ++i)
            EXPECT_NE(violations[i].find(expected[i]), std::string::npos) << violations[i];
    }
    RemoveAndUnplug(pdo);
}

TEST_P(UsbRequestTest, AsynchronousControlRequestsFreeTheirUrbWhetherSentOrNot) {
    PDEVICE_OBJECT pdo = PlugAndStart();
    PDEVICE_OBJECT fdo = FdoOf(pdo);
    bus->ClearLog(pdo);
    // Ownership goes to the function under test: nothing here frees the URB, not even after the
    // call that fails.
    auto newUrb = [] {
        auto* urb =
            static_cast<PURB>(ExAllocatePoolWithTag(NonPagedPool, sizeof(URB), BRX2COM_POOL_TAG));
        // Pool memory comes uninitialized, and the builder is not relied on to set every field.
        std::memset(urb, 0, sizeof(URB));
        // Class request 0x23 with value 0xFFFF turns the break signal on until it is changed
        // again. It has no data stage, and the chip's breakOn below shows that it arrived.
        UsbBuildVendorRequest(urb, URB_FUNCTION_CLASS_INTERFACE,
                              sizeof(_URB_CONTROL_VENDOR_OR_CLASS_REQUEST),
                              USBD_TRANSFER_DIRECTION_OUT, 0, 0x23, 0xFFFF, 0, nullptr, 0);
        return urb;
    };
    for (auto context : {sim::CompletionContext::Caller, sim::CompletionContext::BusThread}) {
        bus->SetCompletionContext(context);
        KIRQL old;
        KeRaiseIrql(DISPATCH_LEVEL, &old);  // allowed: nothing waits
        USB2SER_AsyncCallUSBD_Ctrl(fdo, newUrb());
        KeLowerIrql(old);
        ASSERT_TRUE(bus->WaitUntilIdle());
        // The idle event must be signaled again once the request has completed, in whichever
        // context that happened.
        EXPECT_EQ(KeReadStateEvent(&ExtensionOf(pdo)->CtrlIdleEvent), 1);
    }
    EXPECT_EQ(ControlRequests(pdo, 0x21, 0x23).size(), 2u);
    EXPECT_TRUE(bus->WithChip(pdo, [](sim::BridgeChip& chip) { return chip.breakOn; }));

    ksim::InjectPoolFailuresForTag(BRX2COM_POOL_TAG);
    // Lets one allocation with the driver's tag pass and fails the next. The argument newUrb() is
    // evaluated before the call, so it uses up the one that passes.
    ksim::InjectPoolFailures(1, 1);  // the URB exists, the control context cannot be had
    EXPECT_EQ(USB2SER_AsyncCallUSBD_Ctrl(fdo, newUrb()), STATUS_NO_MEMORY);
    ksim::InjectPoolFailures(0, 0);
    // Still the two requests from the loop, so the failed call sent nothing.
    EXPECT_EQ(ControlRequests(pdo, 0x21, 0x23).size(), 2u);
    RemoveAndUnplug(pdo);
}

TEST_P(UsbRequestTest, WithoutMemoryConfigurationAndTransfersReportTheirStatus) {
    // Failures are limited to one pool tag, so the skip counts below cover only allocations with
    // that tag: request packets, the USB library's blocks or the driver's own.
    const ULONG requestTag = MakePoolTag('I', 'r', 'p', ' ');
    const ULONG libraryTag = MakePoolTag('U', 's', 'b', 'L');
    PDEVICE_OBJECT single = PlugAndStart();
    PDEVICE_OBJECT two = PlugAndStart(twoInterfaces(0xFF, {0xFF, 0xFF, 0xFF}, {0xFF, 0xFF, 0xFF}));
    struct Case {
        const char* name;
        ULONG tag;
        // How many allocations with the tag succeed before one fails. For the transfer buffer it
        // is 1: the transfer block is allocated and the buffer after it is not, so the block has
        // to be given back.
        ULONG skip;
        std::function<NTSTATUS()> call;
        NTSTATUS status;
    };
    PDEVICE_OBJECT fdo = FdoOf(single);
    const std::vector<Case> cases = {
        {"descriptor copy", BRX2COM_POOL_TAG, 1, [&] { return USB2SER_ConfigureDevice(fdo); },
         STATUS_INSUFFICIENT_RESOURCES},
        {"interface copy", BRX2COM_POOL_TAG, 3, [&] { return USB2SER_ConfigureDevice(fdo); },
         STATUS_INSUFFICIENT_RESOURCES},
        {"selection request", libraryTag, 0, [&] { return USB2SER_ConfigureDevice(fdo); },
         STATUS_INSUFFICIENT_RESOURCES},
        {"interface list", BRX2COM_POOL_TAG, 3, [&] { return USB2SER_ConfigureDevice(FdoOf(two)); },
         STATUS_INSUFFICIENT_RESOURCES},
        {"transfer block", BRX2COM_POOL_TAG, 0,
         [&] { return USB2SER_AsyncTransfer(fdo, PIPE_KIND_READ, nullptr, 256); },
         STATUS_NO_MEMORY},
        {"transfer buffer", BRX2COM_POOL_TAG, 1,
         [&] { return USB2SER_AsyncTransfer(fdo, PIPE_KIND_READ, nullptr, 256); },
         STATUS_NO_MEMORY},
        {"transfer request", requestTag, 0,
         [&] { return USB2SER_AsyncTransfer(fdo, PIPE_KIND_READ, nullptr, 256); },
         STATUS_NO_MEMORY},
        {"pipe reset", BRX2COM_POOL_TAG, 0, [&] { return USB2SER_ResetPipe(fdo, PIPE_KIND_READ); },
         STATUS_NO_MEMORY},
        {"remote wake-up", BRX2COM_POOL_TAG, 0,
         [&] { return USB2SER_ControlRemoteWakeup(fdo, TRUE); }, STATUS_NO_MEMORY},
        {"synchronous request", requestTag, 0, [&] { return USB2SER_ClrFeature(fdo); },
         STATUS_INSUFFICIENT_RESOURCES},
    };
    for (const auto& c : cases) {
        ksim::InjectPoolFailuresForTag(c.tag);
        ksim::InjectPoolFailures(c.skip, 1);
        EXPECT_EQ(c.call(), c.status) << c.name;
        // Zero left proves the injected failure was really hit. If the driver allocates in a
        // different order or number, the skip counts above have to be adjusted.
        EXPECT_EQ(ksim::PoolFailuresLeft(), 0u) << c.name;
        // Turns injection off before the next case and before the removals, which need their own
        // memory.
        ksim::InjectPoolFailures(0, 0);
    }
    // None of the failed read transfers may have left a request waiting on the bus.
    EXPECT_EQ(bus->PendingRequests(single, sim::readEndpoint), 0u);
    RemoveAndUnplug(two);
    RemoveAndUnplug(single);
}
}  // namespace
