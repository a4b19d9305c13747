// gauge-sim: a simulated gauge on a serial line, for demos, tests and users without hardware.
#include <cstdint>
#include <iostream>
#include <span>
#include <string>
#include <vector>

#include "VeltaVersion.h"
#include "acquisition/GaugeReply.h"
#include "tools/gauge-sim/GaugeLine.h"
#include "tools/gauge-sim/GaugeReadings.h"
#include "tools/gauge-sim/ReplySender.h"
#include "tools/gauge-sim/SimOptions.h"

namespace {

constexpr std::uint8_t kRequest = 'A';
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

// On failure the reason is already printed and memory is left as it was; the caller only has to
// exit.
bool LoadMemory(const SimOptions& options, GaugeMemory& memory) {
    if (options.source != ReadingSource::DataFile) {
        memory = DemoReadings(options.source == ReadingSource::DemoFull);
        return true;
    }
    LoadedReadings loaded = ReadingsFromDataFile(options.dataFile);
    if (!loaded.error.empty()) {
        std::cerr << "gauge-sim: " << loaded.error << '\n';
        return false;
    }
    memory = std::move(loaded.memory);
    return true;
}

bool OpenLine(const SimOptions& options, GaugeLine& line) {
    const bool opened =
        options.device.empty() ? line.OpenPseudoTerminal() : line.OpenDevice(options.device);
    if (!opened) std::cerr << "gauge-sim: " << line.Error() << '\n';
    return opened;
}

void SendJunk(GaugeLine& line, std::size_t count) {
    std::vector<std::uint8_t> junk(count);
    // The cast keeps the low byte, so the junk is the same on every run: 0xA5, 0x80, 0xEF and so
    // on. As 37 is odd, the pattern passes through all 256 byte values before it repeats.
    for (std::size_t i = 0; i < count; ++i) junk[i] = static_cast<std::uint8_t>(0xA5 ^ (i * 37));
    line.Send(junk.data(), junk.size());
}

// Answers requests until the line fails or a fault hangs it up.
int Serve(GaugeLine& line, const std::vector<std::uint8_t>& reply, const SimOptions& options) {
    std::uint8_t buffer[256];
    while (true) {
        const std::size_t received = line.Receive(buffer, sizeof buffer);
        if (received == 0) {
            std::cerr << "gauge-sim: " << line.Error() << '\n';
            return kExitFailure;
        }
        // One read may bring several requests, and each gets its own full reply in turn: "AxA" is
        // answered twice. In silent mode a request is dropped before the verbose report, so
        // nothing is printed for it either.
        for (std::uint8_t byte : std::span(buffer, received)) {
            if (byte != kRequest || options.faults.silent) continue;
            if (options.verbose) std::cerr << "gauge-sim: request received\n";
            switch (SendReply(line, reply, options.pacing, options.faults)) {
                case SendOutcome::Sent:
                    // Leaves only the switch; the loop goes on with the next byte of the buffer.
                    break;
                case SendOutcome::HungUp:
                    std::cerr << "gauge-sim: hung up in the middle of a reply, as asked\n";
                    // The hang-up was asked for on the command line, so it counts as success.
                    return 0;
                case SendOutcome::LineFailed:
                    std::cerr << "gauge-sim: " << line.Error() << '\n';
                    return kExitFailure;
            }
        }
    }
}

}  // namespace

int main(int argc, char* argv[]) {
    const std::span<char*> arguments(argv, static_cast<std::size_t>(argc));
    const ParsedSimOptions parsed =
        ParseSimOptions(std::vector<std::string>(arguments.begin() + 1, arguments.end()));
    if (!parsed.error.empty()) {
        std::cerr << "gauge-sim: " << parsed.error << " (see gauge-sim --help)\n";
        return kExitUsage;
    }
    const SimOptions& options = parsed.options;
    if (options.help) {
        std::cout << kSimHelp;
        return 0;
    }
    if (options.version) {
        std::cout << "gauge-sim " << kVeltaVersion << '\n';
        return 0;
    }
    GaugeMemory memory;
    // The readings are loaded before the line is opened, so a bad data file ends the run without
    // creating a pseudo-terminal.
    if (!LoadMemory(options, memory)) return kExitFailure;
    // Encoded once; the same bytes answer every request.
    const std::vector<std::uint8_t> reply = EncodeGaugeReply(memory);
    GaugeLine line;
    if (!OpenLine(options, line)) return kExitFailure;
    // Must come before the path is printed: a client that waits for the path then opens a line on
    // which the junk was already sent.
    SendJunk(line, options.faults.junkBytes);
    // The flush matters. Serve keeps running, so a client reading this output through a pipe could
    // otherwise wait for a path still held in the buffer.
    std::cout << line.DevicePath() << std::endl;
    return Serve(line, reply, options);
}
