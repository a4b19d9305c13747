// Each kind of request the driver sends, as it reaches the USB library and as its result comes
// back to the driver.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <map>
#include <set>
#include <thread>
#include <tuple>

#include "driver/host/tests/BackendFixture.h"

namespace usbhost::testing {
namespace {
using Bytes = std::vector<UCHAR>;

// One control request and what it should look like on the wire. The setup fields are request type,
// request, value, index and length.
struct ControlCase {
    const char* name;
    // Gets the buffer the request will use, so that an OUT case can put its data there before the
    // request is sent.
    std::function<URB(PVOID buffer)> build;
    UsbSetup setup;
    Bytes sent;   // the data stage of an OUT request
    Bytes reply;  // the data stage of an IN request
};

URB descriptorUrb(UCHAR type, UCHAR index, USHORT language, PVOID buffer, ULONG length) {
    URB urb{};
    // Type and index end up as the high and low byte of the setup value: type 3 with index 2
    // becomes 0x0302.
    UsbBuildGetDescriptorRequest(&urb, sizeof(_URB_CONTROL_DESCRIPTOR_REQUEST), type, index,
                                 language, buffer, length);
    return urb;
}

URB featureUrb(USHORT function) {
    URB urb{};
    // Selector 1 and index 0 serve both directions; the function code alone decides between
    // request 3 (set) and request 1 (clear).
    UsbBuildFeatureRequest(&urb, function, 1, 0);
    return urb;
}

// Sends one request at a time, compares what reached the library with the expected setup packet,
// then answers as the device and checks what came back to the driver.
TEST_P(BackendTest, ControlRequestsBecomeTheirSetupPacketsAndReturnWhatArrived) {
    CreateBackend();
    const std::vector<ControlCase> cases = {
        {"device descriptor",
         [](PVOID b) { return descriptorUrb(USB_DEVICE_DESCRIPTOR_TYPE, 0, 0, b, 18); },
         {0x80, 6, 0x0100, 0, 18},
         {},
         Bytes(18, 0x12)},
        {"string descriptor",
         [](PVOID b) { return descriptorUrb(USB_STRING_DESCRIPTOR_TYPE, 2, 0x0409, b, 4); },
         {0x80, 6, 0x0302, 0x0409, 4},
         {},
         {4, 3, 0x41, 0}},
        {"vendor OUT with data",
         [](PVOID b) {
             std::memcpy(b, "\xAA\xBB", 2);
             return VendorUrb(URB_FUNCTION_VENDOR_DEVICE, false, 1, 0x0404, 1, b, 2);
         },
         {0x40, 1, 0x0404, 1, 2},
         {0xAA, 0xBB},
         {}},
        {"vendor OUT without data",
         [](PVOID) {
             // Neither buffer nor length: the request must go out with a data stage of 0 bytes
             // instead of being refused for its null buffer.
             return VendorUrb(URB_FUNCTION_VENDOR_DEVICE, false, 1, 0x0909, 0, nullptr, 0);
         },
         {0x40, 1, 0x0909, 0, 0},
         {},
         {}},
        {"vendor IN",
         [](PVOID b) { return VendorUrb(URB_FUNCTION_VENDOR_DEVICE, true, 1, 0x8484, 0, b, 1); },
         {0xC0, 1, 0x8484, 0, 1},
         {},
         {0x02}},
        {"class OUT control lines",
         [](PVOID) {
             return VendorUrb(URB_FUNCTION_CLASS_INTERFACE, false, 0x22, 3, 0, nullptr, 0);
         },
         {0x21, 0x22, 3, 0, 0},
         {},
         {}},
        {"class OUT line coding",
         [](PVOID b) {
             // The length is spelled out because the literal contains zero bytes, where a string
             // copy would stop. The first four bytes are 0x00002580 in little-endian order, a rate
             // of 9600.
             std::memcpy(b, "\x80\x25\x00\x00\x00\x00\x08", 7);
             return VendorUrb(URB_FUNCTION_CLASS_INTERFACE, false, 0x20, 0, 0, b, 7);
         },
         {0x21, 0x20, 0, 0, 7},
         {0x80, 0x25, 0, 0, 0, 0, 8},
         {}},
        {"class IN feature",
         [](PVOID b) { return VendorUrb(URB_FUNCTION_CLASS_INTERFACE, true, 3, 1, 0, b, 2); },
         {0xA1, 3, 1, 0, 2},
         {},
         {0x01, 0x00}},
        {"set feature",
         [](PVOID) { return featureUrb(URB_FUNCTION_SET_FEATURE_TO_DEVICE); },
         {0x00, 3, 1, 0, 0},
         {},
         {}},
        {"clear feature",
         [](PVOID) { return featureUrb(URB_FUNCTION_CLEAR_FEATURE_TO_DEVICE); },
         {0x00, 1, 1, 0, 0},
         {},
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        UCHAR buffer[32] = {};
        URB urb = c.build(buffer);
        UrbCall call(Pdo(), &urb);
        // The driver sees a pending request in every case; the result comes later through
        // completion.
        EXPECT_EQ(call.Returned(), STATUS_PENDING);
        ASSERT_TRUE(usb.WaitForInFlight(1));
        // With one request in flight at a time, the last submission is the one this case made.
        const Submission submitted = usb.Submissions().back();
        EXPECT_EQ(submitted.type, TransferType::Control);
        EXPECT_EQ(submitted.setup, c.setup);
        // Only an OUT request has data to compare at submission; for IN the buffer is just room
        // for the reply.
        if (!(c.setup.requestType & 0x80)) {
            EXPECT_EQ(submitted.data, c.sent);
        }
        // An OUT case has an empty reply, so the library reports 0 bytes for it. That is why the
        // returned length is checked for IN requests alone.
        ASSERT_TRUE(usb.Complete(usb.InFlight().front(), TransferStatus::Completed, c.reply));
        ASSERT_TRUE(call.Wait());
        EXPECT_EQ(call.Status(), STATUS_SUCCESS);
        EXPECT_EQ(urb.UrbHeader.Status, USBD_STATUS_SUCCESS);
        EXPECT_TRUE(call.CompletedAtDispatchElsewhere());
        if (c.setup.requestType & 0x80) {
            // Descriptor requests are read through this view as well, which works because both
            // members of the union keep the length in the same place.
            EXPECT_EQ(urb.UrbControlVendorClassRequest.TransferBufferLength, c.reply.size());
            EXPECT_EQ(Bytes(buffer, buffer + c.reply.size()), c.reply);
        }
    }
}

// The pipes come in the order of the endpoints in the descriptor: 0 is status, 1 is write, 2 is
// read. The endpoint's type, not the request, has to decide between bulk and interrupt.
TEST_P(BackendTest, PipeTransfersGoToTheirPipesEndpointAsBulkOrInterrupt) {
    CreateBackend();
    const std::vector<USBD_PIPE_HANDLE> pipes = Configure();
    ASSERT_EQ(pipes.size(), 3u);
    struct Case {
        const char* name;
        int pipe;
        ULONG flags;
        TransferType type;
        UCHAR endpoint;
        ULONG length;
    };
    const std::vector<Case> cases = {
        {"status", 0, USBD_TRANSFER_DIRECTION_IN, TransferType::Interrupt, statusEndpoint, 10},
        {"write", 1, USBD_TRANSFER_DIRECTION_OUT, TransferType::Bulk, writeEndpoint, 5},
        {"read", 2, USBD_TRANSFER_DIRECTION_IN | USBD_SHORT_TRANSFER_OK, TransferType::Bulk,
         readEndpoint, 256},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The filling shows two things: that a write hands over these bytes, and, compared again
        // at the end, that its buffer was left alone.
        Bytes buffer(c.length, 0x33);
        URB urb = TransferUrb(pipes[c.pipe], buffer.data(), c.length, c.flags);
        UrbCall call(Pdo(), &urb);
        ASSERT_TRUE(usb.WaitForInFlight(1));
        const Submission submitted = usb.Submissions().back();
        EXPECT_EQ(submitted.type, c.type);
        EXPECT_EQ(submitted.endpoint, c.endpoint);
        EXPECT_EQ(submitted.data.size(), c.length);
        const bool in = c.flags & USBD_TRANSFER_DIRECTION_IN;
        if (!in) {
            EXPECT_EQ(submitted.data, buffer);
        }
        const Bytes reply = in ? Bytes(c.length, 0x44) : Bytes{};
        // The count is passed explicitly, because a write receives no bytes and would otherwise be
        // reported as having moved 0.
        usb.Complete(usb.InFlight().front(), TransferStatus::Completed, reply, int(c.length));
        ASSERT_TRUE(call.Wait());
        EXPECT_EQ(call.Status(), STATUS_SUCCESS);
        EXPECT_EQ(urb.UrbBulkOrInterruptTransfer.TransferBufferLength, c.length);
        EXPECT_EQ(buffer, in ? reply : Bytes(c.length, 0x33));
    }
}

// Each row gives what the library reports and what the driver must see. The request asks for 8
// bytes, so a reported count of 100 becomes 8, an overflow of 12 becomes 8 and -5 becomes 0.
TEST_P(BackendTest, TransferEndingsMapToStatusUsbStatusAndABoundedLength) {
    struct Case {
        const char* name;
        TransferStatus status;
        Bytes received;
        int reported;
        NTSTATUS expectedStatus;
        USBD_STATUS expectedUsbd;
        ULONG expectedLength;
    };
    const std::vector<Case> cases = {
        {"full", TransferStatus::Completed, Bytes(8, 0x61), 8, STATUS_SUCCESS, USBD_STATUS_SUCCESS,
         8},
        {"short packet",
         TransferStatus::Completed,
         {0x61, 0x62, 0x63},
         3,
         STATUS_SUCCESS,
         USBD_STATUS_SUCCESS,
         3},
        {"count beyond the buffer", TransferStatus::Completed, Bytes(8, 0x61), 100, STATUS_SUCCESS,
         USBD_STATUS_SUCCESS, 8},
        {"negative count",
         TransferStatus::Completed,
         {},
         -5,
         STATUS_SUCCESS,
         USBD_STATUS_SUCCESS,
         0},
        {"stall", TransferStatus::Stall, {}, 0, STATUS_UNSUCCESSFUL, USBD_STATUS_STALL_PID, 0},
        {"overflow", TransferStatus::Overflow, Bytes(8, 0x61), 12, STATUS_UNSUCCESSFUL,
         USBD_STATUS_DATA_OVERRUN, 8},
        {"timeout with part of the data",
         TransferStatus::TimedOut,
         {0x61, 0x62},
         2,
         STATUS_IO_TIMEOUT,
         USBD_STATUS_TIMEOUT,
         2},
        {"cancelled", TransferStatus::Cancelled, {}, 0, STATUS_CANCELLED, USBD_STATUS_CANCELED, 0},
        {"error",
         TransferStatus::Error,
         {},
         0,
         STATUS_UNSUCCESSFUL,
         USBD_STATUS_DEV_NOT_RESPONDING,
         0},
        {"no device",
         TransferStatus::NoDevice,
         {},
         0,
         STATUS_DEVICE_NOT_CONNECTED,
         USBD_STATUS_DEVICE_GONE,
         0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Every row gets a fresh backend and counter, because the row that loses the device leaves
        // its backend unplugged.
        unplugs = 0;
        CreateBackend();
        const std::vector<USBD_PIPE_HANDLE> pipes = Configure();
        // Four bytes larger than the 8 the request names: the surplus must keep its 0xEE, which
        // shows that nothing is written past the request's length.
        UCHAR buffer[12];
        std::memset(buffer, 0xEE, sizeof buffer);
        URB urb =
            TransferUrb(pipes[2], buffer, 8, USBD_TRANSFER_DIRECTION_IN | USBD_SHORT_TRANSFER_OK);
        {
            UrbCall call(Pdo(), &urb);
            ASSERT_TRUE(usb.WaitForInFlight(1));
            usb.Complete(usb.InFlight().front(), c.status, c.received, c.reported);
            ASSERT_TRUE(call.Wait());
            EXPECT_EQ(call.Status(), c.expectedStatus);
        }
        EXPECT_EQ(urb.UrbHeader.Status, c.expectedUsbd);
        EXPECT_EQ(urb.UrbBulkOrInterruptTransfer.TransferBufferLength, c.expectedLength);
        // Bytes within the returned length must be those received, and the rest untouched. For the
        // three-byte packet, bytes 0 to 2 change and bytes 3 to 11 stay 0xEE.
        for (ULONG i = 0; i < sizeof buffer; ++i)
            EXPECT_EQ(buffer[i], i < c.expectedLength ? c.received[i] : 0xEE) << i;
        // No departure is reported here, so the transfer's own status has to be enough for the
        // backend to tell the host.
        EXPECT_EQ(unplugs, c.status == TransferStatus::NoDevice ? 1 : 0);
        // Shut down inside the loop, so that the next row does not start with two backends on the
        // same recorder.
        backend.reset();
    }
}

// Each row breaks a single thing in an otherwise usable request, so the expected status points at
// that one check.
TEST_P(BackendTest, RequestsTheBusCannotCarryAreRefusedWithoutReachingTheDevice) {
    CreateBackend();
    const std::vector<USBD_PIPE_HANDLE> pipes = Configure();
    UCHAR buffer[8] = {};
    struct Case {
        const char* name;
        URB urb;
        NTSTATUS status;
        USBD_STATUS usbd;
    };
    URB abortPipe{};
    // The header is filled by hand as size, function, status, device handle and flags. The pipe
    // handle is a valid one, which leaves the function code as the only ground for refusal.
    abortPipe.UrbPipeRequest.Hdr = {sizeof(_URB_PIPE_REQUEST), 0x0002, 0, nullptr, 0};
    abortPipe.UrbPipeRequest.PipeHandle = pipes[2];
    // The oversized control request asks for 0x10000 = 65536 bytes, one more than the 16-bit
    // length field can hold; cut to 16 bits it would turn into a request for 0 bytes.
    const std::vector<Case> cases = {
        {"unknown pipe handle",
         TransferUrb(reinterpret_cast<PVOID>(0x1), buffer, 8, USBD_TRANSFER_DIRECTION_IN),
         STATUS_INVALID_PARAMETER, USBD_STATUS_INVALID_PIPE_HANDLE},
        {"OUT on the read pipe", TransferUrb(pipes[2], buffer, 8, USBD_TRANSFER_DIRECTION_OUT),
         STATUS_INVALID_PARAMETER, USBD_STATUS_INVALID_PARAMETER},
        {"length without a buffer", TransferUrb(pipes[1], nullptr, 8, 0), STATUS_INVALID_PARAMETER,
         USBD_STATUS_INVALID_PARAMETER},
        {"control data stage over 16 bits",
         VendorUrb(URB_FUNCTION_VENDOR_DEVICE, true, 1, 0, 0, buffer, 0x10000),
         STATUS_INVALID_PARAMETER, USBD_STATUS_INVALID_PARAMETER},
        {"control length without a buffer",
         VendorUrb(URB_FUNCTION_CLASS_INTERFACE, false, 0x20, 0, 0, nullptr, 7),
         STATUS_INVALID_PARAMETER, USBD_STATUS_INVALID_PARAMETER},
        {"function the bus does not offer", abortPipe, STATUS_INVALID_PARAMETER,
         USBD_STATUS_INVALID_URB_FUNCTION},
    };
    const SIZE_T submittedBefore = usb.Submissions().size();
    // Taken by value, since the bus writes its status into the URB and the table is const.
    for (auto c : cases) {
        SCOPED_TRACE(c.name);
        UrbCall call(Pdo(), &c.urb);
        // A refusal takes the same path as a result: pending first, then completed, so the driver
        // needs no second way of handling errors.
        EXPECT_EQ(call.Returned(), STATUS_PENDING);
        ASSERT_TRUE(call.Wait());
        EXPECT_EQ(call.Status(), c.status);
        EXPECT_EQ(c.urb.UrbHeader.Status, c.usbd);
        EXPECT_TRUE(call.CompletedAtDispatchElsewhere());
    }
    // The requests were stopped before submission, not sent and then failed.
    EXPECT_EQ(usb.Submissions().size(), submittedBefore);

    // A control code the bus does not serve, sent without a URB: there is no URB status to fill
    // in, just the status of the request.
    UrbCall other(Pdo(), nullptr, 0x220013);
    ASSERT_TRUE(other.Wait());
    EXPECT_EQ(other.Status(), STATUS_INVALID_DEVICE_REQUEST);

    // Stays last with the device requests because the scripted failure lasts: no transfer can be
    // allocated after it. The backend gets a null transfer and must fail the request itself.
    usb.FailCall("alloc", UsbError::NoMem);
    URB read = TransferUrb(pipes[2], buffer, 8, USBD_TRANSFER_DIRECTION_IN);
    UrbCall noMemory(Pdo(), &read);
    ASSERT_TRUE(noMemory.Wait());
    EXPECT_EQ(noMemory.Status(), STATUS_INSUFFICIENT_RESOURCES);
}

// Creating the backend already claims the active interface, so selecting the same configuration
// has to fill in the pipes without claiming again.
TEST_P(BackendTest, SelectionFillsThePipesAndClaimsOnlyWhatIsNotClaimedYet) {
    CreateBackend();
    // The whole of what creation asks of the device, in order. Other tests skip these three
    // entries when they compare the calls of a selection.
    EXPECT_EQ(usb.Calls(), (std::vector<std::string>{"open", "active-interfaces", "claim 0"}));
    std::vector<UCHAR> configuration = SingleInterfaceConfiguration();
    SelectUrb select(configuration);
    UrbCall call(Pdo(), select.urb);
    ASSERT_TRUE(call.Wait());
    EXPECT_EQ(call.Status(), STATUS_SUCCESS);
    EXPECT_TRUE(call.CompletedAtDispatchElsewhere());
    // Configuration 1 is active already: setting it again would reset the cable.
    EXPECT_EQ(usb.Calls().back(), "get-configuration");

    const USBD_INTERFACE_INFORMATION& information = select.Interface(0);
    EXPECT_EQ(information.Class, 0xFF);
    ASSERT_EQ(information.NumberOfPipes, 3u);
    // The expected values stand in descriptor order, the order in which the driver looks for its
    // pipes.
    const UCHAR endpoints[] = {statusEndpoint, writeEndpoint, readEndpoint};
    const USBD_PIPE_TYPE types[] = {UsbdPipeTypeInterrupt, UsbdPipeTypeBulk, UsbdPipeTypeBulk};
    const USHORT packets[] = {10, 64, 64};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(information.Pipes[i].EndpointAddress, endpoints[i]);
        EXPECT_EQ(information.Pipes[i].PipeType, types[i]);
        EXPECT_EQ(information.Pipes[i].MaximumPacketSize, packets[i]);
        EXPECT_NE(information.Pipes[i].PipeHandle, nullptr);
        // Compares each handle with those before it, so all three pairs are checked: two pipes
        // with one handle could not be told apart later.
        for (int j = 0; j < i; ++j)
            EXPECT_NE(information.Pipes[i].PipeHandle, information.Pipes[j].PipeHandle);
    }
    EXPECT_NE(select.urb->UrbSelectConfiguration.ConfigurationHandle, nullptr);
}

TEST_P(BackendTest, AnotherConfigurationIsSetWithItsInterfacesClaimedAnew) {
    CreateBackend();
    // Interface 0 appears twice, as alternate 0 and alternate 1, each with its own endpoint, so
    // the choice of alternate shows in the result.
    std::vector<UCHAR> configuration = ConfigurationBuilder(2)
                                           .Interface(0, 1)
                                           .Endpoint(statusEndpoint, 3, 10)
                                           .Interface(0, 1, 1)
                                           .Endpoint(0x84, 3, 16)
                                           .Build();
    // Asks for interface 0 in its alternate 1.
    SelectUrb select(configuration, {{0, 1}});
    UrbCall call(Pdo(), select.urb);
    ASSERT_TRUE(call.Wait());
    EXPECT_EQ(call.Status(), STATUS_SUCCESS);
    const std::vector<std::string> calls = usb.Calls();
    // Leaves out the three calls of creation. The old claim goes before the configuration changes,
    // and the alternate can be set only once the interface is claimed again.
    EXPECT_EQ(std::vector<std::string>(calls.begin() + 3, calls.end()),
              (std::vector<std::string>{"get-configuration", "release 0", "set-configuration 2",
                                        "claim 0", "alt 0 1"}));
    // This endpoint exists in alternate 1 alone; 0x84 here means the pipes were not taken from
    // alternate 0.
    EXPECT_EQ(select.Interface(0).Pipes[0].EndpointAddress, 0x84);
}

TEST_P(BackendTest, EndpointsAreFoundPastClassDescriptorsInTheTwoInterfaceLayout) {
    // Set before the backend is created, because it asks for the active interfaces then and claims
    // them.
    usb.interfaces = {0, 1};
    CreateBackend();
    // The two raw descriptors start with their lengths, 5 and 4. The search has to step over them
    // by that byte to reach the endpoint behind them.
    std::vector<UCHAR> configuration = ConfigurationBuilder()
                                           .Interface(0, 1)
                                           .Raw({5, 0x24, 0x00, 0x10, 0x01})
                                           .Raw({4, 0x24, 0x02, 0x06})
                                           .Endpoint(statusEndpoint, 3, 10)
                                           .Interface(1, 2)
                                           .Endpoint(writeEndpoint, 2, 64)
                                           .Endpoint(readEndpoint, 2, 64)
                                           .Build();
    SelectUrb select(configuration, {{0, 0}, {1, 0}});
    UrbCall call(Pdo(), select.urb);
    ASSERT_TRUE(call.Wait());
    EXPECT_EQ(call.Status(), STATUS_SUCCESS);
    // Pipes are counted for each interface on its own: one for interface 0 and two for interface
    // 1, although the descriptor lists all the endpoints in one run.
    ASSERT_EQ(select.Interface(0).NumberOfPipes, 1u);
    EXPECT_EQ(select.Interface(0).Pipes[0].EndpointAddress, statusEndpoint);
    ASSERT_EQ(select.Interface(1).NumberOfPipes, 2u);
    EXPECT_EQ(select.Interface(1).Pipes[0].EndpointAddress, writeEndpoint);
    EXPECT_EQ(select.Interface(1).Pipes[1].EndpointAddress, readEndpoint);
}

TEST_P(BackendTest, MalformedSelectionsAndFailedClaimsFailTheSelection) {
    // One backend serves all the cases, so a refused selection must also leave it able to judge
    // the next one.
    CreateBackend();
    std::vector<UCHAR> configuration = SingleInterfaceConfiguration();
    {
        SelectUrb select(configuration);
        select.Interface(0).InterfaceNumber = 5;  // not in the descriptor
        UrbCall call(Pdo(), select.urb);
        ASSERT_TRUE(call.Wait());
        EXPECT_EQ(call.Status(), STATUS_INVALID_PARAMETER);
    }
    {
        SelectUrb select(configuration);
        // Room for one pipe where the interface has three.
        select.Interface(0).Length = USHORT(sizeof(USBD_INTERFACE_INFORMATION));
        UrbCall call(Pdo(), select.urb);
        ASSERT_TRUE(call.Wait());
        EXPECT_EQ(call.Status(), STATUS_INVALID_PARAMETER);
    }
    {
        SelectUrb select(configuration);
        select.Interface(0).Length = 0x7FFF;  // past the end of the request
        UrbCall call(Pdo(), select.urb);
        ASSERT_TRUE(call.Wait());
        EXPECT_EQ(call.Status(), STATUS_INVALID_PARAMETER);
    }
    // Another configuration is needed to reach the claim: interface 0 is claimed since creation,
    // and selecting configuration 1 again would keep it.
    std::vector<UCHAR> other = SingleInterfaceConfiguration(2);
    usb.FailCall("claim 0", UsbError::Busy);
    SelectUrb select(other);
    UrbCall call(Pdo(), select.urb);
    ASSERT_TRUE(call.Wait());
    EXPECT_EQ(call.Status(), STATUS_UNSUCCESSFUL);
    // The text for the user has to name the interface and the reason, and below that the option
    // that helps when a kernel driver holds it.
    EXPECT_NE(backend->LastFailure().find("claiming interface 0 failed: resource busy"),
              std::string::npos);
    EXPECT_NE(backend->LastFailure().find("--detach-kernel-driver"), std::string::npos);
}

TEST_P(BackendTest, HandlesOfAnEarlierSelectionOrOfNoneAreRefused) {
    CreateBackend();
    const std::vector<USBD_PIPE_HANDLE> first = Configure();
    // Selecting the same configuration again must still give out new handles, so that a request
    // kept from before cannot land on the new pipes.
    const std::vector<USBD_PIPE_HANDLE> second = Configure();
    UCHAR buffer[8];
    for (int i = 0; i < 3; ++i) EXPECT_NE(first[i], second[i]);

    URB stale = TransferUrb(first[2], buffer, 8, USBD_TRANSFER_DIRECTION_IN);
    UrbCall refused(Pdo(), &stale);
    ASSERT_TRUE(refused.Wait());
    EXPECT_EQ(refused.Status(), STATUS_INVALID_PARAMETER);
    EXPECT_EQ(stale.UrbHeader.Status, USBD_STATUS_INVALID_PIPE_HANDLE);
    // The stale handle was caught before any transfer was submitted.
    EXPECT_TRUE(usb.Submissions().empty());

    URB fresh = TransferUrb(second[2], buffer, 8, USBD_TRANSFER_DIRECTION_IN);
    {
        UrbCall accepted(Pdo(), &fresh);
        ASSERT_TRUE(usb.WaitForInFlight(1));
        // The counterpart of the refusal: a request that differs only in using the current handle
        // reaches the library.
        usb.Complete(usb.InFlight().front(), TransferStatus::Completed, {1});
    }

    URB unconfigure{};
    // A null configuration descriptor asks for the device to be unconfigured, which closes the
    // pipes.
    UsbBuildSelectConfigurationRequest(&unconfigure, sizeof(_URB_SELECT_CONFIGURATION), nullptr);
    {
        UrbCall call(Pdo(), &unconfigure);
        ASSERT_TRUE(call.Wait());
        EXPECT_EQ(call.Status(), STATUS_SUCCESS);
    }
    // Submissions are kept out of Calls(), so the last entry is still the one the second selection
    // left behind.
    EXPECT_EQ(usb.Calls().back(), "get-configuration");  // nothing on the wire
    // The handle worked a moment ago; after unconfiguring it has to be refused like a stale one.
    URB afterwards = TransferUrb(second[2], buffer, 8, USBD_TRANSFER_DIRECTION_IN);
    UrbCall closed(Pdo(), &afterwards);
    ASSERT_TRUE(closed.Wait());
    EXPECT_EQ(closed.Status(), STATUS_INVALID_PARAMETER);
}

// The same configuration again keeps the interface claimed; another one releases it first, which
// flushes its endpoints while the cancels may still be pending.
TEST_P(BackendTest, ASelectionCancelsTheTransfersOfTheOldPipes) {
    CreateBackend();
    std::vector<USBD_PIPE_HANDLE> pipes = Configure();
    // Starts in configuration 1, so the first round selects the same one again and the second
    // moves to another.
    for (UCHAR next : {1, 2}) {
        SCOPED_TRACE("selecting configuration " + std::to_string(next));
        UCHAR buffer[10] = {};
        URB status = TransferUrb(pipes[0], buffer, 10, USBD_TRANSFER_DIRECTION_IN);
        UrbCall pending(Pdo(), &status);
        ASSERT_TRUE(usb.WaitForInFlight(1));
        // Looked up while the transfer is in flight, since the index is what finds its ending
        // afterwards.
        const std::size_t submission = SubmissionTo(statusEndpoint);
        // Keeps the new handles: the next round needs a pipe of the current selection.
        pipes = Configure(next);
        ASSERT_TRUE(pending.Wait());
        const std::optional<Ending> ending = EndingOf(submission);
        ASSERT_TRUE(ending);
        // True in the second round too, because the cancels are asked for before the interface is
        // released. A transfer the flush met unmarked would end with an error instead.
        EXPECT_TRUE(ending->endedByCancel);
        ExpectEndedWithWhatTheTransferBrought(pending, status, buffer, *ending);
    }
    const std::vector<std::string> calls = usb.Calls();
    // Shows that the second round did go through a release, without which the flush would not have
    // been tested.
    EXPECT_NE(std::find(calls.begin(), calls.end(), "release 0"), calls.end());
}

TEST_P(BackendTest, PipeResetClearsTheHaltOfItsEndpointAndPortResetResetsTheCable) {
    CreateBackend();
    const std::vector<USBD_PIPE_HANDLE> pipes = Configure();
    URB reset{};
    // Filled by hand in the order of the header: size, function, status, device handle, flags. One
    // URB serves both pipe cases, and just the handle changes.
    reset.UrbPipeRequest.Hdr = {sizeof(_URB_PIPE_REQUEST), URB_FUNCTION_RESET_PIPE, 0, nullptr, 0};
    reset.UrbPipeRequest.PipeHandle = pipes[2];
    {
        UrbCall call(Pdo(), &reset);
        ASSERT_TRUE(call.Wait());
        EXPECT_EQ(call.Status(), STATUS_SUCCESS);
        // The recorded name has the endpoint in decimal, so 0x83 reads "clear-halt 131".
        EXPECT_EQ(usb.Calls().back(), "clear-halt " + std::to_string(readEndpoint));
    }
    // A value that was never given out as a handle. It must be refused by looking it up, not by
    // following it as a pointer.
    reset.UrbPipeRequest.PipeHandle = reinterpret_cast<PVOID>(0x7);
    {
        UrbCall call(Pdo(), &reset);
        ASSERT_TRUE(call.Wait());
        EXPECT_EQ(call.Status(), STATUS_INVALID_PARAMETER);
        EXPECT_EQ(reset.UrbHeader.Status, USBD_STATUS_INVALID_PIPE_HANDLE);
    }
    {
        // A port reset is a control code of its own and carries no URB.
        UrbCall call(Pdo(), nullptr, IOCTL_INTERNAL_USB_RESET_PORT);
        ASSERT_TRUE(call.Wait());
        EXPECT_EQ(call.Status(), STATUS_SUCCESS);
        EXPECT_EQ(usb.Calls().back(), "reset");
        EXPECT_TRUE(call.CompletedAtDispatchElsewhere());
    }
    // A cable that comes back from the reset as another device is gone for the driver.
    usb.FailCall("reset", UsbError::NotFound);
    UrbCall call(Pdo(), nullptr, IOCTL_INTERNAL_USB_RESET_PORT);
    ASSERT_TRUE(call.Wait());
    EXPECT_EQ(call.Status(), STATUS_DEVICE_NOT_CONNECTED);
    // The failed reset is the only sign that the device left, and the host has to be told once.
    EXPECT_EQ(unplugs, 1);
}

// Whether the library ends a cancelled transfer at once or only later, and whatever had moved by
// then, the request ends once, with what its transfer brought.
TEST_P(BackendTest, CancellingAPendingTransferCancelsItInTheLibrary) {
    CreateBackend();
    const std::vector<USBD_PIPE_HANDLE> pipes = Configure();
    // The endpoint is used to look up the submission; the control requests go by endpoint 0.
    struct Case {
        const char* name;
        std::function<URB(PVOID buffer)> build;
        UCHAR endpoint;
    };
    // The odd number of cases matters. With five, a case that meets ending number i in the first
    // round meets number i + 5 in the second, so the alternating mode gives it the other ending.
    // With an even number it would get the same one twice.
    const std::vector<Case> cases = {
        {"bulk read",
         [&](PVOID b) {
             return TransferUrb(pipes[2], b, 256,
                                USBD_TRANSFER_DIRECTION_IN | USBD_SHORT_TRANSFER_OK);
         },
         readEndpoint},
        {"interrupt status",
         [&](PVOID b) { return TransferUrb(pipes[0], b, 10, USBD_TRANSFER_DIRECTION_IN); },
         statusEndpoint},
        {"bulk write",
         [&](PVOID b) { return TransferUrb(pipes[1], b, 64, USBD_TRANSFER_DIRECTION_OUT); },
         writeEndpoint},
        {"vendor IN",
         [](PVOID b) { return VendorUrb(URB_FUNCTION_VENDOR_DEVICE, true, 1, 0x8484, 0, b, 8); },
         0},
        {"class OUT",
         [](PVOID b) { return VendorUrb(URB_FUNCTION_CLASS_INTERFACE, false, 0x20, 0, 0, b, 7); },
         0},
    };
    std::set<TransferStatus> endings;
    // Twice round, so that endings taking turns meet every case both ways.
    for (int round = 0; round < 2; ++round) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + ", round " + std::to_string(round));
            // As large as the longest request, the read of 256 bytes. Cancelled half way it brings
            // 128 bytes, and completed late 192.
            UCHAR buffer[256] = {};
            URB urb = c.build(buffer);
            UrbCall call(Pdo(), &urb);
            ASSERT_TRUE(usb.WaitForInFlight(1));
            const std::size_t submission = SubmissionTo(c.endpoint);
            // Until the library reports the transfer, the request stays with the bus.
            usb.PauseEvents();
            // True means that a cancel routine was found and called, so the bus had made the
            // request cancellable while its transfer was in flight.
            EXPECT_TRUE(IoCancelIrp(call.Irp()));
            // The library is asked within IoCancelIrp itself: nothing is waited for between the
            // two lines.
            EXPECT_EQ(usb.Calls().back(), "cancel");
            // Holds even in the mode that ends the transfer at once, because its callback waits in
            // the paused queue.
            EXPECT_FALSE(call.Done());
            usb.ResumeEvents();
            ASSERT_TRUE(call.Wait());
            // Both the cancel and the transfer's callback could complete the request; one of them
            // has to leave it alone.
            EXPECT_EQ(call.Completions(), 1);
            const std::optional<Ending> ending = EndingOf(submission);
            ASSERT_TRUE(ending);
            EXPECT_TRUE(ending->endedByCancel);
            ExpectEndedWithWhatTheTransferBrought(call, urb, buffer, *ending);
            // Gathers the kinds of ending seen, to be compared with what the mode should produce.
            endings.insert(ending->status);
        }
    }
    // The mode under test really was the one that ended the transfers.
    const std::map<CancelMode, std::set<TransferStatus>> expected = {
        {CancelMode::Immediate, {TransferStatus::Cancelled}},
        {CancelMode::MarkThenCompleted, {TransferStatus::Completed}},
        {CancelMode::MarkThenCancelledPart, {TransferStatus::Cancelled}},
        {CancelMode::MarkThenAlternating, {TransferStatus::Completed, TransferStatus::Cancelled}},
    };
    EXPECT_EQ(endings, expected.at(GetParam()));
}

// The opposite order to an ordinary cancel: the transfer has ended with data, but its callback has
// not run when the driver cancels.
TEST_P(BackendTest, ACancelThatMeetsAnEndedTransferKeepsItsData) {
    CreateBackend();
    const std::vector<USBD_PIPE_HANDLE> pipes = Configure();
    UCHAR buffer[4] = {};
    URB read = TransferUrb(pipes[2], buffer, 4, USBD_TRANSFER_DIRECTION_IN);
    UrbCall call(Pdo(), &read);
    ASSERT_TRUE(usb.WaitForInFlight(1));
    // Opens the gap between the end of the transfer and its report, which would otherwise be too
    // short to hit reliably.
    usb.PauseEvents();
    usb.Complete(usb.InFlight().front(), TransferStatus::Completed, {1, 2, 3});
    EXPECT_TRUE(IoCancelIrp(call.Irp()));  // the library no longer has it
    EXPECT_FALSE(call.Done());
    usb.ResumeEvents();
    ASSERT_TRUE(call.Wait());
    // The cancel got NotFound and must not turn the result into a cancellation, which would lose
    // the three bytes that arrived.
    EXPECT_EQ(call.Status(), STATUS_SUCCESS);
    EXPECT_EQ(read.UrbBulkOrInterruptTransfer.TransferBufferLength, 3u);
    EXPECT_EQ(Bytes(buffer, buffer + 3), (Bytes{1, 2, 3}));
    EXPECT_EQ(call.Completions(), 1);
}

// Pending transfers of every kind end as not connected, the host hears of it once, and later
// requests never reach the library.
class UnplugTest : public BackendTest {
  protected:
    void CheckUnplug(
        RecordingUsb::DepartureOrder order = RecordingUsb::DepartureOrder::TransfersFirst);
};

// Puts a status read, a data read and a control request in flight, lets the device leave, and then
// tries one more request. Tests set up hot-plug support beforehand, because the backend is created
// in here.
void UnplugTest::CheckUnplug(RecordingUsb::DepartureOrder order) {
    CreateBackend();
    const PDEVICE_OBJECT pdo = backend->Pdo();
    std::vector<UCHAR> configuration = SingleInterfaceConfiguration();
    SelectUrb select(configuration);
    {
        UrbCall call(pdo, select.urb);
        ASSERT_TRUE(call.Wait());
    }
    // Points into the selection's own memory, so `select` has to live as long as the pipes are
    // used.
    const USBD_PIPE_INFORMATION* pipes = select.Interface(0).Pipes;
    UCHAR status[10], data[256], reply[1];
    URB statusUrb = TransferUrb(pipes[0].PipeHandle, status, 10, USBD_TRANSFER_DIRECTION_IN);
    URB readUrb = TransferUrb(pipes[2].PipeHandle, data, 256,
                              USBD_TRANSFER_DIRECTION_IN | USBD_SHORT_TRANSFER_OK);
    URB vendorUrb = VendorUrb(URB_FUNCTION_VENDOR_DEVICE, true, 1, 0x8484, 0, reply, 1);
    {
        UrbCall statusCall(pdo, &statusUrb), readCall(pdo, &readUrb), vendorCall(pdo, &vendorUrb);
        // All three must be in flight first; a request submitted after the departure would test
        // the refusal of later requests instead.
        ASSERT_TRUE(usb.WaitForInFlight(3));
        usb.Depart(order);
        for (UrbCall* call : {&statusCall, &readCall, &vendorCall}) {
            ASSERT_TRUE(call->Wait());
            EXPECT_EQ(call->Status(), STATUS_DEVICE_NOT_CONNECTED);
        }
    }
    EXPECT_EQ(readUrb.UrbHeader.Status, USBD_STATUS_DEVICE_GONE);
    // Up to four signs reach the backend, three failed transfers and the departure itself, yet the
    // host is told once.
    EXPECT_EQ(unplugs, 1);
    EXPECT_TRUE(backend->Unplugged());

    const SIZE_T submitted = usb.Submissions().size();
    URB later = TransferUrb(pipes[1].PipeHandle, data, 4, USBD_TRANSFER_DIRECTION_OUT);
    UrbCall call(pdo, &later);
    ASSERT_TRUE(call.Wait());
    EXPECT_EQ(call.Status(), STATUS_DEVICE_NOT_CONNECTED);
    // The length the driver asked for must not stay in the URB, where it would read as 4 bytes
    // written.
    EXPECT_EQ(later.UrbBulkOrInterruptTransfer.TransferBufferLength, 0u);
    // The request was refused by the backend's own knowledge of the unplug, without asking the
    // library again.
    EXPECT_EQ(usb.Submissions().size(), submitted);
    EXPECT_EQ(unplugs, 1);
}

TEST_P(UnplugTest, ReportedByTheLibraryItFailsPendingAndLaterRequests) { CheckUnplug(); }

// The departure callback may only mark the cable gone: the library ends the transfers itself.
TEST_P(UnplugTest, ReportedBeforeTheTransfersFailItCallsNothingInTheDepartureCallback) {
    CheckUnplug(RecordingUsb::DepartureOrder::DepartureFirst);
    // Cancels are recorded before their outcome is known, so even one the library refused would
    // show here.
    for (const std::string& call : usb.Calls()) EXPECT_NE(call, "cancel");
}

TEST_P(UnplugTest, SeenOnlyInFailedTransfersItFailsPendingAndLaterRequests) {
    // Set before the backend is created, which then cannot watch for departures. No departure
    // event is queued, and the transfers' NoDevice is the only news.
    usb.hotplug = false;
    CheckUnplug();
}

// A departure that comes while a cancel is still only marked ends the transfer itself: the
// request ends once, as not connected, unless the cancel had ended it already.
TEST_P(UnplugTest, ADepartureBeforeTheLateEndingOfACancelEndsTheRequestOnce) {
    CreateBackend();
    const std::vector<USBD_PIPE_HANDLE> pipes = Configure();
    UCHAR data[64] = {};
    URB read = TransferUrb(pipes[2], data, 64, USBD_TRANSFER_DIRECTION_IN);
    UrbCall call(Pdo(), &read);
    ASSERT_TRUE(usb.WaitForInFlight(1));
    const std::size_t submission = SubmissionTo(readEndpoint);
    // Holds the event thread back until both the cancel and the departure have happened, so their
    // order is fixed.
    usb.PauseEvents();
    EXPECT_TRUE(IoCancelIrp(call.Irp()));
    // Ends a marked transfer with NoDevice at once. The event the cancel queued finds it no longer
    // in flight and does nothing.
    usb.Depart();
    usb.ResumeEvents();
    ASSERT_TRUE(call.Wait());
    EXPECT_EQ(call.Completions(), 1);
    const std::optional<Ending> ending = EndingOf(submission);
    ASSERT_TRUE(ending);
    // In the immediate mode the transfer ended with the cancel, before the device left; in the
    // marking modes the departure got there first.
    EXPECT_EQ(ending->status == TransferStatus::NoDevice, GetParam() != CancelMode::Immediate);
    if (ending->status == TransferStatus::NoDevice) {
        EXPECT_EQ(call.Status(), STATUS_DEVICE_NOT_CONNECTED);
        // Nothing counts as moved when the departure ends the transfer, so the half or three
        // quarters a late cancel ending would bring must not appear.
        EXPECT_EQ(read.UrbBulkOrInterruptTransfer.TransferBufferLength, 0u);
    } else {
        ExpectEndedWithWhatTheTransferBrought(call, read, data, *ending);
    }
    // After a cancel that ended the transfer at once, only the departure callback tells.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // The request may be completed before the departure callback has run, so the count is polled
    // for up to five seconds instead of being read once.
    while (unplugs == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(unplugs, 1);
}

TEST_P(BackendTest, ASubmissionTheLibraryRefusesForAMissingDeviceIsAnUnplug) {
    CreateBackend();
    const std::vector<USBD_PIPE_HANDLE> pipes = Configure();
    // Scripted after the configuration was selected. The refused submission gets no callback, so
    // the backend has to complete the request itself.
    usb.FailCall("submit", UsbError::NoDevice);
    UCHAR data[4] = {1, 2, 3, 4};
    URB write = TransferUrb(pipes[1], data, 4, USBD_TRANSFER_DIRECTION_OUT);
    UrbCall call(Pdo(), &write);
    ASSERT_TRUE(call.Wait());
    EXPECT_EQ(call.Status(), STATUS_DEVICE_NOT_CONNECTED);
    // Neither a departure event nor a failed transfer took place: the error of the submission
    // alone has to count as the unplug.
    EXPECT_EQ(unplugs, 1);
}

// The backend is gone only after the library reported every transfer, however late it ends
// the cancelled ones.
TEST_P(BackendTest, ShutdownEndsWhatIsPendingAndGivesTheCableBack) {
    CreateBackend();
    const std::vector<USBD_PIPE_HANDLE> pipes = Configure();
    UCHAR data[256] = {};
    URB read = TransferUrb(pipes[2], data, 256, USBD_TRANSFER_DIRECTION_IN);
    UrbCall call(Pdo(), &read);
    ASSERT_TRUE(usb.WaitForInFlight(1));
    const std::size_t submission = SubmissionTo(readEndpoint);
    // Destroys the backend with the read still pending.
    backend.reset();
    // Asks without waiting: the request must be complete by the time the destructor has returned,
    // as nobody is left to complete it later.
    ASSERT_TRUE(call.Done());
    const std::optional<Ending> ending = EndingOf(submission);
    ASSERT_TRUE(ending);
    EXPECT_TRUE(ending->endedByCancel);
    ExpectEndedWithWhatTheTransferBrought(call, read, data, *ending);
    const std::vector<std::string> calls = usb.Calls();
    // The order matters: the transfer is cancelled before the interface is released, whose flush
    // would end it with an error, and the handle is closed last.
    EXPECT_EQ(std::vector<std::string>(calls.end() - 3, calls.end()),
              (std::vector<std::string>{"cancel", "release 0", "close"}));
    // The transfer was ended by the shutdown, which must not be told to the host as a pulled
    // cable.
    EXPECT_EQ(unplugs, 0);
}

// A port reset gives up the interfaces and the kernel flushes their endpoints; what the library
// did not cancel itself comes back as NoDevice. A control request held across a stop and start
// is still in flight then, and must not read as a pulled cable.
TEST_P(BackendTest, APortResetWithARequestInFlightIsNoUnplug) {
    CreateBackend();
    const std::vector<USBD_PIPE_HANDLE> pipes = Configure();
    UCHAR reply[1] = {}, data[64] = {};
    URB vendor = VendorUrb(URB_FUNCTION_VENDOR_DEVICE, true, 1, 0x8484, 0, reply, 1);
    URB read = TransferUrb(pipes[2], data, 64, USBD_TRANSFER_DIRECTION_IN);
    UrbCall vendorCall(Pdo(), &vendor), readCall(Pdo(), &read);
    // One control request and one bulk read, because a reset also ends control transfers, which
    // releasing an interface leaves alone.
    ASSERT_TRUE(usb.WaitForInFlight(2));
    // The control request is found under endpoint 0.
    const std::size_t vendorSubmission = SubmissionTo(0),
                      readSubmission = SubmissionTo(readEndpoint);
    {
        UrbCall reset(Pdo(), nullptr, IOCTL_INTERNAL_USB_RESET_PORT);
        ASSERT_TRUE(reset.Wait());
        EXPECT_EQ(reset.Status(), STATUS_SUCCESS);
    }
    ASSERT_TRUE(vendorCall.Wait());
    ASSERT_TRUE(readCall.Wait());
    // Both rows have the same type although the arrays differ in size: std::tuple deduces a
    // pointer from each array.
    for (const auto& [call, urb, buffer, submission] :
         {std::tuple{&vendorCall, &vendor, reply, vendorSubmission},
          std::tuple{&readCall, &read, data, readSubmission}}) {
        const std::optional<Ending> ending = EndingOf(submission);
        ASSERT_TRUE(ending);
        // The backend asked for the cancel before it reset the port. Without that the transfer
        // would have come back as NoDevice and looked like an unplug.
        EXPECT_TRUE(ending->cancelAsked);
        ExpectEndedWithWhatTheTransferBrought(*call, *urb, buffer, *ending);
    }
    EXPECT_EQ(unplugs, 0);
    EXPECT_FALSE(backend->Unplugged());
    // Sends the control request once more, to show that the backend still takes work and the
    // device still answers after the reset.
    UrbCall later(Pdo(), &vendor);
    ASSERT_TRUE(usb.WaitForInFlight(1));
    usb.Complete(usb.InFlight().front(), TransferStatus::Completed, {0x5A});
    ASSERT_TRUE(later.Wait());
    EXPECT_EQ(later.Status(), STATUS_SUCCESS);
}

// With --detach-kernel-driver, a released interface would go back to its kernel driver, and the
// kernel refuses a configuration change while a driver holds one.
TEST_P(BackendTest, AConfigurationChangeWorksWhenKernelDriversAreDetached) {
    // A kernel driver holds interface 0 from the start, so the claim made at creation succeeds
    // only because detaching is switched on.
    usb.kernelDrivers = {0};
    CreateBackend(true);
    std::vector<UCHAR> configuration =
        ConfigurationBuilder(2).Interface(0, 1).Endpoint(statusEndpoint, 3, 10).Build();
    SelectUrb select(configuration);
    UrbCall call(Pdo(), select.urb);
    ASSERT_TRUE(call.Wait());
    EXPECT_EQ(call.Status(), STATUS_SUCCESS) << backend->LastFailure();
    const std::vector<std::string> calls = usb.Calls();
    // Starts at the selection's first call and so skips whatever creation did, which here includes
    // switching detaching on.
    const auto from = std::find(calls.begin(), calls.end(), "get-configuration");
    ASSERT_NE(from, calls.end());
    // Detaching goes off before the release, or the kernel driver would take interface 0 back and
    // the change would be refused as busy. It is on again before the claim, for drivers bound in
    // the new configuration.
    EXPECT_EQ(std::vector<std::string>(from, calls.end()),
              (std::vector<std::string>{"get-configuration", "auto-detach off", "release 0",
                                        "set-configuration 2", "auto-detach on", "claim 0"}));
    EXPECT_EQ(usb.configuration, 2);
}

// A library whose event handling keeps failing is told about once and retried at a growing
// pace instead of at full speed.
TEST_P(BackendTest, PersistentEventHandlingErrorsAreToldAndBackedOff) {
    // Scripted before creation, so the event thread fails from its first round.
    usb.FailCall("handle-events", UsbError::Io);
    CreateBackend();
    std::vector<std::chrono::steady_clock::time_point> tries;
    // Gives up after 500 polls of 20 ms, about 10 seconds, so a backend that stopped trying fails
    // the test instead of hanging it.
    for (int poll = 0; poll < 500 && tries.size() < 5; ++poll) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        tries = usb.FailedEventHandling();
    }
    ASSERT_GE(tries.size(), 5u);
    // The least gaps are 10, 20, 40 and 80 ms for i = 1 to 4. Only lower bounds are checked, since
    // a busy machine can stretch a pause but not shorten it.
    for (std::size_t i = 1; i < 5; ++i)
        EXPECT_GE(tries[i] - tries[i - 1], std::chrono::milliseconds(10 << (i - 1))) << i;
    // The backend reports problems from its own threads, so the list is read under its mutex.
    std::lock_guard lock(problemsMutex);
    // After at least five failures there is still a single message.
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_EQ(problems.front(),
              "handling the USB library's events failed: input/output error; retrying");
}

// A device whose packets are larger than the driver's read babbles: the host names the endpoint
// and the sizes instead of a bare failure.
TEST_P(BackendTest, AnOverflowNamesTheEndpointAndTheSizes) {
    CreateBackend();
    const std::vector<USBD_PIPE_HANDLE> pipes = Configure();
    UCHAR data[256];
    URB read = TransferUrb(pipes[2], data, 256, USBD_TRANSFER_DIRECTION_IN);
    UrbCall call(Pdo(), &read);
    ASSERT_TRUE(usb.WaitForInFlight(1));
    // No bytes are handed over, but 512 are reported for a request of 256; both numbers have to
    // appear in the message.
    usb.Complete(usb.InFlight().front(), TransferStatus::Overflow, {}, 512);
    ASSERT_TRUE(call.Wait());
    EXPECT_FALSE(NT_SUCCESS(call.Status()));
    std::lock_guard lock(problemsMutex);
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_EQ(problems.front(),
              "endpoint 0x83 sent more than the 256 bytes the transfer asked for (the library "
              "reported 512); its packets are larger than the driver reads, so it is not the "
              "cable the driver expects");
    // An overflow fails the request but leaves the device connected.
    EXPECT_EQ(unplugs, 0);
}
// Runs each test once for every cancel mode, so a test here has to hold however the library ends a
// cancelled transfer, or ask GetParam() for the mode.
INSTANTIATE_TEST_SUITE_P(EveryCancelMode, BackendTest, ::testing::ValuesIn(everyCancelMode),
                         CancelModeSuffix);
// A derived fixture is a suite of its own for GoogleTest and does not share the instantiation of
// BackendTest.
INSTANTIATE_TEST_SUITE_P(EveryCancelMode, UnplugTest, ::testing::ValuesIn(everyCancelMode),
                         CancelModeSuffix);
}  // namespace
}  // namespace usbhost::testing
