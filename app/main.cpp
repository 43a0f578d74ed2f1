// rect2polar-bench: the main window program. With --chart REPORT --output
// PNG it draws the chart of a saved report into a PNG file instead and ends,
// without a window or a display.
#include "app/ChartWindow.h"
#include "app/MainForm.h"
#include "bench/BenchDataSets.h"
#include "isolation/KernelWorker.h"
#include "kernels/KernelLibrary.h"
#include "platform/CpuAffinity.h"
#include "report/ReportFile.h"

#include <QApplication>
#include <QMessageBox>

#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

namespace {
constexpr int ChartUsageError = 2;
constexpr const char* ChartUsage = "usage: rect2polar-bench --chart REPORT.txt --output chart.png\n";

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

bool AsksForChart(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--chart") == 0)
            return true;
    return false;
}

// --chart REPORT --output PNG, in either order; anything else is a usage error.
int ChartMain(int argc, char** argv)
{
    const char* report = nullptr;
    const char* output = nullptr;
    for (int i = 1; i < argc; ++i) {
        const char*& target = std::strcmp(argv[i], "--chart") == 0 ? report : output;
        if ((std::strcmp(argv[i], "--chart") != 0 && std::strcmp(argv[i], "--output") != 0) || i + 1 >= argc || target) {
            std::fputs(ChartUsage, stderr);
            return ChartUsageError;
        }
        target = argv[++i];
    }
    if (!report || !output) {
        std::fputs(ChartUsage, stderr);
        return ChartUsageError;
    }
    // Drawing needs no screen: without a platform chosen, use the offscreen one.
    if (std::getenv("QT_QPA_PLATFORM") == nullptr)
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    int qtArgc = 1;
    QGuiApplication app(qtArgc, argv);
    try {
        const std::vector<std::string> lines = LoadReportFile(report);
        QString error;
        if (!SaveChartPng(lines, QString::fromLocal8Bit(output), error)) {
            std::fprintf(stderr, "rect2polar-bench: %s\n", error.toLocal8Bit().constData());
            return EXIT_FAILURE;
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "rect2polar-bench: %s\n", e.what());
        return EXIT_FAILURE;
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
                      << "       rect2polar-bench --chart REPORT.txt --output chart.png\n";
            return false;
        }
    }
    return true;
}
} // namespace

int main(int argc, char** argv)
{
    if (AsksForChart(argc, argv))
        return ChartMain(argc, argv);
    TApplication app(argc, argv);
    QApplication::setApplicationName("rect2polar-bench");
    // QApplication has taken its own options out of argv.
    TWindowOptions options;
    if (!ParseArguments(argc, argv, options))
        return 2;
    try {
        LoadKernelLibrariesIsolated(options.Libraries);
    } catch (const EKernelLibraryError& e) {
        std::cerr << "rect2polar-bench: " << e.what() << '\n';
        return 2;
    }
    // The commands run on this thread: pinned, every benchmark measures on
    // the one processor. A refused pin is said once and the program goes on.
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
        TMainFormCore core;
        TMainForm MainForm(core);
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
