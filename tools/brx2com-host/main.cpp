// brx2com-host: the bridge driver serving a cable's port as a pseudo-terminal on Linux.
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <iostream>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "VeltaVersion.h"
#include "acquisition/GaugeReply.h"
#include "tools/brx2com-host/DriverHost.h"
#include "tools/brx2com-host/EventSignal.h"
#include "tools/brx2com-host/HostLoop.h"
#include "tools/brx2com-host/HostOptions.h"
#include "tools/brx2com-host/PseudoTerminal.h"
#include "tools/brx2com-host/SimulatedCable.h"
#include "tools/brx2com-host/UsbCable.h"
#include "tools/gauge-sim/GaugeReadings.h"

namespace {
constexpr int kExitStopped = 0;
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;
constexpr int kExitUnplugged = 3;
// Takes the place of whatever other code Serve would return once it has a cable, even that of a
// clean stop.
constexpr int kExitLeak = 4;

// Goes to stderr, so stdout carries just what was asked for: the terminal's path, the list, the
// help or the version.
void Say(const std::string& text) { std::cerr << "brx2com-host: " << text << '\n'; }

// Blocked in every thread (so before the first is made) and taken from a descriptor instead.
// A closed terminal (SIGHUP) and Ctrl+\\ (SIGQUIT) stop the host as Ctrl+C does, so the link
// goes and the driver's removal and check still run.
int TakeOverStopSignals() {
    sigset_t stop;
    sigemptyset(&stop);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaddset(&stop, signal);
    pthread_sigmask(SIG_BLOCK, &stop, nullptr);
    // Writing to a pipe or socket whose reader has gone then fails with EPIPE instead of ending
    // the process.
    signal(SIGPIPE, SIG_IGN);
    return signalfd(-1, &stop, SFD_CLOEXEC);
}

// False only for a data file that could not be used; the reason is printed by then and `reply` is
// left as it was. GaugeSet::Full gets the long built-in set, and a choice other than that or a
// data file gets the standard one.
bool GaugeReply(const HostOptions& options, std::vector<std::uint8_t>& reply) {
    GaugeMemory memory;
    if (options.gauge == GaugeSet::DataFile) {
        LoadedReadings loaded = ReadingsFromDataFile(options.gaugeFile);
        if (!loaded.error.empty()) {
            Say(loaded.error);
            return false;
        }
        memory = std::move(loaded.memory);
    } else {
        memory = DemoReadings(options.gauge == GaugeSet::Full);
    }
    reply = EncodeGaugeReply(memory);
    return true;
}

struct ChosenCable {
    std::unique_ptr<Cable> cable;
    int exitCode = kExitStopped;  // when there is no cable: why the program ends
};

// No cable together with kExitStopped has two meanings: the list was printed, or nothing was found
// and a simulated cable may stand in. ChooseCable tells them apart by `options.list`, so keep both
// ends in step when a new case is added.
ChosenCable RealCable(const HostOptions& options, Cable::UnplugHandler onUnplug) {
    auto usb = std::make_unique<UsbCable>();
    // The order matters: Find uses the library's context, which is null when the library did not
    // start. Either way Problem() holds the reason.
    const bool found = usb->LibraryStarted() && usb->Find(options.ids, options.device);
    if (options.list) {
        if (!found) {
            Say(usb->Problem());
            return {nullptr, kExitFailure};
        }
        std::cout << usb->List(options.ids) << std::endl;
        return {nullptr, kExitStopped};
    }
    // A library that did not start ends up here too, so it also leads to the simulated cable
    // unless a USB cable was demanded.
    if (!found) {
        if (options.cable == CableKind::Usb) {
            Say(usb->Problem());
            return {nullptr, kExitFailure};
        }
        Say("no cable found, so a simulated cable is served (--sim)");
        return {nullptr, kExitStopped};
    }
    // A cable that was found but cannot be opened is a failure for either kind of request; no
    // simulated cable takes its place.
    if (!usb->Connect(options.ids, options.detachKernelDriver, std::move(onUnplug))) {
        Say(usb->Problem());
        return {nullptr, kExitFailure};
    }
    return {std::move(usb), kExitStopped};
}

ChosenCable ChooseCable(const HostOptions& options, const Cable::UnplugHandler& onUnplug) {
    // Listing looks at the real bus even when a simulated cable was chosen.
    if (options.cable != CableKind::Simulated || options.list) {
        ChosenCable real = RealCable(options, onUnplug);
        if (real.cable || real.exitCode != kExitStopped || options.list) return real;
    }
    SimulatedCable::FarEnd farEnd;
    farEnd.kind = options.farEnd;
    farEnd.device = options.serialDevice;
    farEnd.gaugeFaults = {options.silentGauge, options.pullAfterBytes};
    // The reply is built just for a gauge at the far end, so a bad data file cannot stop the other
    // kinds.
    if (options.farEnd == FarEndKind::Gauge && !GaugeReply(options, farEnd.gaugeReply))
        return {nullptr, kExitFailure};
    auto simulated = std::make_unique<SimulatedCable>(farEnd, onUnplug);
    if (!simulated->Error().empty()) {
        Say(simulated->Error());
        return {nullptr, kExitFailure};
    }
    return {std::move(simulated), kExitStopped};
}

// Offers the started cable's port on a terminal until a stop signal or the cable leaves; sets
// `removed` once the device was removed for a cable that left.
int ServePort(const HostOptions& options, DriverHost& host, Cable& cable,
              const EventSignal& unplugged, int signalFd, bool& removed) {
    // Declared here so that it outlives the loop and still exists while the device of an unplugged
    // cable is removed below.
    PseudoTerminal terminal;
    if (!terminal.Create() ||
        (!options.link.empty() && !terminal.MakeLink(options.link, options.linkAnywhere))) {
        Say(terminal.Error());
        return kExitFailure;
    }
    // Printed after the link was made, and flushed, so a program reading this through a pipe can
    // open either name at once.
    std::cout << terminal.Path() << std::endl;
    HostLoop loop(terminal, cable, host.PortNumber(cable.Pdo()), unplugged, options.verbose);
    switch (loop.Run(signalFd)) {
        case HostLoop::Outcome::Stopped:
            return kExitStopped;
        case HostLoop::Outcome::Failed:
            return kExitFailure;
        case HostLoop::Outcome::Unplugged:
            break;
    }
    Say("the cable was unplugged");
    host.Remove(cable.Pdo(), true);  // the session ends with it, before the terminal hangs up
    // Tells Serve not to remove the same device a second time.
    removed = true;
    return kExitUnplugged;
}

int Serve(const HostOptions& options, int signalFd) {
    // Declared before the cable, whose unplug handler holds a reference to it, so it is destroyed
    // after the cable.
    EventSignal unplugged;
    ChosenCable chosen = ChooseCable(options, [&unplugged] { unplugged.Raise(); });
    if (!chosen.cable) return chosen.exitCode;
    Cable& cable = *chosen.cable;
    DriverHost host;
    // Stands when the driver does not start; ServePort replaces it otherwise.
    int exitCode = kExitFailure;
    bool removed = true;  // a device that did not start was removed by the start
    if (const std::string problem = host.Start(cable.Pdo()); !problem.empty()) {
        Say(problem);
    } else {
        removed = false;
        exitCode = ServePort(options, host, cable, unplugged, signalFd, removed);
    }
    // The order is fixed. Removal needs the cable's Pdo(), which for a USB cable is null after
    // Detach, so it comes first. The check for leftovers comes last, when device and cable are
    // both gone and nothing still in use can be counted.
    if (!removed) host.Remove(cable.Pdo(), false);
    cable.Detach();
    chosen.cable.reset();
    const std::vector<std::string> leaks = host.UnloadAndCheck();
    for (const std::string& leak : leaks) Say("the driver left something behind: " + leak);
    return leaks.empty() ? exitCode : kExitLeak;
}
}  // namespace

int main(int argc, char* argv[]) {
    // The first argument is the program's own name, so parsing starts at the second.
    const std::span<char*> arguments(argv, static_cast<std::size_t>(argc));
    const ParsedHostOptions parsed =
        ParseHostOptions(std::vector<std::string>(arguments.begin() + 1, arguments.end()));
    if (!parsed.error.empty()) {
        Say(parsed.error + " (see brx2com-host --help)");
        return kExitUsage;
    }
    if (parsed.options.help) {
        std::cout << kHostHelp;
        return kExitStopped;
    }
    if (parsed.options.version) {
        std::cout << "brx2com-host " << kVeltaVersion << '\n';
        return kExitStopped;
    }
    const int signalFd = TakeOverStopSignals();
    const int exitCode = Serve(parsed.options, signalFd);
    ::close(signalFd);
    return exitCode;
}
