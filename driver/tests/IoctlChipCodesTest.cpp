// Device I/O control, chip access: each code's requests on the bus, its status and output bytes;
// buffers shorter than a code reads or writes; codes the driver does not know.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <thread>

#include "driver/kernel/Interlocked.h"
#include "driver/tests/IoctlFixture.h"
#include "driver/tests/SteppedTime.h"

namespace {
using namespace std::chrono_literals;
using Packets = std::vector<sim::SetupPacket>;
using Bytes = std::vector<UCHAR>;

BRX2COM_TEST_IN_BOTH_MODES(IoctlTest);

// Builds the standard GET_DESCRIPTOR request (0x80, 6). The type goes into the high byte of the
// value and the index into the low byte: type 3, index 2 gives 0x0302.
sim::SetupPacket descriptor(UCHAR type, UCHAR index, USHORT language, USHORT length) {
    return {0x80, 6, USHORT(type << 8 | index), language, length};
}

TEST_P(IoctlTest, ChipCodesSendTheirRequestAndReportTheBytesTheyGot) {
    // One row is one control code with its input, the output size offered and what must come back.
    // An empty prepare or check is skipped. The setups field lists control requests, so the rows
    // that use the status, read or write pipe leave it empty and prove their effect through the
    // output or the check.
    struct Case {
        const char* name;
        ULONG code;
        Bytes input;
        ULONG outLength;
        std::function<void()> prepare;
        NTSTATUS status;
        Bytes output;
        Packets setups;
        std::function<void()> check;
    };
    // A separate chip model with the same profile supplies the expected descriptors, so they need
    // not be spelled out as bytes here.
    const sim::BridgeChip model(typeTwoChip);
    const Bytes deviceDescriptor = model.DeviceDescriptor();
    const Bytes configuration = model.ConfigurationDescriptor();
    // The caller offers 9 bytes, so the request asks for 9 and gets just the start of the full
    // configuration.
    const Bytes configStart(configuration.begin(), configuration.begin() + 9);
    // Returns a function for the prepare field. The value is captured by copy because the function
    // runs later, in the loop, when the parameter no longer exists.
    auto registerOne = [this](UCHAR value) {
        return
            [this, value] { Chip([value](sim::BridgeChip& chip) { chip.registers[1] = value; }); };
    };
    // Input words are low byte first: for the vendor OUT row, 04 04 10 00 becomes value 0x0404 and
    // index 0x0010. For the string row the single input byte is the index, and language 0x0409 is
    // added by the driver. In the status row the word 0x00B0 ends up as B0 00 in the last two of
    // ten bytes. The stalled request fails with no output bytes, although one was offered.
    const Case cases[] = {
        {"device descriptor",
         code::deviceDescriptor,
         {},
         18,
         nullptr,
         STATUS_SUCCESS,
         deviceDescriptor,
         {descriptor(1, 0, 0, 18)},
         nullptr},
        {"configuration descriptor, up to out bytes",
         code::configDescriptor,
         {},
         9,
         nullptr,
         STATUS_SUCCESS,
         configStart,
         {descriptor(2, 0, 0, 9)},
         nullptr},
        {"string descriptor 2",
         code::stringDescriptor,
         {2},
         255,
         nullptr,
         STATUS_SUCCESS,
         {4, 3, 0x09, 0x04},
         {descriptor(3, 2, 0x0409, 255)},
         nullptr},
        {"vendor OUT",
         code::sendEncap,
         {0x04, 0x04, 0x10, 0x00},
         0,
         nullptr,
         STATUS_SUCCESS,
         {},
         {{0x40, 1, 0x0404, 0x0010, 0}},
         nullptr},
        {"vendor IN",
         code::getEncap,
         {0x81, 0x00},
         1,
         registerOne(0x5A),
         STATUS_SUCCESS,
         {0x5A},
         {packet::readRegister(1)},
         nullptr},
        {"vendor IN the chip stalls",
         code::getEncap,
         {0x99, 0x00},
         1,
         nullptr,
         STATUS_UNSUCCESSFUL,
         {},
         {{0xC0, 1, 0x0099, 0, 1}},
         nullptr},
        {"status pipe read",
         code::readInterrupt,
         {},
         16,
         [this] { bus->SendStatusPacket(pdo, 0x00B0); },
         STATUS_SUCCESS,
         {0, 0, 0, 0, 0, 0, 0, 0, 0xB0, 0x00},
         {},
         nullptr},
        {"read pipe read",
         code::readBulk,
         {},
         64,
         [this] {
             // Three bytes wait for a 64-byte read, so the code must report 3 and not the size of
             // the buffer.
             bus->FeedSerialInput(pdo, {5, 6, 7});
         },
         STATUS_SUCCESS,
         {5, 6, 7},
         {},
         nullptr},
        {"write pipe write",
         code::writeBulk,
         {1, 2, 3},
         0,
         nullptr,
         STATUS_SUCCESS,
         {},
         {},
         [this] {
             // A pipe write has no setup packet, so the bytes that leave the chip's serial side
             // are the evidence.
             EXPECT_EQ(bus->SerialOutput(pdo), (Bytes{1, 2, 3}));
         }},
        {"control lines, kept state untouched",
         code::sendCtrlState,
         {0x03, 0x00},
         0,
         nullptr,
         STATUS_SUCCESS,
         {},
         {packet::controlLines(3)},
         [this] {
             // The value 3 raises both DTR and RTS on the chip, but the state the driver keeps for
             // itself stays 0.
             EXPECT_EQ(extension->ControlLineState, 0);
             EXPECT_TRUE(Chip([](sim::BridgeChip& chip) { return chip.Dtr() && chip.Rts(); }));
         }},
        {"set comm feature",
         code::setFeature,
         {0x01, 0x02},
         0,
         nullptr,
         STATUS_SUCCESS,
         {},
         {{0x21, 0x02, 1, 0, 2}},
         [this] {
             // The two input bytes travel as the data of the request, hence its length of 2, and
             // are stored in the same order.
             EXPECT_EQ(Chip([](sim::BridgeChip& chip) { return chip.commFeature; }),
                       (std::array<UCHAR, 2>{1, 2}));
         }},
        {"get comm feature",
         code::getFeature,
         {},
         2,
         [this] { Chip([](sim::BridgeChip& chip) {
                      chip.commFeature = {0x12, 0x34};
                  }); },
         STATUS_SUCCESS,
         {0x12, 0x34},
         {{0xA1, 0x03, 1, 0, 2}},
         nullptr},
        {"clear comm feature",
         code::clrFeature,
         {},
         0,
         nullptr,
         STATUS_SUCCESS,
         {},
         {{0x21, 0x04, 1, 0, 0}},
         nullptr},
        {"register 1 bit 0x40 set",
         code::getBit40,
         {},
         1,
         registerOne(0x40),
         STATUS_SUCCESS,
         {1},
         {packet::readRegister(1)},
         nullptr},
        {"register 1 bit 0x40 clear",
         code::getBit40,
         {},
         1,
         registerOne(0xBF),
         STATUS_SUCCESS,
         {0},
         {packet::readRegister(1)},
         nullptr},
        {"register 1 bit 0x80 set",
         code::getBit80,
         {},
         1,
         registerOne(0x80),
         STATUS_SUCCESS,
         {1},
         {packet::readRegister(1)},
         nullptr},
        {"register 1 bit 0x80 clear",
         code::getBit80,
         {},
         1,
         registerOne(0x7F),
         STATUS_SUCCESS,
         {0},
         {packet::readRegister(1)},
         nullptr},
        {"chip type of a type-2 descriptor",
         code::chipType,
         {},
         1,
         nullptr,
         STATUS_SUCCESS,
         {2},
         {},
         nullptr},
    };
    Start(typeTwoChip);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Prepare comes before the log is cleared, so whatever it causes on the bus is not counted
        // as the code's own requests.
        if (c.prepare) c.prepare();
        bus->ClearLog(pdo);
        const IoctlReply reply = Ioctl(c.code, c.input, c.outLength);
        EXPECT_EQ(reply.status, c.status);
        // Compares with the bytes received, not the bytes offered: string descriptor 2 gets a
        // 255-byte buffer and reports 4.
        EXPECT_EQ(reply.information, c.output.size());
        EXPECT_EQ(reply.output, c.output);
        EXPECT_EQ(Setups(), c.setups);
        if (c.check) c.check();
    }
}

// Read-modify-write of register 1 through the register cache; the code succeeds whatever the
// chip answered.
TEST_P(IoctlTest, RegisterBitCodesSetOrClearTheirBitOfRegisterOne) {
    // The input byte is a switch: zero clears the code's bit and a non-zero value sets it, while
    // the other seven bits of the register must stay as they were.
    struct Case {
        ULONG code;
        UCHAR input, before, written;
    };
    // The row with input 0x80 shows that the input is not used as a mask: setBit40 turns 0x01 into
    // 0x01 | 0x40 = 0x41. Clearing works the same way round: setBit20 with 0 turns 0xFF into 0xDF.
    const Case cases[] = {
        {code::setBit10, 1, 0x00, 0x10},    {code::setBit10, 0, 0xFF, 0xEF},
        {code::setBit20, 1, 0x00, 0x20},    {code::setBit20, 0, 0xFF, 0xDF},
        {code::setBit40, 0x80, 0x01, 0x41}, {code::setBit40, 0, 0xFF, 0xBF},
        {code::setBit80, 1, 0x7F, 0xFF},    {code::setBit80, 0, 0x80, 0x00},
    };
    Start(typeTwoChip);
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << std::hex << c.code << " " << int(c.input) << " on " << int(c.before));
        // Changes the chip behind the driver's back. The cache still holds the previous row's
        // result, which differs from this value, so a code that worked from the cache would write
        // a wrong byte.
        Chip([&](sim::BridgeChip& chip) { chip.registers[1] = c.before; });
        bus->ClearLog(pdo);
        const IoctlReply reply = Ioctl(c.code, {c.input}, 0);
        EXPECT_EQ(reply.status, STATUS_SUCCESS);
        EXPECT_EQ(reply.information, 0u);
        EXPECT_EQ(Setups(),
                  (Packets{packet::readRegister(1), packet::writeRegister(1, c.written)}));
        EXPECT_EQ(Chip([](sim::BridgeChip& chip) { return chip.registers[1]; }), c.written);
        EXPECT_EQ(extension->RegisterCache[1], c.written);
    }
    // The fault matches whatever request comes, and the code still answers STATUS_SUCCESS: a
    // caller cannot learn from the status whether the bit was changed.
    bus->AddFault(pdo, {.matches = [](const sim::LoggedRequest&) { return true; }});
    EXPECT_EQ(Ioctl(code::setBit10, {1}, 0).status, STATUS_SUCCESS);
}

// The EEPROM codes wait for the chip between bytes; one that stays busy is given up on.
TEST_P(IoctlTest, EepromCodesWriteReadAndGiveUpOnAChipThatStaysBusy) {
    sim::ChipProfile profile = typeTwoChip;
    // The chip needs 10 ms for a byte, so a driver that did not wait between bytes would have
    // writes ignored, and the counter checked below would not be 0. The profile has to be changed
    // before Start() takes it.
    profile.eepromWriteTime = 10ms;
    Start(profile);
    SteppedTime time(*bus);
    // The first byte is the address and the other three are data, which land at 0x20, 0x21 and
    // 0x22.
    IoctlReply reply = Ioctl(code::eepromWrite, {0x20, 0xA1, 0xB2, 0xC3}, 0);
    EXPECT_EQ(reply.status, STATUS_SUCCESS);
    EXPECT_EQ(reply.information, 0u);
    EXPECT_EQ(Chip([](sim::BridgeChip& chip) { return chip.eepromWritesIgnored; }), 0);

    // Reads 0x1F to 0x23, one cell more on either side of the three written; the zeros at both
    // ends show that the neighbours were left alone.
    reply = Ioctl(code::eepromRead, {0x1F, 0x00}, 5);  // the address is replaced by the bytes
    EXPECT_EQ(reply.status, STATUS_SUCCESS);
    EXPECT_EQ(reply.output, (Bytes{0x00, 0xA1, 0xB2, 0xC3, 0x00}));

    // A read of no bytes is a success with nothing returned, not an error.
    reply = Ioctl(code::eepromRead, {0x00, 0x00}, 0);
    EXPECT_EQ(reply.status, STATUS_SUCCESS);
    EXPECT_EQ(reply.information, 0u);

    // From here on the chip reports busy without end; the status code itself still succeeds and
    // returns the busy value 0x01.
    Chip([](sim::BridgeChip& chip) { chip.SetEepromNeverReady(true); });
    reply = Ioctl(code::eepromStatus, 1);
    EXPECT_EQ(reply.status, STATUS_SUCCESS);
    EXPECT_EQ(reply.output, Bytes{0x01});
    for (ULONG eepromCode : {code::eepromRead, code::eepromWrite}) {
        SCOPED_TRACE(eepromCode);
        const ULONGLONG start = KeQueryInterruptTime();
        // One input suits both codes: the read takes two of the bytes and has room for two in
        // return, and the write takes an address and two data bytes. A timeout is therefore due to
        // the busy chip and not to a buffer size.
        reply = Ioctl(eepromCode, {0x00, 0x00, 0x00}, 2);
        EXPECT_EQ(reply.status, STATUS_IO_TIMEOUT);
        EXPECT_EQ(reply.information, 0u);
        // The limit is 2 s in units of 100 ns; the driver must have given up before that.
        EXPECT_LT(KeQueryInterruptTime() - start, 2000ULL * 10000);
    }
}

// Nothing reaches the chip and nothing changes when a buffer is shorter than what the code
// reads or writes: the system buffer holds only max(in, out) bytes.
TEST_P(IoctlTest, ABufferShorterThanTheCodeReadsOrWritesIsRefusedWithNothingDone) {
    struct Case {
        ULONG code;
        ULONG in, out;  // the bytes the code reads and writes
    };
    // A zero means that the code needs nothing on that side, or that the side has no fixed minimum
    // to test.
    const Case cases[] = {
        {code::setBaudRate, 4, 0},      {code::setLineControl, 3, 0},
        {code::getModemStatus, 0, 4},   {code::setPort, 1, 0},
        {code::devNode, 0, 4},          {code::deviceDescriptor, 0, 18},
        {code::stringDescriptor, 1, 0}, {code::sendEncap, 4, 0},
        {code::getEncap, 2, 1},         {code::sendCtrlState, 2, 0},
        {code::setFeature, 2, 0},       {code::eepromWrite, 1, 0},
        {code::eepromRead, 2, 0},       {code::eepromStatus, 0, 1},
        {code::getFeature, 0, 2},       {code::setBit10, 1, 0},
        {code::setBit20, 1, 0},         {code::setBit40, 1, 0},
        {code::setBit80, 1, 0},         {code::getBit40, 0, 1},
        {code::getBit80, 0, 1},         {code::chipType, 0, 1},
    };
    Start(typeTwoChip);
    // The port number and the serial state are saved first, because codes such as setPort and
    // setBaudRate would change them if they used a short input.
    const LONG portBefore = extension->PortNumber;
    UCHAR stateBefore[SERIAL_STATE_SIZE];
    std::memcpy(stateBefore, extension->SerialState, sizeof stateBefore);
    for (const auto& c : cases) {
        for (bool shortInput : {true, false}) {
            // A side that needs 0 bytes cannot be made shorter; without this skip the subtraction
            // below would wrap to a huge unsigned length.
            if ((shortInput ? c.in : c.out) == 0) continue;
            SCOPED_TRACE(testing::Message()
                         << std::hex << c.code << (shortInput ? " input" : " output"));
            // Makes one side a single byte short and leaves the other at its exact need. For
            // getEncap (2 in, 1 out) this gives 1 in with 1 out, then 2 in with 0 out. In the
            // second case the shared buffer could hold the answer, yet the code must still refuse,
            // so both lengths have to be checked separately.
            const ULONG in = shortInput ? c.in - 1 : c.in;
            const ULONG out = shortInput ? c.out : c.out - 1;
            const IoctlReply reply = Ioctl(c.code, Bytes(in, 0x81), out);
            EXPECT_EQ(reply.status, STATUS_BUFFER_TOO_SMALL);
            EXPECT_EQ(reply.information, 0u);
            // The log is not cleared between rows, so a request that slips through also fails the
            // rows after it.
            EXPECT_TRUE(bus->Log(pdo).empty());
            EXPECT_EQ(extension->PortNumber, portBefore);
            EXPECT_EQ(std::memcmp(extension->SerialState, stateBefore, sizeof stateBefore), 0);
        }
    }
}

TEST_P(IoctlTest, UnknownCodesAndEveryInternalRequestAreInvalidParameters) {
    Start(typeTwoChip);
    // Eight bytes are offered in both directions, so the refusal comes from the code and not from
    // its size. Some values, such as 0x1B0005 and 0x222001, have non-zero transfer-method bits,
    // the lowest two of a Windows control code.
    for (ULONG unknown : {0x1B0008u, 0x1B0038u, 0x1B0048u, 0x1B018Cu, 0x1B01A8u, 0x22203Cu,
                          0x22206Cu, 0x221FFCu, 0x1B0005u, 0x222001u, 0x2A2000u, 0u}) {
        SCOPED_TRACE(unknown);
        const IoctlReply reply = Ioctl(unknown, Bytes(8, 1), 8);
        EXPECT_EQ(reply.status, STATUS_INVALID_PARAMETER);
        EXPECT_EQ(reply.information, 0u);
    }
    // The codes chipType and start work as ordinary requests in other tests; sent as internal
    // requests, which the last argument selects, they must be refused like an unknown code.
    for (ULONG internal : {code::chipType, code::start, 0x220003u}) {
        SCOPED_TRACE(internal);
        const IoctlReply reply = Ioctl(internal, Bytes(4, 1), 4, TRUE);
        EXPECT_EQ(reply.status, STATUS_INVALID_PARAMETER);
        EXPECT_EQ(reply.information, 0u);
    }
    EXPECT_TRUE(bus->Log(pdo).empty());
    // The start code enters capture mode even when it is refused for a port without a device, so
    // FALSE here shows that the internal request was turned down before the code was acted on.
    EXPECT_EQ(extension->CaptureMode, FALSE);
}

// The output buffer may be larger than the code needs: only what it returns is reported.
TEST_P(IoctlTest, CodesThatReturnNoDataReportNoOutputBytes) {
    Start(typeTwoChip);
    struct Case {
        ULONG code;
        Bytes input;
    };
    // Each input is long enough for its code, so the rows succeed. The rate is low byte first: 80
    // 25 00 00 is 0x2580, or 9600. The setPort row sends the port already in use, because another
    // number would leave the rows after it without their device.
    const Case cases[] = {
        {code::setBaudRate, {0x80, 0x25, 0, 0}},
        {code::setLineControl, {0, 0, 8}},
        {code::setDtr, {}},
        {code::clrRts, {}},
        {code::purge, {1, 2, 3, 4}},
        {code::nothing, {}},
        {code::setPort, {UCHAR(port)}},
        {code::sendEncap, {0x04, 0x04, 0, 0}},
        {code::sendCtrlState, {0, 0}},
        {code::setFeature, {0, 0}},
        {code::eepromWrite, {0x30, 0x55}},
        {code::clrFeature, {}},
        {code::setBit10, {1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        // Offers 64 output bytes that the codes do not fill. Input and output share one system
        // buffer, so a non-zero count would hand the caller back bytes that are not an answer.
        const IoctlReply reply = Ioctl(c.code, c.input, 64);
        EXPECT_EQ(reply.status, STATUS_SUCCESS);
        EXPECT_EQ(reply.information, 0u);
    }
}

// A request in progress holds the device: the dispatch routine counts itself in IoCount.
TEST_P(IoctlTest, ARequestCountsItselfUntilItHasCompleted) {
    Start(typeTwoChip);
    // The resting count is measured instead of taken to be 0, so the test does not depend on what
    // else holds the device.
    const LONG idle = InterlockedRead(&extension->IoCount);
    // Request 1 is the vendor request that getEncap sends; delaying it once keeps the control code
    // in progress long enough to be seen.
    bus->AddFault(pdo,
                  {.matches = [](const sim::LoggedRequest& r) { return r.setup.bRequest == 1; },
                   .kind = sim::FaultKind::Delay,
                   .delay = 300ms,
                   .times = 1});
    // The request stays counted for its 300 ms of simulated time, whatever the machine's load;
    // this thread lets that time pass before it waits for the program's thread.
    SteppedTime time(*bus);
    // Atomic because the program's thread sets it while this thread polls it.
    std::atomic<bool> answered{false};
    // The call returns only when the request has completed, so it needs its own thread while this
    // one watches the count.
    std::thread program([&] {
        EXPECT_EQ(Ioctl(code::getEncap, {0x81, 0}, 1).status, STATUS_SUCCESS);
        answered = true;
    });
    // The raised count has to be looked for before the answer is waited for, since it is gone
    // afterwards. The result is kept and checked after the join.
    const bool counted =
        SteppedTime::Until([&] { return InterlockedRead(&extension->IoCount) > idle; });
    EXPECT_TRUE(SteppedTime::Until([&] { return answered.load(); }));
    program.join();
    EXPECT_TRUE(counted);
    // Read after the join, when the request has surely been answered; a count still above the
    // resting value would mean that the dispatch routine did not release the device.
    EXPECT_EQ(InterlockedRead(&extension->IoCount), idle);
}
}  // namespace
