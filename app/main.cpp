// rect2polar-bench: the main window program.
#include "app/MainForm.h"
#include "bench/BenchDataSets.h"

#include <QApplication>
#include <QMessageBox>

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

int main(int argc, char** argv)
{
    TApplication app(argc, argv);
    QApplication::setApplicationName("rect2polar-bench");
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
