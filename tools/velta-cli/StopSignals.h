// Ctrl+C, a closed terminal or a polite kill while a command holds what it must let go of (a
// serial port's lock file and line settings): the signal is noted instead of ending the process
// at once, the waits it interrupts return, and once the command has tidied up the process ends
// as the signal would have ended it.
#pragma once

class StopSignals {
  public:
    // Catches SIGINT, SIGTERM and SIGHUP; system calls they interrupt are not restarted.
    StopSignals();
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;
    // Gives the signals their earlier handling back.
    ~StopSignals();

    // The signal that came, or 0.
    int Caught() const;
    // Ends the process by the signal that came, as if it had not been caught.
    [[noreturn]] void EndProcess() const;
};
