// The window program's options (--kernels, --cpu) and the main window
// started with kernel libraries: their kernels follow the built-in entries of
// the selection groups, the groups and the window grow to fit, and the
// commands run them.
#include "FakeHost.h"
#include "app/MainForm.h"
#include "isolation/KernelWorker.h"
#include "kernels/KernelLibrary.h"
#include "platform/FloatEnvironment.h"

#include <QApplication>
#include <QGroupBox>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QTextEdit>
#include <QtTest/QtTest>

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
    // exit 2; a refused pin is said and the window still opens.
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
            TMainFormCore core;
            TMainForm form(core);
            before = PlacesOf(form);
        }
        // Three kernels for Double and Single, one for Extended.
        LoadKernelLibrary(R2P_EXAMPLE_C);
        LoadKernelLibrary(R2P_EXAMPLE_ASM);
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
};

QTEST_MAIN(MainWindowKernelLibraryTest)
#include "MainWindowKernelLibraryTests.moc"
