// The bus's part of bulk and interrupt transfers: each waits for the chip to take its bytes
// (OUT) or to give some (IN), and is completed once the chip has done so.
#include <algorithm>
#include <cstring>

#include "driver/sim/UsbBus.h"

namespace sim {
bool UsbBus::hasPendingTransferOn(const Device& device, UCHAR endpoint) const {
    return std::any_of(device.pending.begin(), device.pending.end(),
                       [&](const Pending& p) { return p.endpoint == endpoint; });
}

// Bytes handed to a pipe past the chip (FeedSerialInput, SendStatusPacket, FailNextTransfer)
// come first; the chip's own follow.
bool UsbBus::serve(Device& device, Pending& job, ULONGLONG now) {
    auto& t = job.urb->UrbBulkOrInterruptTransfer;
    ChipUart& uart = device.chip.Uart();
    const auto* handed = inputFor(device, job.endpoint);
    if (handed != nullptr && !handed->empty() && job.progress == 0) return true;
    switch (job.endpoint) {
        case statusEndpoint:
            return uart.HasStatusPacket(now);
        case readEndpoint: {
            const auto answer = uart.AnswerRead(static_cast<UCHAR*>(t.TransferBuffer),
                                                t.TransferBufferLength, job.progress, now);
            job.progress = answer.filled;
            return answer.complete;
        }
        default: {
            const auto* data = static_cast<const UCHAR*>(t.TransferBuffer);
            const ULONG taken =
                ULONG(uart.Accept(data + job.progress, t.TransferBufferLength - job.progress, now));
            device.serialOutput.insert(device.serialOutput.end(), data + job.progress,
                                       data + job.progress + taken);
            job.progress += taken;
            return job.progress == t.TransferBufferLength;
        }
    }
}

NTSTATUS UsbBus::finishTransfer(Device& device, PURB urb, Pending& job) {
    auto& t = urb->UrbBulkOrInterruptTransfer;
    if (job.endpoint == writeEndpoint) return STATUS_SUCCESS;  // the chip took every byte
    auto* handed = inputFor(device, job.endpoint);
    if (handed != nullptr && !handed->empty() && job.progress == 0) {
        const NTSTATUS status = deliver(urb, job.logged, handed->front());
        if (handed->front().data.empty()) handed->pop_front();
        return status;
    }
    auto* buffer = static_cast<UCHAR*>(t.TransferBuffer);
    if (job.endpoint == statusEndpoint) {
        const auto packet = device.chip.Uart().TakeStatusPacket(KeQueryInterruptTime());
        const ULONG count =
            std::min<ULONG>(t.TransferBufferLength, packet ? ULONG(packet->size()) : 0);
        if (count > 0) std::memcpy(buffer, packet->data(), count);
        job.progress = count;
    }
    t.TransferBufferLength = job.progress;
    job.logged.data.assign(buffer, buffer + job.progress);
    return STATUS_SUCCESS;
}

std::optional<ULONGLONG> UsbBus::chipDue(Device& device, const Pending& job, ULONGLONG now) {
    const auto& t = job.urb->UrbBulkOrInterruptTransfer;
    ChipUart& uart = device.chip.Uart();
    if (job.endpoint == readEndpoint)
        return uart.ReadDue(t.TransferBufferLength, job.progress, now);
    if (job.endpoint == writeEndpoint)
        return uart.RoomDue(t.TransferBufferLength - job.progress, now);
    return std::nullopt;  // status packets follow calls that wake the bus
}
}  // namespace sim
