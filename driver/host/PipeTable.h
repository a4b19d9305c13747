// The pipe handles of the current configuration. Every selection hands out new handles, never
// used before, so that a handle kept from an earlier selection is refused.
#pragma once

#include <cstdint>
#include <map>
#include <optional>

#include "driver/host/ConfigurationSelection.h"

namespace usbhost {
struct Pipe {
    UCHAR endpoint;
    USBD_PIPE_TYPE type;
};

class PipeTable {
  public:
    // Forgets the earlier handles and writes the selection's interfaces and new pipe handles
    // into the select-configuration URB.
    void Commit(URB& urb, const Selection& selection);
    void Clear();
    std::optional<Pipe> Find(USBD_PIPE_HANDLE handle) const;

  private:
    PVOID nextToken();

    std::map<USBD_PIPE_HANDLE, Pipe> pipes_;
    std::uintptr_t lastToken_ = 0;
};
}  // namespace usbhost
