// Seeded random rounds of a cable's life through the serial-port services: plug, start, open
// and close the port, move data both ways, kick the transmitter from another thread, stop and
// start again, and pull the cable out at a random moment from a third thread. The seed is printed
// first (BRX2COM_STRESS_SEED replays it) and with every failure; BRX2COM_STRESS_ROUNDS sets the
// rounds per system mode.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <random>
#include <string>
#include <thread>

#include "driver/device/DeviceExtension.h"
#include "driver/kernel/Interlocked.h"
#include "driver/kernel/Pool.h"
#include "driver/kernel/PortsInstaller.h"
#include "driver/kernel/Violation.h"
#include "driver/naming/PortNaming.h"
#include "driver/tests/DriverFixture.h"

namespace {
using namespace std::chrono_literals;

constexpr int defaultRounds = 150;
constexpr int writesPerRound = 200;  // each write is one byte, numbered: the output must rise
constexpr ULONG requestTag = MakePoolTag('I', 'r', 'p', ' ');

unsigned long environmentNumber(const char* name, unsigned long otherwise) {
    const char* text = std::getenv(name);
    return text != nullptr && *text != 0 ? std::strtoul(text, nullptr, 10) : otherwise;
}

// Pulls the cable after a random delay unless the round ends first. Pulled() is true from the
// moment the pull begins.
class Puller {
  public:
    Puller(sim::UsbBus& bus, PDEVICE_OBJECT pdo, std::chrono::microseconds delay)
        : thread_([this, &bus, pdo, delay] {
              std::unique_lock lock(mutex_);
              if (changed_.wait_for(lock, delay, [&] { return over_; })) return;
              pulled_ = true;  // before: the pull may show at once
              bus.Pull(pdo);
          }) {}
    ~Puller() { Finish(); }
    bool Pulled() const { return pulled_; }
    void Finish() {
        {
            std::lock_guard lock(mutex_);
            over_ = true;
        }
        changed_.notify_all();
        if (thread_.joinable()) thread_.join();
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool over_ = false;
    std::atomic<bool> pulled_{false};
    std::thread thread_;
};

// Kicks the transmitter of a port from its own thread until the round is over.
class Kicker {
  public:
    explicit Kicker(LONG port)
        : thread_([this, port] {
              while (!over_) {
                  KickTxForSerport(port);
                  std::this_thread::sleep_for(200us);
              }
          }) {}
    ~Kicker() {
        over_ = true;
        thread_.join();
    }

  private:
    std::atomic<bool> over_{false};
    std::thread thread_;
};

class StressTest : public DriverTest {
  protected:
    void SetUp() override {
        DriverTest::SetUp();
        serial->onWriteOutQueue = [this](LONG port) { writeNextByte(port); };
    }
    void TearDown() override {
        serial->onWriteOutQueue = nullptr;
        DriverTest::TearDown();
    }

    // Asked for data by the worker: one numbered byte while the round wants writes. The write
    // service lets one write be in flight at a time.
    void writeNextByte(LONG port) {
        if (writesLeft_ <= 0) return;
        UCHAR byte = nextByte_;
        if (!WriteForSerport(&byte, 1, port)) return;
        ++nextByte_;
        --writesLeft_;
    }

    void RunRound(std::mt19937& random);

    int pulledMidRound_ = 0;
    std::atomic<int> writesLeft_{0};
    std::atomic<UCHAR> nextByte_{0};
};
BRX2COM_TEST_IN_BOTH_MODES(StressTest);

std::vector<UCHAR> randomBytes(std::mt19937& random, size_t count) {
    std::vector<UCHAR> bytes(count);
    for (auto& byte : bytes) byte = UCHAR(random());
    return bytes;
}

std::vector<UCHAR> received(FakeSerialPort& serial, size_t fromCall) {
    std::vector<UCHAR> bytes;
    const auto calls = serial.ReadCalls();
    for (size_t i = fromCall; i < calls.size(); ++i)
        bytes.insert(bytes.end(), calls[i].data.begin(), calls[i].data.end());
    return bytes;
}

void StressTest::RunRound(std::mt19937& random) {
    enum Action { Open, Close, Data, Burst, Status, Write, StopStart, Count };
    ksim::EnablePortsInstaller(5);
    writesLeft_ = 0;
    nextByte_ = 0;
    sim::ChipProfile profile{.deviceClass = UCHAR(random() % 2 ? 0xFF : 0), .eepromBusyPolls = 0};
    if (random() % 2) profile.layout = sim::ConfigurationLayout::TwoInterfaces;
    PDEVICE_OBJECT pdo = Plug(profile);
    // The clock runs at real-time speed, so the driver's time limits hold on a loaded machine; a
    // round then lasts tens of milliseconds, and the pull may come at any moment of it.
    Puller puller(*bus, pdo, std::chrono::microseconds(random() % 75000));
    pnp->Start(pdo);
    const LONG port = InterlockedRead(&ExtensionOf(pdo)->PortNumber);
    const bool served = InterlockedReadPointer(&gDevObj[port]) == FdoOf(pdo);
    Kicker kicker(port);
    bool open = false;
    bool reading = false;  // the status and read chains run (input fed otherwise would queue)
    const int actions = 2 + int(random() % 7);
    for (int i = 0; i < actions && !puller.Pulled(); ++i) {
        const auto action = Action(random() % Count);
        SCOPED_TRACE("action " + std::to_string(i) + ": " + std::to_string(action));
        const size_t readsBefore = serial->ReadCalls().size();
        switch (action) {
            case Open:
                open = reading = COMOpenedForSerport(TRUE, port) && served;
                break;
            case Close:
                COMOpenedForSerport(FALSE, port);
                open = false;
                break;
            case Data: {
                if (!reading) break;
                const auto chunk = randomBytes(random, 1 + random() % 400);
                bus->FeedSerialInput(pdo, chunk);
                ASSERT_TRUE(bus->WaitUntilIdle());
                const auto bytes = received(*serial, readsBefore);  // after what a burst left
                if (open && !puller.Pulled()) {
                    EXPECT_TRUE(bytes.size() >= chunk.size() &&
                                std::equal(chunk.rbegin(), chunk.rend(), bytes.rbegin()));
                }
                break;
            }
            case Burst:  // still on its way when the next action comes
                if (!reading) break;
                for (int chunk = 0; chunk < 4; ++chunk) {
                    bus->FeedSerialInput(pdo, randomBytes(random, 1 + random() % 300));
                    bus->SendStatusPacket(pdo, USHORT(random()));
                }
                break;
            case Status: {
                if (!reading) break;
                const USHORT word = USHORT(random());
                bus->SendStatusPacket(pdo, word);
                ASSERT_TRUE(bus->WaitUntilIdle());
                if (open && !puller.Pulled()) {
                    EXPECT_EQ(std::atomic_ref<USHORT>(ExtensionOf(pdo)->LastModemStatus).load(),
                              word);
                }
                break;
            }
            case Write:
                writesLeft_ += int(random() % 20);
                writesLeft_ = std::min(writesLeft_.load(), writesPerRound);
                break;
            default: {
                const NTSTATUS stopped = pnp->Stop(pdo).Status;
                const NTSTATUS started = pnp->Start(pdo).Status;
                if (!puller.Pulled()) {
                    EXPECT_EQ(stopped, STATUS_SUCCESS);
                    EXPECT_EQ(started, STATUS_SUCCESS);
                }
                reading = open;  // the chains of a closed port end with the stop
                break;
            }
        }
    }
    puller.Finish();
    bool pulled = puller.Pulled();
    pulledMidRound_ += pulled;
    if (!pulled && random() % 2) {  // else the system removes the device
        bus->Pull(pdo);
        pulled = true;
    }
    ASSERT_TRUE(bus->WaitUntilIdle());
    const auto output = bus->SerialOutput(pdo);
    EXPECT_TRUE(std::is_sorted(output.begin(), output.end()) &&
                std::adjacent_find(output.begin(), output.end()) == output.end());
    if (pulled) pnp->SurpriseRemove(pdo);
    EXPECT_EQ(RemoveAndUnplug(pdo).Status, STATUS_SUCCESS);
    EXPECT_EQ(std::count(std::begin(gDevObj), std::end(gDevObj), nullptr), 256);
    if (served) {
        ASSERT_FALSE(serial->CableRemoveCalls().empty());
        EXPECT_EQ(serial->CableRemoveCalls().back(), port);
    }
    for (const auto& allocation : ksim::OutstandingPool()) {
        EXPECT_NE(allocation.tag, BRX2COM_POOL_TAG) << allocation.size << " bytes of the driver";
        EXPECT_NE(allocation.tag, requestTag) << "a request of " << allocation.size << " bytes";
    }
    for (const auto& violation : ksim::TakeViolations()) ADD_FAILURE() << violation;
}

TEST_P(StressTest, RandomRoundsOfPlugStartOpenTrafficStopRestartAndPull) {
    const unsigned long seed = environmentNumber("BRX2COM_STRESS_SEED", std::random_device{}());
    const unsigned long rounds = environmentNumber("BRX2COM_STRESS_ROUNDS", defaultRounds);
    std::fprintf(stderr, "brx2com stress: seed %lu, %lu rounds (BRX2COM_STRESS_SEED=%lu replays)\n",
                 seed, rounds, seed);
    std::mt19937 random(seed);
    const auto start = std::chrono::steady_clock::now();
    for (unsigned long round = 0; round < rounds && !HasFatalFailure(); ++round) {
        SCOPED_TRACE("seed " + std::to_string(seed) + ", round " + std::to_string(round));
        RunRound(random);
    }
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    std::fprintf(stderr,
                 "brx2com stress: %lu rounds in %.2f s (%.1f rounds/s), %d pulled mid-round\n",
                 rounds, took.count(), double(rounds) / took.count(), pulledMidRound_);
}
}  // namespace
