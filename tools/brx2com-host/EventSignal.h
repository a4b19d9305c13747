// A flag that a poll can wait on: raised from any thread (also one that may only record or
// signal), seen as a readable descriptor until it is cleared.
#pragma once

class EventSignal {
  public:
    EventSignal();
    ~EventSignal();
    EventSignal(const EventSignal&) = delete;
    EventSignal& operator=(const EventSignal&) = delete;

    int Fd() const { return fd_; }
    void Raise();
    void Clear();

  private:
    int fd_;
};
