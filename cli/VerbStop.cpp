// The stop of a verb that runs kernels, on SIGINT, SIGTERM or SIGHUP.
#include "cli/Commands.h"

namespace r2p {

namespace {
constexpr const char* ClearTerminalLine = "\r\033[K"; // the progress line and the terminal's "^C"
} // namespace

TStopOnSignals StopOnSignals(const TVerbStreams& io, TStopOnSignals::TBlockingCalls calls)
{
    const bool terminal = io.ErrIsTerminal;
    return TStopOnSignals(
        [terminal](int signal) {
            const std::string name = TerminationSignalName(signal);
            return std::string(terminal ? ClearTerminalLine : "") + "rect2polar-cli: " + name +
                   ": stopping after the current run; a second " + name + " ends the program at once\n";
        },
        calls);
}

int InterruptedExit(const TStopOnSignals& stop, const TVerbStreams& io, const std::string& done,
                    const std::string& kept)
{
    io.Out.flush();
    io.Err << "rect2polar-cli: interrupted after " << done << " (" << TerminationSignalName(stop.Signal()) << ")"
           << (kept.empty() ? "" : "; ") << kept << '\n'
           << std::flush;
    return ExitStatusOfSignal(stop.Signal());
}

} // namespace r2p
