/*
 * Turns the command line of brx2com-host into a HostOptions and refuses combinations that
 * contradict each other. ParseHostOptions hands options::Apply two tables, one of options that
 * stand alone and one of options that take a value, whose handlers write straight into the options
 * being built. A value handler answers false when it cannot accept its value. Conflict runs after
 * a pass without error, so it judges the final values, whatever order the options came in.
 */
#include "tools/brx2com-host/HostOptions.h"

#include "tools/OptionValues.h"

// The default ids in this text are written out by hand, while HostOptions takes its own from
// usbhost::defaultCableIds: a change to one needs the same change to the other.
const char kHostHelp[] =
    "Usage: brx2com-host [OPTIONS]\n"
    "\n"
    "Runs the brx2com bridge driver in this process, plugs in a cable and offers the cable's\n"
    "serial port as a pseudo-terminal that any serial program opens like /dev/ttyUSB0. The\n"
    "first line of the output is the terminal's path. The port opens when a program opens the\n"
    "terminal (DTR goes on) and closes when the last one closes it; the baud rate, stop bits\n"
    "and RTS/CTS flow control a program sets on the terminal reach the cable. Ctrl+C, SIGTERM,\n"
    "SIGHUP (the terminal closed) and SIGQUIT stop it: the port is closed, the device\n"
    "removed, the link withdrawn and the driver's resources checked.\n"
    "\n"
    "Cable:\n"
    "  --sim                  a simulated cable (the default when no real cable is found)\n"
    "  --usb                  a real cable through libusb; fails when there is none\n"
    "  --list                 list the USB devices that look like the cable, then exit\n"
    "  --device BUS:ADDR      the real cable at this place (as lsusb shows it)\n"
    "  --ids VVVV:PPPP        the real cable's vendor and product ids (default 1234:00ab)\n"
    "  --detach-kernel-driver take the cable from a kernel driver bound to it\n"
    "\n"
    "Far end of a simulated cable:\n"
    "  --gauge standard|full|FILE  a gauge holding the built-in readings, a full memory, or\n"
    "                              the readings of a data file (the default: standard)\n"
    "  --serial-device PATH   another serial device (for example gauge-sim's terminal)\n"
    "  --loop-back            a loop-back plug: the port receives what it sends\n"
    "  --silent               the gauge never answers (for tests)\n"
    "  --pull-after N         pull the cable out once the gauge has sent N bytes of a reply\n"
    "                         (for tests)\n"
    "\n"
    "  --link PATH            also offer the terminal under PATH (a symbolic link), for\n"
    "                         example \"$XDG_RUNTIME_DIR/ttyBRX0\"; only a link to a\n"
    "                         pseudo-terminal is replaced there, and it is removed at the end\n"
    "                         only while it still points to this terminal\n"
    "  --link-anywhere        allow --link in a folder any user may write to (such as /tmp),\n"
    "                         where another user could take the name first\n"
    "  --verbose              report port opens, closes and line settings on standard error\n"
    "  --help                 show this text\n"
    "  --version              show the version\n"
    "\n"
    "Exit status: 0 stopped by a signal, 1 could not start, 2 bad command line, 3 the cable\n"
    "was unplugged, 4 the driver left resources behind (reported on standard error).\n";

namespace {
using options::StoreCount;

// A value other than the two built-in names is taken as a file name, and whether that file exists
// is not looked at here. A data file that is itself called "full" can still be named as "./full".
bool SetGauge(HostOptions& o, const std::string& v) {
    o.farEnd = FarEndKind::Gauge;
    // Gauge is also the default of farEnd, so farEnd alone cannot tell a given --gauge from none.
    // Conflict needs the difference to refuse --gauge together with --usb.
    o.farEndChosen = true;
    if (v == "standard" || v == "full") {
        o.gauge = v == "full" ? GaugeSet::Full : GaugeSet::Standard;
    } else {
        o.gauge = GaugeSet::DataFile;
        o.gaugeFile = v;
    }
    // An empty value is refused only after the fields were written, so the caller has to go by the
    // result and not by the options.
    return !v.empty();
}

// The table is built on the first call and lives until the program ends, so the reference handed
// out stays valid.
const options::ValueHandlers<HostOptions>& ValueOptions() {
    static const options::ValueHandlers<HostOptions> handlers = {
        {"--gauge", SetGauge},
        {"--serial-device",
         [](HostOptions& o, const std::string& v) {
             // The far-end options overwrite each other and the last one decides: "--gauge full
             // --serial-device PATH" ends with Device, while gauge keeps Full.
             o.farEnd = FarEndKind::Device;
             o.farEndChosen = true;
             o.serialDevice = v;
             return !v.empty();
         }},
        {"--pull-after",
         [](HostOptions& o, const std::string& v) { return StoreCount(v, o.pullAfterBytes); }},
        {"--link",
         [](HostOptions& o, const std::string& v) {
             o.link = v;
             return !v.empty();
         }},
        {"--device",
         [](HostOptions& o, const std::string& v) {
             // Stored before it is checked: a value that does not parse leaves device empty and is
             // reported by the false result.
             o.device = usbhost::ParseDeviceAddress(v);
             return o.device.has_value();
         }},
        {"--ids",
         [](HostOptions& o, const std::string& v) {
             // ids is not optional, so the parsed value goes through a local first; a value that
             // does not parse leaves the earlier ids in place.
             const auto ids = usbhost::ParseCableIds(v);
             if (ids) o.ids = *ids;
             return ids.has_value();
         }},
    };
    return handlers;
}

// These handlers return nothing, as there is no value to refuse. --sim and --usb set the same
// field, so giving both is no conflict: the later one counts.
const options::FlagHandlers<HostOptions>& Flags() {
    static const options::FlagHandlers<HostOptions> flags = {
        {"--help", [](HostOptions& o) { o.help = true; }},
        {"-h", [](HostOptions& o) { o.help = true; }},
        {"--sim", [](HostOptions& o) { o.cable = CableKind::Simulated; }},
        {"--version", [](HostOptions& o) { o.version = true; }},
        {"--usb", [](HostOptions& o) { o.cable = CableKind::Usb; }},
        {"--list", [](HostOptions& o) { o.list = true; }},
        {"--detach-kernel-driver", [](HostOptions& o) { o.detachKernelDriver = true; }},
        {"--loop-back",
         [](HostOptions& o) {
             o.farEnd = FarEndKind::LoopBack;
             o.farEndChosen = true;
         }},
        {"--silent", [](HostOptions& o) { o.silentGauge = true; }},
        {"--verbose", [](HostOptions& o) { o.verbose = true; }},
        {"--link-anywhere", [](HostOptions& o) { o.linkAnywhere = true; }},
    };
    return flags;
}

// Options that only make sense for one kind of cable.
std::string Conflict(const HostOptions& o) {
    // With neither --sim nor --usb the kind stays Any and passes both cable checks below, because
    // which cable will be used is not settled yet. So --list alone is accepted, and so is --gauge
    // alone.
    const bool usbOnly = o.list || o.device || o.detachKernelDriver;
    if (o.cable == CableKind::Simulated && usbOnly)
        return "--list, --device and --detach-kernel-driver are for a real cable (--usb)";
    // pullAfterBytes is tested for being set, not for being above zero.
    if (o.cable == CableKind::Usb && (o.farEndChosen || o.silentGauge || o.pullAfterBytes))
        return "--gauge, --serial-device, --loop-back, --silent and --pull-after are for a "
               "simulated cable (--sim)";
    if (o.linkAnywhere && o.link.empty()) return "--link-anywhere goes with --link PATH";
    // farEnd starts as Gauge, so --silent on its own passes, while "--silent --loop-back" is
    // refused.
    if ((o.silentGauge || o.pullAfterBytes) && o.farEnd != FarEndKind::Gauge)
        return "--silent and --pull-after play faults of the gauge (--gauge)";
    return "";
}
}  // namespace

// When error is not empty, the options may be filled only in part; callers have to look at error
// first.
ParsedHostOptions ParseHostOptions(const std::vector<std::string>& args) {
    ParsedHostOptions parsed;
    parsed.error = options::Apply(args, Flags(), ValueOptions(), parsed.options);
    // Skipped after a parse error, so that the message about the bad option is not replaced by one
    // about a combination.
    if (parsed.error.empty()) parsed.error = Conflict(parsed.options);
    return parsed;
}
