/*
 * Gives out the handles for a selected configuration and later turns a pipe handle back into its
 * endpoint and type. Commit replaces the whole table and fills in the URB; Find then serves the
 * transfers until the next Commit or Clear.
 */
#include "driver/host/PipeTable.h"

namespace usbhost {
namespace {
// Handles are tokens, never addresses: they only have to be distinct and non-null.
constexpr std::uintptr_t tokenStep = 0x10;
}  // namespace

PVOID PipeTable::nextToken() {
    lastToken_ += tokenStep;
    return reinterpret_cast<PVOID>(lastToken_);
}

// Expects a selection that ReadSelection accepted for this same URB: the offsets and the room for
// the pipes are not checked again. In a first selection with one interface and two pipes, the
// interface gets 0x10, the pipes 0x20 and 0x30, and the configuration 0x40.
void PipeTable::Commit(URB& urb, const Selection& selection) {
    pipes_.clear();
    auto* base = reinterpret_cast<UCHAR*>(&urb);
    for (const SelectedInterface& selected : selection.interfaces) {
        auto& information = *reinterpret_cast<USBD_INTERFACE_INFORMATION*>(base + selected.offset);
        information.Class = selected.interfaceClass;
        information.SubClass = selected.subClass;
        information.Protocol = selected.protocol;
        information.InterfaceHandle = nextToken();
        information.NumberOfPipes = ULONG(selected.pipes.size());
        for (SIZE_T i = 0; i < selected.pipes.size(); ++i) {
            const SelectedPipe& pipe = selected.pipes[i];
            USBD_PIPE_INFORMATION& out = information.Pipes[i];
            out.EndpointAddress = pipe.endpoint;
            out.PipeType = pipe.type;
            out.MaximumPacketSize = pipe.maximumPacketSize;
            out.Interval = pipe.interval;
            out.PipeHandle = nextToken();
            pipes_[out.PipeHandle] = {pipe.endpoint, pipe.type};
        }
    }
    urb.UrbSelectConfiguration.ConfigurationHandle = nextToken();
}

// Leaves lastToken_ alone, so that old handles do not come back.
void PipeTable::Clear() { pipes_.clear(); }

std::optional<Pipe> PipeTable::Find(USBD_PIPE_HANDLE handle) const {
    const auto found = pipes_.find(handle);
    if (found == pipes_.end()) return std::nullopt;
    return found->second;
}
}  // namespace usbhost
