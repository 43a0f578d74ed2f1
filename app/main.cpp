// rect2polar-bench: the main window program.
#include "app/MainForm.h"
#include "bench/BenchDataSets.h"
#include "kernels/KernelLibrary.h"

#include <QApplication>
#include <QMessageBox>

#include <cstring>
#include <iostream>
#include <string>
#include <vector>

namespace {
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
} // namespace

namespace {
// --kernels FILE.so (may be repeated): kernel libraries whose kernels join the
// selection lists. Returns false, having said why, for anything else.
bool ParseArguments(int argc, char** argv, std::vector<std::string>& libraries)
{
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--kernels") == 0 && i + 1 < argc) {
            libraries.emplace_back(argv[++i]);
        } else {
            std::cerr << "rect2polar-bench: unknown argument '" << argv[i] << "'\n"
                      << "usage: rect2polar-bench [--kernels FILE.so]...\n";
            return false;
        }
    }
    return true;
}
} // namespace

int main(int argc, char** argv)
{
    TApplication app(argc, argv);
    QApplication::setApplicationName("rect2polar-bench");
    // QApplication has taken its own options out of argv.
    std::vector<std::string> libraries;
    if (!ParseArguments(argc, argv, libraries))
        return 2;
    try {
        LoadKernelLibraries(libraries);
    } catch (const EKernelLibraryError& e) {
        std::cerr << "rect2polar-bench: " << e.what() << '\n';
        return 2;
    }
    LoadWindowFontFile();
    int result;
    {
        TMainFormCore core;
        TMainForm MainForm(core);
        MainForm.show();
        result = QApplication::exec();
    }
    ReleaseBenchDataSets();
    return result;
}
