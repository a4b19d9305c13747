// Another serial device at the far end of the simulated cable (gauge-sim's terminal, a real
// port): what it sends goes onto the chip's line, what the chip sends is written to it, and it
// follows the line rate the driver set where it can.
#pragma once

#include <string>
#include <thread>
#include <vector>

#include "driver/serport/LineSettings.h"
#include "driver/sim/SerialSide.h"
#include "tools/brx2com-host/EventSignal.h"

class DeviceFarEnd {
  public:
    DeviceFarEnd(sim::SerialSide& side, std::string path);
    ~DeviceFarEnd();
    DeviceFarEnd(const DeviceFarEnd&) = delete;
    DeviceFarEnd& operator=(const DeviceFarEnd&) = delete;

    // Opens the device raw; false with Error() set when it cannot.
    bool Open();
    const std::string& Error() const { return error_; }

    void Heard(const std::vector<UCHAR>& bytes);
    void LineChanged(const serport::LineSettings& line);

  private:
    void forward();  // device → chip, on the thread

    sim::SerialSide& side_;
    const std::string path_;
    std::string error_;
    int fd_ = -1;
    EventSignal stop_;
    std::thread thread_;
};
