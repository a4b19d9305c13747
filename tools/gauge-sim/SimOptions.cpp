/*
 * Turns the simulator's command line into a filled SimOptions or an error text. Two tables, one
 * for bare flags and one for options with a value, pair each spelling with a small lambda that
 * writes into the options. ParseSimOptions hands both tables to options::Apply and then checks the
 * one rule that spans two options. A value handler returns false to refuse its value. The help
 * text is written by hand, so a new option needs both a table entry and a line there.
 */
#include "tools/gauge-sim/SimOptions.h"

#include <charconv>

#include "tools/OptionValues.h"

// With 8N1 a byte takes 10 bits on the line (start, eight data, stop), so 10 / 9600 s gives the
// 1.04 ms quoted here, and the 1005-byte reply lasts about 1.05 seconds.
const char kSimHelp[] =
    "Usage: gauge-sim [OPTIONS]\n"
    "\n"
    "A simulated thickness gauge on a serial line. It creates a pseudo-terminal, prints its\n"
    "device path as the first line of its output and then answers every request byte \"A\"\n"
    "with the readings of its five memory files (FILE01 ... FILE05), at the pace of a real\n"
    "line at 9600 baud 8N1 (about 1.04 ms per byte). It runs until it is stopped (Ctrl+C);\n"
    "clients may close and reopen the device in between.\n"
    "\n"
    "Readings:\n"
    "  --demo standard      a built-in set of five files of different sizes (the default)\n"
    "  --demo full          a full memory: five files of 100 readings (a 1005-byte reply)\n"
    "  --file PATH          the readings of a data file in millimetres with two decimals;\n"
    "                       a file's readings end at its first (CLR) or empty line\n"
    "\n"
    "Line:\n"
    "  --device PATH        serve on this serial device (for example one end of a null-modem\n"
    "                       cable) instead of a new pseudo-terminal\n"
    "  --no-pacing          send each reply as fast as the line takes it\n"
    "  --verbose            report each request on standard error\n"
    "\n"
    "Faults (for tests):\n"
    "  --stop-after N       send only the first N bytes of each reply\n"
    "  --pause-after K      pause after the first K bytes of each reply ...\n"
    "  --pause-ms P         ... for P milliseconds (both options go together)\n"
    "  --hang-up-after N    send N bytes of the reply, then hang up the line and exit\n"
    "  --silent             never answer\n"
    "  --junk N             put N junk bytes on the line before the first request, as if\n"
    "                       the gauge had sent them before the client opened the port\n"
    "\n"
    "  --help               show this text\n"
    "  --version            show the version\n";

namespace {
using options::ParseCount;
using options::StoreCount;

// The whole text must be one number: "250" gives 250, while "250ms" stops before the end and an
// empty text fails in from_chars. A number outside 0 to one hour is refused too, but by then it is
// already in value, so callers must go by the result.
bool ParseMilliseconds(const std::string& text, int& value) {
    const char* end = text.data() + text.size();
    const auto result = std::from_chars(text.data(), end, value);
    return result.ec == std::errc() && result.ptr == end && value >= 0 && value <= 3'600'000;
}

const options::FlagHandlers<SimOptions>& Flags() {
    static const options::FlagHandlers<SimOptions> flags = {
        {"--help", [](SimOptions& o) { o.help = true; }},
        {"-h", [](SimOptions& o) { o.help = true; }},
        {"--version", [](SimOptions& o) { o.version = true; }},
        {"--no-pacing", [](SimOptions& o) { o.pacing = false; }},
        {"--silent", [](SimOptions& o) { o.faults.silent = true; }},
        {"--verbose", [](SimOptions& o) { o.verbose = true; }},
    };
    return flags;
}

const options::ValueHandlers<SimOptions>& ValueOptions() {
    static const options::ValueHandlers<SimOptions> handlers = {
        {"--demo",
         [](SimOptions& o, const std::string& v) {
             if (v != "standard" && v != "full") return false;
             o.source = v == "full" ? ReadingSource::DemoFull : ReadingSource::DemoStandard;
             return true;
         }},
        {"--file",
         [](SimOptions& o, const std::string& v) {
             o.source = ReadingSource::DataFile;
             o.dataFile = v;
             return !v.empty();
         }},
        {"--device",
         [](SimOptions& o, const std::string& v) {
             o.device = v;
             // An empty device means "create a pseudo-terminal" in SimOptions, so an empty path is
             // refused instead of quietly selecting that default.
             return !v.empty();
         }},
        {"--stop-after",
         [](SimOptions& o, const std::string& v) {
             return StoreCount(v, o.faults.stopAfterBytes);
         }},
        {"--hang-up-after",
         [](SimOptions& o, const std::string& v) {
             return StoreCount(v, o.faults.hangUpAfterBytes);
         }},
        {"--pause-after",
         [](SimOptions& o, const std::string& v) {
             return StoreCount(v, o.faults.pauseAfterBytes);
         }},
        {"--pause-ms",
         [](SimOptions& o, const std::string& v) {
             // Zero is refused here, though ParseMilliseconds accepts it, because pauseMs == 0 is
             // how ParseSimOptions tells that the option was not given.
             return ParseMilliseconds(v, o.faults.pauseMs) && o.faults.pauseMs > 0;
         }},
        {"--junk",
         [](SimOptions& o, const std::string& v) { return ParseCount(v, o.faults.junkBytes); }},
    };
    return handlers;
}

}  // namespace

ParsedSimOptions ParseSimOptions(const std::vector<std::string>& args) {
    ParsedSimOptions parsed;
    parsed.error = options::Apply(args, Flags(), ValueOptions(), parsed.options);
    const SimOptions& options = parsed.options;
    // Each side says whether its option was given, so they differ when just one was: --pause-after
    // 10 alone compares true with false. An error from Apply is kept and not overwritten.
    if (parsed.error.empty() &&
        options.faults.pauseAfterBytes.has_value() != (options.faults.pauseMs > 0)) {
        parsed.error = "--pause-after and --pause-ms go together";
    }
    return parsed;
}
