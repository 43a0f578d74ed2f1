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
#include <QGroupBox>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextEdit>
#include <QtTest/QtTest>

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
        LoadKernelLibrariesIsolated({R2P_EXAMPLE_C});
        LoadKernelLibrariesIsolated({R2P_EXAMPLE_ASM});
        TFakeHostedCore core;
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
        LoadKernelLibrariesIsolated({R2P_TEST_MANY_KERNELS});
        TFakeHostedCore core;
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
            const auto names = CatalogueNames(g.Precision);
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

private:
    // Whether the widget shows whole in the scroll area's viewport.
    static bool VisibleIn(QScrollArea* scroll, QWidget* w)
    {
        const QRect at(w->mapTo(scroll->viewport(), QPoint(0, 0)), w->size());
        return w->isVisible() && scroll->viewport()->rect().contains(at);
    }
};

QTEST_MAIN(MainWindowKernelLibraryTest)
#include "MainWindowKernelLibraryTests.moc"
