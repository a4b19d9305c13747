#include "tools/velta-cli/StopSignals.h"

#include <signal.h>

#include <csignal>
#include <cstddef>
#include <iterator>
#include <cstdlib>

namespace {

constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};

// A signal handler can only leave word in a variable of static storage.
volatile std::sig_atomic_t caughtSignal = 0;
struct sigaction earlierActions[std::size(kStopSignals)];

void NoteSignal(int signal) { caughtSignal = signal; }

}  // namespace

StopSignals::StopSignals() {
    caughtSignal = 0;
    struct sigaction action {};
    action.sa_handler = NoteSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;  // no SA_RESTART: a wait on the port returns at once
    for (std::size_t i = 0; i < std::size(kStopSignals); ++i) {
        sigaction(kStopSignals[i], &action, &earlierActions[i]);
    }
}

StopSignals::~StopSignals() {
    for (std::size_t i = 0; i < std::size(kStopSignals); ++i) {
        sigaction(kStopSignals[i], &earlierActions[i], nullptr);
    }
}

int StopSignals::Caught() const { return caughtSignal; }

void StopSignals::EndProcess() const {
    const int signal = caughtSignal;
    struct sigaction byDefault {};
    byDefault.sa_handler = SIG_DFL;
    sigemptyset(&byDefault.sa_mask);
    sigaction(signal, &byDefault, nullptr);
    raise(signal);
    std::_Exit(128 + signal);  // only if the signal did not end the process
}
