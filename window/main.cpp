// rect2polar-bench: the main window program. With --chart REPORT --output
// FILE it draws the chart of a saved report into a PNG or SVG file instead
// and ends, without a window or a display; --help and --version need no
// display either.
#include "bench/BenchDataSets.h"
#include "isolation/KernelWorker.h"
#include "kernels/KernelLibrary.h"
#include "platform/CpuAffinity.h"
#include "platform/TerminationSignals.h"
#include "report/ReportFile.h"
#include "window/ChartWindow.h"
#include "window/MainForm.h"
#include "window/Pictures.h"

#include <QApplication>
#include <QMessageBox>

#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

namespace r2p {

namespace {
// Exit statuses, as rect2polar-cli has them.
constexpr int ExitFailure = 1;    // no display; a report that cannot be read (--chart)
constexpr int ExitUsage = 2;      // a bad argument; a refused kernel library
constexpr int ExitWriteError = 4; // a chart that could not be written
constexpr const char* ChartUsage = "usage: rect2polar-bench --chart REPORT.txt --output chart.png|chart.svg\n";
constexpr const char* Help =
    "usage: rect2polar-bench [--kernels FILE.so]... [--cpu N] [Qt options]\n"
    "       rect2polar-bench --chart REPORT.txt --output FILE.png|FILE.svg\n"
    "       rect2polar-bench --help | --version\n"
    "\n"
    "The window of the rect2polar benchmark and validation tool for x87\n"
    "rectangular-to-polar kernels; rect2polar-cli runs the same commands from a\n"
    "terminal.\n"
    "\n"
    "  --kernels FILE.so   load a kernel library built against <rect2polar/kernel.h>;\n"
    "                      its kernels join the selection groups (repeatable)\n"
    "  --cpu N             run the commands pinned to processor N\n"
    "  --chart REPORT.txt  with --output FILE: write the chart of a saved report as\n"
    "                      PNG, or SVG for a name ending in .svg, without a window\n"
    "                      or a display\n"
    "  --help, -h          print this help and exit\n"
    "  --version           print the version and exit\n"
    "\n"
    "The window needs a display (DISPLAY or WAYLAND_DISPLAY, or a Qt platform\n"
    "chosen with QT_QPA_PLATFORM or -platform).\n"
    "\n"
    "Exit status: 0 success; 1 no display, or a report that cannot be read\n"
    "(--chart); 2 a bad argument or a refused kernel library; 4 a chart that\n"
    "could not be written. SIGINT, SIGTERM and SIGHUP end the program by that\n"
    "signal, never in the middle of a save.\n"
    "\n"
    "See rect2polar-bench(1) and rect2polar-cli(1).\n";

// The last safety net: an exception that escapes an event handler is shown
// and the program goes on. Handlers catch their own in TMainForm::Guarded.
class TApplication : public QApplication {
public:
    using QApplication::QApplication;
    bool notify(QObject* receiver, QEvent* event) override
    {
        try {
            return QApplication::notify(receiver, event);
        } catch (const std::exception& e) {
            QMessageBox::critical(nullptr, applicationName(), QString::fromStdString(MessageWithFullStop(e.what())));
        } catch (...) {
            QMessageBox::critical(nullptr, applicationName(), "Unknown exception.");
        }
        return false;
    }
};

bool HasArgument(int argc, char** argv, std::initializer_list<const char*> names)
{
    for (int i = 1; i < argc; ++i)
        for (const char* name : names)
            if (std::strcmp(argv[i], name) == 0)
                return true;
    return false;
}

// Whether the window's platform can be had: Qt's default platform on Linux
// needs an X display; another one is chosen explicitly.
bool HasDisplay(int argc, char** argv)
{
    for (const char* variable : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        if (const char* value = std::getenv(variable); value && *value)
            return true;
    return HasArgument(argc, argv, {"-platform", "--platform"});
}

// Whether two names are the same file, also through links.
bool SameFile(const char* a, const char* b)
{
    std::error_code error;
    return std::filesystem::equivalent(a, b, error);
}

// --chart REPORT --output FILE, in either order; anything else is a usage error.
int ChartMain(int argc, char** argv)
{
    const char* report = nullptr;
    const char* output = nullptr;
    for (int i = 1; i < argc; ++i) {
        const char*& target = std::strcmp(argv[i], "--chart") == 0 ? report : output;
        if ((std::strcmp(argv[i], "--chart") != 0 && std::strcmp(argv[i], "--output") != 0) || i + 1 >= argc || target) {
            std::fputs(ChartUsage, stderr);
            return ExitUsage;
        }
        target = argv[++i];
    }
    if (!report || !output) {
        std::fputs(ChartUsage, stderr);
        return ExitUsage;
    }
    if (SameFile(report, output)) {
        std::fprintf(stderr, "rect2polar-bench: --output names the report itself; the chart would replace it\n");
        return ExitUsage;
    }
    // Drawing needs no screen: without a platform chosen, use the offscreen one.
    if (std::getenv("QT_QPA_PLATFORM") == nullptr)
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    int qtArgc = 1;
    QGuiApplication app(qtArgc, argv);
    std::vector<std::string> lines;
    try {
        lines = LoadReportFile(report);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "rect2polar-bench: %s\n", e.what());
        return ExitFailure;
    }
    const QString path = QString::fromLocal8Bit(output);
    QString error;
    if (!SaveChart(lines, path, ChartFormatOf(path), error)) {
        std::fprintf(stderr, "rect2polar-bench: %s\n", error.toLocal8Bit().constData());
        return ExitWriteError;
    }
    return EXIT_SUCCESS;
}
} // namespace

namespace {
struct TWindowOptions {
    std::vector<std::string> Libraries;  // --kernels FILE.so, may be repeated
    std::optional<int> Cpu;              // --cpu N: the processor the commands run on
};

// The window's options. Returns false, having said why, for anything else.
bool ParseArguments(int argc, char** argv, TWindowOptions& options)
{
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--kernels") == 0 && i + 1 < argc) {
            options.Libraries.emplace_back(argv[++i]);
        } else if (std::strcmp(argv[i], "--cpu") == 0 && i + 1 < argc) {
            char* end = nullptr;
            const long cpu = std::strtol(argv[i + 1], &end, 10);
            if (end == argv[i + 1] || *end != '\0' || cpu < 0 || cpu > 1 << 20) {
                std::cerr << "rect2polar-bench: --cpu takes a processor number, not '" << argv[i + 1] << "'\n";
                return false;
            }
            options.Cpu = static_cast<int>(cpu);
            ++i;
        } else {
            std::cerr << "rect2polar-bench: unknown argument '" << argv[i] << "'\n"
                      << "usage: rect2polar-bench [--kernels FILE.so]... [--cpu N]\n"
                      << "       rect2polar-bench --chart REPORT.txt --output FILE.png|FILE.svg\n"
                      << "       rect2polar-bench --help | --version\n";
            return false;
        }
    }
    return true;
}
} // namespace

} // namespace r2p

using namespace r2p;

int main(int argc, char** argv)
{
    // Answered before Qt starts: they need no display.
    if (HasArgument(argc, argv, {"--help", "-h"})) {
        std::fputs(Help, stdout);
        return std::fflush(stdout) == 0 && !std::ferror(stdout) ? EXIT_SUCCESS : ExitWriteError;
    }
    if (HasArgument(argc, argv, {"--version"})) {
        std::printf("rect2polar-bench %s\n", R2P_VERSION);
        return std::fflush(stdout) == 0 && !std::ferror(stdout) ? EXIT_SUCCESS : ExitWriteError;
    }
    if (HasArgument(argc, argv, {"--chart"}))
        return ChartMain(argc, argv);
    if (!HasDisplay(argc, argv)) {
        std::cerr << "rect2polar-bench: no display (neither DISPLAY nor WAYLAND_DISPLAY is set); run it in a desktop "
                     "session, or choose a Qt platform with QT_QPA_PLATFORM\n";
        return ExitFailure;
    }
    // Before Qt starts its threads, which inherit the blocked signals: the
    // termination signals are taken on this thread alone, so that none
    // interrupts a save.
    TTerminationSignals termination;
    TApplication app(argc, argv);
    QApplication::setApplicationName("rect2polar-bench");
    QApplication::setWindowIcon(ProgramIcon());
    // QApplication has taken its own options out of argv.
    TWindowOptions options;
    if (!ParseArguments(argc, argv, options))
        return ExitUsage;
    // A library that cannot be loaded is said on standard error and in a
    // box that lets the user start without it or exit.
    // The program's lists: the built-in kernels and those of the libraries.
    TCatalogue kernels;
    if (!LoadKernelLibrariesAtStart(kernels, options.Libraries, std::cerr, AskStartWithoutLibraries))
        return ExitUsage;
    // The commands run on the window's command thread, which this thread
    // starts and which inherits its pin: every benchmark measures on the one
    // processor. A refused pin is said once and the program goes on.
    std::string pinRefused;
    if (options.Cpu) {
        const TPinResult pin = PinCallingThreadToCpu(*options.Cpu);
        if (!pin.Pinned) {
            pinRefused = pin.Message;
            std::cerr << "rect2polar-bench: " << pin.Message << "; running unpinned\n";
        }
    }
    LoadWindowFontFile();
    int result;
    {
        TMainCore core(kernels);
        TMainForm MainForm(core);
        MainForm.WatchTerminationSignals(termination);
        MainForm.show();
        if (!pinRefused.empty())
            QTimer::singleShot(0, &MainForm, [&MainForm, pinRefused] {
                MainForm.ShowNotice(QApplication::applicationName(),
                                    QString::fromStdString(MessageWithFullStop(pinRefused + "; the benchmarks run unpinned")));
            });
        result = QApplication::exec();
    }
    ReleaseBenchDataSets();
    return result;
}
