// velta-cli download: one request to the gauge, its reply assembled as it arrives, the
// readings saved as a data file.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "acquisition/DataFile.h"
#include "acquisition/GaugeReply.h"
#include "acquisition/ReplyAssembler.h"
#include "acquisition/SerialLine.h"
#include "acquisition/SharedState.h"
#include "acquisition/TextEncoding.h"
#include "tools/velta-cli/Arguments.h"
#include "tools/velta-cli/Commands.h"
#include "tools/velta-cli/StopSignals.h"

namespace {

constexpr char kUsage[] =
    "download --port DEVICE [--units mm|in] [--resolution high|low] [--timeout SECONDS] "
    "--output FILE";
// A pause this long after the last byte means the gauge has stopped sending.
constexpr std::chrono::milliseconds kSilence{1000};
constexpr int kDefaultTimeoutSeconds = 5;
constexpr int kMaxTimeoutSeconds = 3600;

struct DownloadOptions {
    std::string port;
    int units = kUnitsInches;
    int resolution = kResolutionHigh;
    int timeoutSeconds = kDefaultTimeoutSeconds;
    std::string output;
};

std::optional<int> ParseTimeout(const std::string& text) {
    try {
        std::size_t used = 0;
        const int seconds = std::stoi(text, &used);
        if (used == text.size() && seconds >= 1 && seconds <= kMaxTimeoutSeconds) {
            return seconds;
        }
    } catch (const std::exception&) {
    }
    return std::nullopt;
}

// Fills `options` from the arguments; returns the problem when they do not make sense.
std::string ReadOptions(const CommandArgs& args, DownloadOptions& options) {
    const ParsedArguments parsed =
        ParseArguments(args, {"--port", "--units", "--resolution", "--timeout", "--output"});
    if (!parsed.error.empty()) {
        return parsed.error;
    }
    if (!parsed.positional.empty()) {
        return "unexpected argument " + parsed.positional.front();
    }
    const auto port = parsed.Option("--port");
    const auto output = parsed.Option("--output");
    if (!port || port->empty()) {
        return "--port DEVICE is required";
    }
    if (!output || output->empty()) {
        return "--output FILE is required";
    }
    options.port = *port;
    options.output = *output;
    const std::string units = parsed.Option("--units").value_or("in");
    if (units != "mm" && units != "in") {
        return "--units must be mm or in";
    }
    options.units = units == "mm" ? kUnitsMillimetres : kUnitsInches;
    const std::string resolution = parsed.Option("--resolution").value_or("high");
    if (resolution != "high" && resolution != "low") {
        return "--resolution must be high or low";
    }
    options.resolution = resolution == "high" ? kResolutionHigh : kResolutionLow;
    if (const auto timeout = parsed.Option("--timeout")) {
        const auto seconds = ParseTimeout(*timeout);
        if (!seconds) {
            return "--timeout must be a whole number of seconds from 1 to 3600";
        }
        options.timeoutSeconds = *seconds;
    }
    return {};
}

struct Reception {
    ReplyAssembler assembler;
    std::string connectionLost;
    bool stopped = false;  // the user stopped the download (Ctrl+C, a kill)
};

// Collects the reply to the request until it is complete, the gauge stays silent (the time-out
// before the first byte, one second after any later byte), the line fails or the user stops it.
// The line is closed in every case, so its lock file and settings are given back.
Reception ReceiveReply(SerialLine& line, int timeoutSeconds, const StopSignals& stop) {
    Reception reception;
    std::chrono::milliseconds limit = std::chrono::seconds(timeoutSeconds);
    std::vector<std::uint8_t> bytes;
    for (;;) {
        reception.stopped = stop.Caught() != 0;
        if (reception.stopped) break;
        bytes.clear();
        const SerialLine::Arrival arrival = line.Read(limit, bytes);
        reception.assembler.Feed(bytes.data(), bytes.size());
        if (arrival == SerialLine::Arrival::ConnectionLost) {
            reception.connectionLost = line.ErrorText();
        }
        if (arrival == SerialLine::Arrival::Silence ||
            arrival == SerialLine::Arrival::ConnectionLost || reception.assembler.IsComplete()) {
            break;
        }
        if (arrival == SerialLine::Arrival::Bytes) limit = kSilence;
    }
    line.Close();
    return reception;
}

std::string IncompleteReplyMessage(const std::string& port, const ReplyAssembler& assembler) {
    std::ostringstream message;
    message << "the reply of the gauge on " << port
            << " is incomplete: " << assembler.BytesReceived() << " of "
            << (assembler.CountsKnown() ? "" : "at least ") << assembler.BytesExpected()
            << " bytes arrived; nothing was saved, please download again";
    return message.str();
}

// One line: the readings kept per gauge file and, when the gauge held more than a data file
// has rows for, how many it held and that the rest were not kept.
std::string Summary(const DecodedReadings& decoded, const std::string& output) {
    std::ostringstream summary;
    std::size_t kept = 0;
    std::size_t dropped = 0;
    for (std::size_t f = 0; f < decoded.files.size(); ++f) {
        kept += decoded.files[f].size();
        dropped += decoded.dropped[f];
    }
    summary << "Downloaded " << kept << " readings to " << output << " (";
    for (std::size_t f = 0; f < decoded.files.size(); ++f) {
        summary << (f == 0 ? "" : ", ") << "FILE0" << f + 1 << ": " << decoded.files[f].size();
        if (decoded.dropped[f] > 0) {
            summary << " of " << decoded.files[f].size() + decoded.dropped[f];
        }
    }
    summary << ')';
    if (dropped > 0) {
        summary << "; a data file holds " << kRowsPerFile << " readings per file, so " << dropped
                << " readings past row " << kRowsPerFile << " were not kept";
    }
    return summary.str();
}

}  // namespace

int RunDownload(const CommandArgs& args) {
    DownloadOptions options;
    if (const std::string problem = ReadOptions(args, options); !problem.empty()) {
        return UsageError(problem, kUsage);
    }
    const StopSignals stop;
    SerialLine line;
    if (!line.Open(options.port) || !line.Write("A")) return Failure(line.ErrorText());
    const Reception reception = ReceiveReply(line, options.timeoutSeconds, stop);
    if (reception.stopped) {
        Failure("the download from " + options.port + " was stopped; nothing was saved");
        stop.EndProcess();
    }
    if (!reception.connectionLost.empty()) {
        return Failure(reception.connectionLost);
    }
    const ReplyAssembler& assembler = reception.assembler;
    if (assembler.BytesReceived() == 0) {
        return Failure("the gauge did not answer on " + options.port + " within " +
                       std::to_string(options.timeoutSeconds) +
                       " s; make sure the equipment is on and connected");
    }
    if (!assembler.IsComplete()) {
        return Failure(IncompleteReplyMessage(options.port, assembler));
    }
    const DecodedReadings decoded = assembler.Decode(options.units, options.resolution);
    ReadingFile contents;
    WriteDecodedReadings(decoded, contents.readings);
    const SaveResult saved = WriteDataFile(std::filesystem::path(options.output), contents);
    if (!saved.Saved()) {
        return Failure(EncodeUtf8(saved.message));
    }
    std::cout << Summary(decoded, options.output) << std::endl;
    if (!saved.notice.empty()) Notice(EncodeUtf8(saved.notice));
    return kExitOk;
}
