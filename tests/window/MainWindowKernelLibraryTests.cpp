// The window program's options (--kernels, --cpu) and the main window
// started with kernel libraries: their kernels follow the built-in entries of
// the selection groups, the groups and the window grow to fit, as far as the
// screen has room (CTest gives these tests a 1280 x 1024 screen), and
// beyond it the groups' entries scroll; every entry can be picked, and the
// commands run them.
#include "FakeHost.h"
#include "isolation/KernelWorker.h"
#include "kernels/KernelLibrary.h"
#include "platform/FloatEnvironment.h"
#include "window/MainForm.h"

#include <QApplication>
#include <QFileDialog>
#include <QGroupBox>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QtTest/QtTest>

#include <sstream>

namespace {
// The lists the tests' libraries join, as a program's catalogue.
r2p::TCatalogue& Loaded()
{
    static r2p::TCatalogue catalogue;
    return catalogue;
}
} // namespace

using namespace r2p;

class MainWindowKernelLibraryTest : public QObject {
    Q_OBJECT

    struct TPlaces {
        QRect Window, Extended, Double, Single, Report, Clear, Close, Precision;
    };

    static TPlaces PlacesOf(TMainForm& form)
    {
        auto at = [&](const char* name) { return form.findChild<QWidget*>(name)->geometry(); };
        return {form.geometry(), at("ExtendedFunctionSelectionRadioGroup"), at("DoubleFunctionSelectionRadioGroup"),
                at("SingleFunctionSelectionRadioGroup"), at("ReportRichEdit"), at("ClearButton"), at("BitBtn1"),
                at("Set8087PrecisionRadioGroup")};
    }

private slots:
    // Loaded kernels run in the worker program, which the test program does
    // not have beside it.
    void initTestCase() { SetKernelWorkerProgram(R2P_WORKER); }

    // The window program's options: refusals end it before any window with
    // exit 2; --help and --version need no display; a refused pin is said
    // and the window still opens.
    void programOptionsAreCheckedBeforeTheWindowOpens()
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        const struct {
            QStringList Args;
            const char* Says;
        } refusals[] = {
            {{"--cpu", "x"}, "--cpu takes a processor number, not 'x'"},
            {{"--kernels", "/tmp"}, "kernel library /tmp: is not a regular file"},
            {{"--bogus"}, "unknown argument '--bogus'"},
        };
        for (const auto& r : refusals) {
            QProcess run;
            run.setProcessEnvironment(env);
            run.start(R2P_BENCH, r.Args);
            QVERIFY(run.waitForFinished(30000));
            QCOMPARE(run.exitCode(), 2);
            QVERIFY2(run.readAllStandardError().contains(r.Says), r.Says);
        }
        // Without a display: --help and --version answer, the window says
        // what it lacks instead of aborting.
        QProcessEnvironment headless = QProcessEnvironment::systemEnvironment();
        for (const char* variable : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
            headless.remove(variable);
        const struct {
            QStringList Args;
            int Exit;
            QStringList Says;
            bool OnStandardOutput;
        } answers[] = {
            {{"--help"}, 0, {"--kernels FILE.so", "--cpu N", "--chart REPORT.txt", "--version", "Exit status"}, true},
            {{"-h"}, 0, {"usage: rect2polar-bench"}, true},
            {{"--kernels", "x.so", "--help"}, 0, {"usage: rect2polar-bench"}, true},
            {{"--version"}, 0, {QString("rect2polar-bench ") + R2P_VERSION + "\n"}, true},
            {{}, 1, {"no display"}, false},
        };
        for (const auto& a : answers) {
            QProcess run;
            run.setProcessEnvironment(headless);
            run.start(R2P_BENCH, a.Args);
            QVERIFY(run.waitForFinished(30000));
            QCOMPARE(run.exitStatus(), QProcess::NormalExit);
            QCOMPARE(run.exitCode(), a.Exit);
            const QByteArray said = a.OnStandardOutput ? run.readAllStandardOutput() : run.readAllStandardError();
            for (const QString& part : a.Says)
                QVERIFY2(said.contains(part.toUtf8()), said.constData());
        }
        QProcess window;
        window.setProcessEnvironment(env);
        window.start(R2P_BENCH, {"--cpu", "99999"});
        QVERIFY(window.waitForStarted(30000));
        QByteArray said;
        for (int waited = 0; waited < 100 && !said.contains("running unpinned"); ++waited) {
            window.waitForReadyRead(100);
            said += window.readAllStandardError();
        }
        QVERIFY2(said.contains("pinning to CPU 99999 failed"), said.constData());
        QCOMPARE(window.state(), QProcess::Running);
        window.kill();
        window.waitForFinished(30000);
    }

    void groupsAndWindowGrowForTheLoadedKernels()
    {
        TPlaces before;
        {
            TMainCore core;
            TMainForm form(core);
            before = PlacesOf(form);
        }
        // Three kernels for Double and Single, one for Extended.
        LoadKernelLibrariesIsolated(Loaded(), {R2P_EXAMPLE_C});
        LoadKernelLibrariesIsolated(Loaded(), {R2P_EXAMPLE_ASM});
        TFakeHostedCore core(Loaded());
        core.host.Fake.Pause = [](int) {};
        TMainForm form(core);
        const TPlaces after = PlacesOf(form);

        auto* extra = form.findChild<QRadioButton*>("ExtendedFunctionSelectionRadioGroup_Item5");
        QVERIFY(extra);
        QCOMPARE(extra->text(), QString("ExampleDirectC"));
        QCOMPARE(form.findChild<QRadioButton*>("DoubleFunctionSelectionRadioGroup_Item6")->text(),
                 QString("ExampleScaledAsm"));
        QCOMPARE(form.findChild<QRadioButton*>("SingleFunctionSelectionRadioGroup_Item7")->text(),
                 QString("ExampleScaledAsm"));
        // Every item lies inside its group, below the one before it.
        for (const char* group : {"ExtendedFunctionSelectionRadioGroup", "DoubleFunctionSelectionRadioGroup",
                                  "SingleFunctionSelectionRadioGroup"}) {
            auto* box = form.findChild<QGroupBox*>(group);
            const auto radios = box->findChildren<QRadioButton*>();
            for (QRadioButton* r : radios)
                QVERIFY2(box->rect().contains(r->geometry()), qPrintable(r->text()));
        }
        QVERIFY(after.Extended.height() > before.Extended.height());
        QCOMPARE(after.Double.top(), after.Extended.bottom() + (before.Double.top() - before.Extended.bottom()));
        QCOMPARE(after.Single.top(), after.Double.bottom() + (before.Single.top() - before.Double.bottom()));
        const int grown = after.Single.bottom() - before.Single.bottom();
        QVERIFY(grown > 0);
        QCOMPARE(after.Window.height(), before.Window.height() + grown);
        QCOMPARE(after.Window.width(), before.Window.width());
        QCOMPARE(after.Report.height(), before.Report.height() + grown);
        QCOMPARE(after.Clear.top(), before.Clear.top() + grown);
        QCOMPARE(after.Close.top(), before.Close.top() + grown);
        QCOMPARE(after.Precision, before.Precision);

        // Clicking the loaded entry binds its kernel; "Validate Double" then
        // validates it and names it in the report.
        QTest::mouseClick(form.findChild<QRadioButton*>("DoubleFunctionSelectionRadioGroup_Item6"), Qt::LeftButton, {},
                          QPoint(6, 8));
        QCOMPARE(core.DoubleFunctionSelectionRadioGroup.ItemIndex(), 6);
        QTest::mouseClick(form.findChild<QPushButton*>("ValidateDoubleButton"), Qt::LeftButton);
        QCOMPARE(form.findChild<QTextEdit*>("ReportRichEdit")->toPlainText().split('\n').last().section('\t', 0, 0),
                 QString("ExampleScaledAsm"));
        QCOMPARE(form.findChild<QTextEdit*>("ReportRichEdit")->toPlainText().section('\t', 3, 3), QString("Passed"));
        WriteX87ControlWord(X87StartControlWord);
    }

    // Thirty loaded kernels in each precision on a 1280 x 1024 screen: the
    // window stays on the screen, every group in it, and every entry can be
    // scrolled to and picked, with the mouse and with the arrow keys.
    void thirtyKernelsPerPrecisionStayVisibleAndCanBePicked()
    {
        const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
        QCOMPARE(screen.size(), QSize(1280, 1024));
        LoadKernelLibrariesIsolated(Loaded(), {R2P_TEST_MANY_KERNELS});
        TFakeHostedCore core(Loaded());
        core.host.Fake.Pause = [](int) {};
        TMainForm form(core);
        form.show();
        // Room for a title bar above the window.
        QVERIFY2(form.height() <= screen.height() - 40, qPrintable(QString::number(form.height())));
        const QRect bottomRow = form.findChild<QWidget*>("ClearButton")->geometry();
        QVERIFY(bottomRow.bottom() < form.height());
        QCOMPARE(form.findChild<QWidget*>("Set8087PrecisionRadioGroup")->geometry(), QRect(8, 344, 137, 81));
        const struct {
            const char* Group;
            TPrecision Precision;
            TRadioGroupState& State;
        } groups[] = {{"ExtendedFunctionSelectionRadioGroup", TPrecision::Extended, core.ExtendedFunctionSelectionRadioGroup},
                      {"DoubleFunctionSelectionRadioGroup", TPrecision::Double, core.DoubleFunctionSelectionRadioGroup},
                      {"SingleFunctionSelectionRadioGroup", TPrecision::Single, core.SingleFunctionSelectionRadioGroup}};
        int previousBottom = 0;
        int cutOff = 0; // "RectToPol_WEV_IA32_2" beside the scroll bar
        for (const auto& g : groups) {
            auto* box = form.findChild<QGroupBox*>(g.Group);
            QVERIFY2(box && box->isVisible(), g.Group);
            // Each group lies in the window above the bottom row, below the one before it.
            QVERIFY2(box->geometry().top() > previousBottom && box->geometry().bottom() < bottomRow.top(), g.Group);
            previousBottom = box->geometry().bottom();
            const auto names = Loaded().Names(g.Precision);
            QVERIFY(names.size() >= 35);
            auto* scroll = box->findChild<QScrollArea*>();
            QVERIFY2(scroll, g.Group);
            QVERIFY(box->rect().contains(scroll->geometry()));
            QCOMPARE(box->width(), 153); // the group's own width, whatever the names
            QVERIFY(scroll->verticalScrollBar()->isVisible());
            for (int i = 0; i < int(names.size()); ++i) {
                auto* item = box->findChild<QRadioButton*>(QString("%1_Item%2").arg(g.Group).arg(i));
                QVERIFY(item);
                QCOMPARE(item->text().toStdString(), names[std::size_t(i)]);
                // A name too long for its entry ends in an ellipsis and shows
                // whole in its tip; the entry ends left of the scroll bar.
                const QString shown = ShownItemText(*item);
                if (shown != item->text()) {
                    QCOMPARE(item->toolTip(), item->text());
                    QVERIFY2(shown.endsWith(QChar(0x2026)) && item->text().startsWith(shown.chopped(1)), qPrintable(shown));
                    ++cutOff;
                } else {
                    QCOMPARE(shown, item->text());
                    QCOMPARE(item->toolTip(), QString());
                }
                QVERIFY(item->mapTo(box, QPoint(item->width(), 0)).x() <=
                        scroll->verticalScrollBar()->mapTo(box, QPoint(0, 0)).x());
                // Scrolled to, the entry shows whole in the group and takes a click.
                scroll->ensureWidgetVisible(item, 0, 0);
                QVERIFY2(VisibleIn(scroll, item), qPrintable(item->text()));
                QTest::mouseClick(item, Qt::LeftButton, {}, QPoint(6, item->height() / 2));
                QCOMPARE(g.State.ItemIndex(), i);
            }
            // The arrow keys walk the whole list, each entry coming into view.
            auto* first = box->findChild<QRadioButton*>(QString("%1_Item0").arg(g.Group));
            QTest::mouseClick(first, Qt::LeftButton, {}, QPoint(6, first->height() / 2));
            for (int i = 1; i < int(names.size()); ++i) {
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
                QCOMPARE(g.State.ItemIndex(), i);
                QVERIFY2(VisibleIn(scroll, QApplication::focusWidget()), qPrintable(QString::number(i)));
            }
            // A selection that a command makes comes into view as well.
            g.State.SetItemIndex(0);
            form.SyncFromCore();
            QVERIFY(VisibleIn(scroll, first));
        }
        QVERIFY(cutOff > 0);
        WriteX87ControlWord(X87StartControlWord);
    }

    // Libraries refused at start are said on standard error and asked
    // about once, all together: the answer starts without them or not; the
    // others are loaded all the same.
    void librariesRefusedAtStartAreAskedAbout()
    {
        const std::string sound = TestLibrary("sound");
        const std::vector<std::string> paths = {"/nonexistent/missing.so", sound};
        std::vector<QString> asked;
        for (const bool start : {false, true}) {
            std::ostringstream errors;
            const bool started = LoadKernelLibrariesAtStart(Loaded(), paths, errors, [&](const QString& messages) {
                asked.push_back(messages);
                return start;
            });
            QCOMPARE(started, start);
            QVERIFY2(errors.str().find("rect2polar-bench: kernel library /nonexistent/missing.so") == 0, errors.str().c_str());
            QVERIFY(Loaded().Index(TPrecision::Double, "Test_sound") > 0);
        }
        QCOMPARE(asked.size(), std::size_t{2});
        QVERIFY2(asked[0].startsWith("kernel library /nonexistent/missing.so") && asked[0].count('\n') == 0,
                 qPrintable(asked[0]));
        // The second time the loaded one is a duplicate, said as the loader says it.
        QVERIFY2(asked[1].contains("already has a kernel named 'Test_sound'") && asked[1].count('\n') == 1,
                 qPrintable(asked[1]));
        // Nothing refused: nothing is asked.
        std::ostringstream quiet;
        QVERIFY(LoadKernelLibrariesAtStart(Loaded(), {}, quiet, [&](const QString&) { asked.emplace_back(); return false; }));
        QCOMPARE(asked.size(), std::size_t{2});
        QVERIFY(quiet.str().empty());
    }

    // Ctrl+O loads a library and Ctrl+R loads every loaded one again from
    // its file, with the loader's checks and messages; the selection groups
    // show the kernels at once. Both are ignored during a command.
    void ctrlOLoadsAndCtrlRReloadsLibraries()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("libuser.so");
        QVERIFY(QFile::copy(QString::fromStdString(TestLibrary("start_up_crash")), path));
        TFakeHostedCore core(Loaded());
        core.host.Fake.Pause = [](int) {};
        TMainForm form(core);
        std::vector<QString> messages;
        form.ShowErrorMessage = [&](const QString&, const QString& text) { messages.push_back(text); };
        int opened = 0;
        form.RunOpenDialog = [&](QFileDialog& dialog) {
            ++opened;
            return dialog.acceptMode() == QFileDialog::AcceptOpen && dialog.fileMode() == QFileDialog::ExistingFile
                       ? path
                       : QString();
        };
        form.show();
        form.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&form));
        auto lastDoubleItem = [&form] {
            auto* box = form.findChild<QGroupBox*>("DoubleFunctionSelectionRadioGroup");
            const auto names = Loaded().Names(TPrecision::Double);
            auto* item = box->findChild<QRadioButton*>(QString("DoubleFunctionSelectionRadioGroup_Item%1").arg(names.size() - 1));
            return item && item->isVisible() ? item->text() : QString();
        };
        const int before = int(Loaded().Names(TPrecision::Double).size());

        // A library whose start-up code crashes is refused, as at start.
        QTest::keyClick(&form, Qt::Key_O, Qt::ControlModifier);
        QCOMPARE(opened, 1);
        QCOMPARE(messages.size(), std::size_t{1});
        QVERIFY2(messages[0].startsWith("kernel library " + path + ": "), qPrintable(messages[0]));
        QCOMPARE(int(Loaded().Names(TPrecision::Double).size()), before);

        QFile::remove(path);
        QVERIFY(QFile::copy(QString::fromStdString(TestLibrary("break_rounding")), path));
        const QString loadedName = "Test_break_rounding";
        QTest::keyClick(&form, Qt::Key_O, Qt::ControlModifier);
        QCOMPARE(messages.size(), std::size_t{1});
        QCOMPARE(lastDoubleItem(), loadedName);
        const int loadedItem = Loaded().Index(TPrecision::Double, loadedName.toStdString());
        QTest::mouseClick(form.findChild<QRadioButton*>(QString("DoubleFunctionSelectionRadioGroup_Item%1").arg(loadedItem)),
                          Qt::LeftButton, {}, QPoint(6, 8));
        QCOMPARE(core.DoubleFunctionSelectionRadioGroup.ItemIndex(), loadedItem);

        // Loading it again is refused with the loader's message.
        QTest::keyClick(&form, Qt::Key_O, Qt::ControlModifier);
        QCOMPARE(messages.size(), std::size_t{2});
        QVERIFY2(messages[1].contains("already has a kernel named '" + loadedName + "'"), qPrintable(messages[1]));

        // The library is rebuilt under the same file name with another kernel.
        const QString otherName = "Test_break_stack";
        QFile::remove(path);
        QVERIFY(QFile::copy(QString::fromStdString(TestLibrary("break_stack")), path));

        // Ctrl+O and Ctrl+R are ignored while a command runs (here the save dialog's).
        form.RunSaveDialog = [&](QFileDialog&) {
            QTest::keyClick(&form, Qt::Key_O, Qt::ControlModifier);
            QTest::keyClick(&form, Qt::Key_R, Qt::ControlModifier);
            return QString();
        };
        QTest::keyClick(&form, Qt::Key_S, Qt::ControlModifier);
        QCOMPARE(opened, 3);
        QCOMPARE(lastDoubleItem(), loadedName);

        // Idle, Ctrl+R shows the new kernel in the old one's place, and the
        // selection, whose kernel has gone, is item 0.
        QTest::keyClick(&form, Qt::Key_R, Qt::ControlModifier);
        QCOMPARE(messages.size(), std::size_t{2});
        QCOMPARE(lastDoubleItem(), otherName);
        QCOMPARE(Loaded().Index(TPrecision::Double, loadedName.toStdString()), -1);
        QCOMPARE(core.DoubleFunctionSelectionRadioGroup.ItemIndex(), 0);
        QCOMPARE(BoundIndex(TPrecision::Double), 0);
        // A file that is refused now leaves every list as it was.
        QFile::remove(path);
        QVERIFY(QFile::copy(QString::fromStdString(TestLibrary("start_up_crash")), path));
        const auto listed = Loaded().Names(TPrecision::Double);
        const std::vector<std::string> namesBefore(listed.begin(), listed.end());
        QTest::keyClick(&form, Qt::Key_R, Qt::ControlModifier);
        QCOMPARE(messages.size(), std::size_t{3});
        QVERIFY2(messages[2].startsWith("kernel library " + path + ": "), qPrintable(messages[2]));
        const auto listedAfter = Loaded().Names(TPrecision::Double);
        QCOMPARE(std::vector<std::string>(listedAfter.begin(), listedAfter.end()), namesBefore);
        QCOMPARE(lastDoubleItem(), otherName);
        WriteX87ControlWord(X87StartControlWord);
    }

private:
    static std::string TestLibrary(const std::string& variant)
    {
        return std::string(R2P_TEST_LIBRARY_DIR) + "/libr2p_test_" + variant + ".so";
    }

    // Whether the widget shows whole in the scroll area's viewport.
    static bool VisibleIn(QScrollArea* scroll, QWidget* w)
    {
        const QRect at(w->mapTo(scroll->viewport(), QPoint(0, 0)), w->size());
        return w->isVisible() && scroll->viewport()->rect().contains(at);
    }
};

QTEST_MAIN(MainWindowKernelLibraryTest)
#include "MainWindowKernelLibraryTests.moc"
