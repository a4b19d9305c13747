// The serial-port driver above the bridge driver, as far as the tests need it: it registers the
// four callbacks and records every call it receives.
#pragma once

#include <functional>
#include <mutex>
#include <vector>

#include "driver/Brx2comServices.h"

struct FakeSerialPort {
    struct StatusCall {
        USHORT statusWord;
        LONG port;
        KIRQL irql;
    };
    struct ReadCall {
        std::vector<UCHAR> data;
        LONG port;
        KIRQL irql;
    };
    struct WriteOutQueueCall {
        LONG port;
        KIRQL irql;
        KPRIORITY priority;
    };

    FakeSerialPort();
    ~FakeSerialPort();

    std::vector<StatusCall> StatusCalls();
    std::vector<ReadCall> ReadCalls();
    std::vector<LONG> WriteOutQueueCalls();
    std::vector<WriteOutQueueCall> WriteOutQueueContexts();
    std::vector<LONG> CableRemoveCalls();
    std::vector<KIRQL> CableRemoveLevels();

    // Run inside each pWriteOutQueue call (the worker thread), pSetReadQueue call (a read
    // completion) and pSetMSRShadow call (a status completion), before it is recorded.
    std::function<void(LONG port)> onWriteOutQueue;
    std::function<void(LONG port)> onReadQueue;
    std::function<void(LONG port)> onStatus;

  private:
    static VOID setMsrShadow(PUCHAR statusWord, LONG port);
    static VOID setReadQueue(PUCHAR data, ULONG count, LONG port);
    static VOID cableRemove(LONG port);
    static VOID writeOutQueue(LONG port);

    std::mutex mutex_;
    std::vector<StatusCall> status_;
    std::vector<ReadCall> reads_;
    std::vector<WriteOutQueueCall> writeOutQueue_;
    std::vector<LONG> cableRemove_;
    std::vector<KIRQL> cableRemoveLevels_;
};
