// A backend on the recording stand-in, requests sent to its physical device object as the
// driver above sends them, and configuration descriptors to select. Every test runs once per way
// the stand-in ends a cancelled transfer (CancelMode), named after it.
#pragma once

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "driver/host/UsbBackend.h"
#include "driver/host/tests/RecordingUsbLink.h"
#include "driver/kernel/Dispatcher.h"
#include "driver/kernel/Irql.h"
#include "driver/kernel/Pool.h"
#include "driver/tests/KernelFixture.h"

namespace usbhost::testing {
// Bit 7 is endpointDirectionIn: 0x81 and 0x83 are IN endpoints 1 and 3, while 0x02 is OUT endpoint
// 2.
constexpr std::uint8_t statusEndpoint = 0x81, writeEndpoint = 0x02, readEndpoint = 0x83;

// One request on its way through the bus: completion is held (STATUS_MORE_PROCESSING_REQUIRED)
// so that the test can look at it and may race IoCancelIrp against it.
class UrbCall {
  public:
    // Building the object sends the request. The URB is only pointed to, so it must outlive this
    // object, whose destructor waits for the completion.
    UrbCall(PDEVICE_OBJECT pdo, PURB urb, ULONG code = IOCTL_INTERNAL_USB_SUBMIT_URB)
        : caller_(std::this_thread::get_id()) {
        // The event has to be ready before IoCallDriver, because the completion may come inside
        // that call. A notification event stays signalled, so Wait, Done and the destructor can
        // each look at it without using it up.
        KeInitializeEvent(&done_, NotificationEvent, FALSE);
        irp_ = IoAllocateIrp(pdo->StackSize, FALSE);
        PIO_STACK_LOCATION next = IoGetNextIrpStackLocation(irp_);
        next->MajorFunction = IRP_MJ_INTERNAL_DEVICE_CONTROL;
        next->Parameters.DeviceIoControl.IoControlCode = code;
        next->Parameters.Others.Argument1 = urb;
        // The three TRUE flags ask for the routine on success, on error and on cancellation, so
        // every way of ending sets the event.
        IoSetCompletionRoutine(irp_, completed, this, TRUE, TRUE, TRUE);
        // completed() may already have run by the time this assignment happens; that is why the
        // returned status and the completion status are kept in separate fields.
        returned_ = IoCallDriver(pdo, irp_);
    }
    // The IRP is freed only once its completion was seen. After a timeout the bus may still be
    // using it, so it is left allocated and the test is failed instead.
    ~UrbCall() {
        if (Wait())
            IoFreeIrp(irp_);
        else
            ADD_FAILURE() << "a request never completed";
    }
    // The IRP's completion context is this object's address, so a copy would never be told of the
    // completion and would free the same IRP again.
    UrbCall(const UrbCall&) = delete;
    UrbCall& operator=(const UrbCall&) = delete;

    // A negative due time is relative and counts units of 100 ns: 5000 ms becomes -50,000,000. A
    // timeout gives another status than STATUS_SUCCESS and so returns false.
    bool Wait(LONGLONG milliseconds = 5000) {
        LARGE_INTEGER limit{-milliseconds * 10000};
        return KeWaitForSingleObject(&done_, Executive, KernelMode, FALSE, &limit) ==
               STATUS_SUCCESS;
    }
    bool Done() { return KeReadStateEvent(&done_) != 0; }
    NTSTATUS Status() const { return status_; }
    NTSTATUS Returned() const { return returned_; }
    // Counted, not just flagged, so that a test can tell a request completed twice from one
    // completed once.
    int Completions() const { return completions_; }
    // Meaningful only after Wait has returned true; before that the level is still PASSIVE_LEVEL
    // and the completing thread is unset.
    bool CompletedAtDispatchElsewhere() const {
        return completionIrql_ == DISPATCH_LEVEL && completer_ != caller_;
    }
    PIRP Irp() const { return irp_; }

  private:
    // Runs on whichever thread completes the request. The results are stored before the event is
    // set, so a thread that saw Wait succeed reads finished values.
    static NTSTATUS completed(PDEVICE_OBJECT, PIRP irp, PVOID context) {
        auto* self = static_cast<UrbCall*>(context);
        self->status_ = irp->IoStatus.Status;
        self->completionIrql_ = KeGetCurrentIrql();
        self->completer_ = std::this_thread::get_id();
        ++self->completions_;
        KeSetEvent(&self->done_, IO_NO_INCREMENT, FALSE);
        // Stops the I/O manager's completion processing, which leaves the IRP in this object's
        // hands until the destructor frees it.
        return STATUS_MORE_PROCESSING_REQUIRED;
    }

    PIRP irp_;
    KEVENT done_;
    NTSTATUS returned_;
    NTSTATUS status_ = STATUS_PENDING;
    std::atomic<int> completions_{0};
    KIRQL completionIrql_ = PASSIVE_LEVEL;
    std::thread::id caller_, completer_;
};

// A configuration descriptor with its interfaces and endpoints.
class ConfigurationBuilder {
  public:
    // Bytes 2 and 3 (total length) stay zero until Build, and byte 4 (number of interfaces) is
    // counted up by Interface.
    explicit ConfigurationBuilder(UCHAR value = 1) : bytes_{9, 2, 0, 0, 0, value, 0, 0x80, 50} {}
    ConfigurationBuilder& Interface(UCHAR number, UCHAR endpoints, UCHAR alternate = 0) {
        // An alternate setting belongs to an interface that is already counted: Interface(0, 2)
        // followed by Interface(0, 2, 1) leaves the count at 1.
        if (alternate == 0) ++bytes_[4];
        // The endpoint count is written as given and not compared with the Endpoint calls that
        // follow, so a test can make the two disagree on purpose.
        bytes_.insert(bytes_.end(), {9, 4, number, alternate, endpoints, 0xFF, 0, 0, 0});
        return *this;
    }
    ConfigurationBuilder& Endpoint(UCHAR address, UCHAR attributes, USHORT maxPacket) {
        // The packet size goes in low byte first: 64 is written as 0x40, 0x00.
        bytes_.insert(bytes_.end(),
                      {7, 5, address, attributes, UCHAR(maxPacket), UCHAR(maxPacket >> 8), 1});
        return *this;
    }
    // Appends the bytes unchecked, for descriptors whose own length or content is wrong.
    ConfigurationBuilder& Raw(std::vector<UCHAR> descriptor) {
        bytes_.insert(bytes_.end(), descriptor.begin(), descriptor.end());
        return *this;
    }
    // Patches the total length into a copy, low byte first, so the builder can be extended and
    // built again. A later change to the bytes needs its own length patch.
    std::vector<UCHAR> Build() const {
        std::vector<UCHAR> bytes = bytes_;
        bytes[2] = UCHAR(bytes.size());
        bytes[3] = UCHAR(bytes.size() >> 8);
        return bytes;
    }

  private:
    std::vector<UCHAR> bytes_;
};

// Attributes 3 make an interrupt endpoint and 2 a bulk one. The result is 9 + 9 + 3 * 7 = 39 bytes
// long, so its length bytes are 39 and 0.
inline std::vector<UCHAR> SingleInterfaceConfiguration(UCHAR value = 1) {
    return ConfigurationBuilder(value)
        .Interface(0, 3)
        .Endpoint(statusEndpoint, 3, 10)
        .Endpoint(writeEndpoint, 2, 64)
        .Endpoint(readEndpoint, 2, 64)
        .Build();
}

// A select-configuration URB for interfaces (number, alternate) of `configuration`.
struct SelectUrb {
    // The URB keeps a pointer into `configuration`, so the vector must outlive this object and
    // must not be resized meanwhile; bytes changed in place are seen through the URB. The three -1
    // arguments below match any class, subclass and protocol.
    SelectUrb(std::vector<UCHAR>& configuration,
              std::vector<std::pair<LONG, LONG>> interfaces = {{0, 0}}) {
        auto* descriptor = reinterpret_cast<PUSB_CONFIGURATION_DESCRIPTOR>(configuration.data());
        std::vector<USBD_INTERFACE_LIST_ENTRY> list;
        for (auto [number, alternate] : interfaces)
            list.push_back({USBD_ParseConfigurationDescriptorEx(descriptor, descriptor, number,
                                                                alternate, -1, -1, -1),
                            nullptr});
        // The list has no count: an entry with a null descriptor marks its end.
        list.push_back({nullptr, nullptr});
        urb = USBD_CreateConfigurationRequestEx(descriptor, list.data());
    }
    ~SelectUrb() { ExFreePool(urb); }
    // Entries differ in size with their number of pipes, so each is found by adding the Length of
    // those before it. The index is not checked and must be below the number of interfaces
    // selected.
    USBD_INTERFACE_INFORMATION& Interface(SIZE_T index) {
        auto* cursor = reinterpret_cast<UCHAR*>(&urb->UrbSelectConfiguration.Interface);
        for (SIZE_T i = 0; i < index; ++i)
            cursor += reinterpret_cast<USBD_INTERFACE_INFORMATION*>(cursor)->Length;
        return *reinterpret_cast<USBD_INTERFACE_INFORMATION*>(cursor);
    }
    PURB urb;
};

inline constexpr CancelMode everyCancelMode[] = {
    CancelMode::Immediate, CancelMode::MarkThenCompleted, CancelMode::MarkThenCancelledPart,
    CancelMode::MarkThenAlternating};

// GoogleTest finds this by argument-dependent lookup and prints the mode's name in its messages in
// place of raw bytes.
inline void PrintTo(CancelMode mode, std::ostream* out) { *out << CancelModeName(mode); }

// The result becomes part of the test's name, so it must hold only characters GoogleTest accepts
// there and differ for each mode.
inline std::string CancelModeSuffix(const ::testing::TestParamInfo<CancelMode>& info) {
    return CancelModeName(info.param);
}

class BackendTest : public KernelTest, public ::testing::WithParamInterface<CancelMode> {
  protected:
    // The device is listed before any backend exists, because CreateBackend opens the first entry
    // of this list.
    void SetUp() override {
        KernelTest::SetUp();
        usb.devices = {{1, 4, defaultCableIds.vendorId, defaultCableIds.productId}};
        usb.SetCancelMode(GetParam());
    }
    // The backend has to be destroyed first: only then can the count of live transfers be expected
    // to be zero and the list of violations be complete.
    void TearDown() override {
        backend.reset();
        EXPECT_EQ(usb.LiveTransfers(), 0) << "transfers not freed";
        EXPECT_EQ(usb.Violations(), std::vector<std::string>{}) << "the library's rules broken";
        KernelTest::TearDown();
    }
    // A failed ASSERT only leaves this function, not the test, and then no backend has been
    // created.
    void CreateBackend(bool detachKernelDrivers = false) {
        CableOpening opening =
            OpenCable(usb, usb.devices.front(), defaultCableIds, detachKernelDrivers);
        ASSERT_TRUE(opening.cable) << opening.problem;
        backend = std::make_unique<UsbBackend>(
            usb, std::move(*opening.cable), [this] { ++unplugs; },
            [this](const std::string& problem) {
                // The callback may come from another thread than the test's, hence the lock here
                // and the atomic counter for unplugs.
                std::lock_guard lock(problemsMutex);
                problems.push_back(problem);
            });
    }
    PDEVICE_OBJECT Pdo() { return backend->Pdo(); }

    // Selects the single-interface configuration; the handles of status, write and read pipe.
    std::vector<USBD_PIPE_HANDLE> Configure(UCHAR value = 1) {
        std::vector<UCHAR> configuration = SingleInterfaceConfiguration(value);
        SelectUrb select(configuration);
        // Declared after `select` and so destroyed before it: the call waits for its completion
        // while the URB still exists.
        UrbCall call(Pdo(), select.urb);
        EXPECT_TRUE(call.Wait());
        EXPECT_EQ(call.Status(), STATUS_SUCCESS);
        // The backend writes the pipe handles into the URB itself, so they are copied out before
        // `select` frees it.
        const auto& information = select.Interface(0);
        std::vector<USBD_PIPE_HANDLE> handles;
        for (ULONG i = 0; i < information.NumberOfPipes; ++i)
            handles.push_back(information.Pipes[i].PipeHandle);
        return handles;
    }

    // The last submission to `endpoint` (0: a control transfer).
    std::size_t SubmissionTo(std::uint8_t endpoint) {
        // Works on a snapshot, searched from the back. `i` stays one above the index looked at, so
        // the unsigned counter can stop at 0 without wrapping.
        const std::vector<Submission> submitted = usb.Submissions();
        for (std::size_t i = submitted.size(); i > 0; --i)
            if (submitted[i - 1].endpoint == endpoint) return i - 1;
        ADD_FAILURE() << "nothing was submitted to endpoint " << int(endpoint);
        // One past the last index, so it names no submission in the snapshot.
        return submitted.size();
    }
    // Takes an index from SubmissionTo. An empty result means that no ending is recorded for that
    // submission so far.
    std::optional<Ending> EndingOf(std::size_t submission) {
        for (const Ending& ending : usb.Endings())
            if (ending.submission == submission) return ending;
        return std::nullopt;
    }

    RecordingUsb usb;
    std::unique_ptr<UsbBackend> backend;
    std::atomic<int> unplugs{0};
    std::mutex problemsMutex;
    std::vector<std::string> problems;  // told by the backend, under problemsMutex
};

// The URB holds the buffer's address and not its bytes, so the buffer must stay valid until the
// request has completed.
inline URB TransferUrb(USBD_PIPE_HANDLE pipe, PVOID buffer, ULONG length, ULONG flags) {
    URB urb{};
    UsbBuildInterruptOrBulkTransferRequest(&urb, sizeof(_URB_BULK_OR_INTERRUPT_TRANSFER), pipe,
                                           buffer, length, flags);
    return urb;
}

// A request whose transfer was cancelled (by the request's own cancellation or by the backend)
// ends with what the transfer brought, as the library reported it: a completed transfer counts,
// and so does bulk or interrupt IN data that arrived before the cancel took effect (the driver
// hands up what a cancelled read brought; it drops whatever a failed request carries). Anything
// else ends as cancelled with the count the library reported.
inline void ExpectEndedWithWhatTheTransferBrought(const UrbCall& call, const URB& urb,
                                                  const UCHAR* buffer, const Ending& ending) {
    SCOPED_TRACE("the library ended submission " + std::to_string(ending.submission) + " as " +
                 ::testing::PrintToString(ending.status) + " with count " +
                 std::to_string(ending.actual));
    // Pipe and control requests keep flags and length in different URB structures, so the function
    // code decides which one is read.
    const bool pipe = urb.UrbHeader.Function == URB_FUNCTION_BULK_OR_INTERRUPT_TRANSFER;
    const ULONG flags = pipe ? urb.UrbBulkOrInterruptTransfer.TransferFlags
                             : urb.UrbControlVendorClassRequest.TransferFlags;
    const ULONG length = pipe ? urb.UrbBulkOrInterruptTransfer.TransferBufferLength
                              : urb.UrbControlVendorClassRequest.TransferBufferLength;
    const bool in = flags & USBD_TRANSFER_DIRECTION_IN;
    // For example, a bulk read cancelled after 3 bytes must end with STATUS_SUCCESS and length 3,
    // while a cancelled write, or a read that brought nothing, must end with STATUS_CANCELLED.
    const bool counts =
        ending.status == TransferStatus::Completed ||
        (ending.status == TransferStatus::Cancelled && pipe && in && !ending.arrived.empty());
    // Only completed and cancelled endings are covered; a stall or a lost device fails here
    // instead of being judged by the wrong rule.
    ASSERT_TRUE(counts || ending.status == TransferStatus::Cancelled);
    EXPECT_EQ(call.Status(), counts ? STATUS_SUCCESS : STATUS_CANCELLED);
    EXPECT_EQ(urb.UrbHeader.Status, counts ? USBD_STATUS_SUCCESS : USBD_STATUS_CANCELED);
    // A negative count from the library must show up as length 0, not as a huge unsigned number.
    EXPECT_EQ(length, ULONG(std::max(ending.actual, 0)));
    if (in) {
        // Stops on a mismatch, since the comparison below reads as many bytes from `buffer` as
        // arrived.
        ASSERT_EQ(length, ending.arrived.size());
        EXPECT_TRUE(std::equal(ending.arrived.begin(), ending.arrived.end(), buffer));
    }
}

inline URB VendorUrb(USHORT function, bool in, UCHAR request, USHORT value, USHORT index,
                     PVOID buffer, ULONG length) {
    // Zeroed first, so that fields the build macro leaves alone have a known value.
    URB urb{};
    UsbBuildVendorRequest(&urb, function, sizeof(_URB_CONTROL_VENDOR_OR_CLASS_REQUEST),
                          in ? USBD_TRANSFER_DIRECTION_IN : USBD_TRANSFER_DIRECTION_OUT, 0, request,
                          value, index, buffer, length);
    return urb;
}
}  // namespace usbhost::testing
