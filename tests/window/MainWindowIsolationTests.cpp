// The window with faulty kernel libraries: a loaded kernel that crashes,
// aborts or hangs in its worker becomes a failed verdict or a failure line
// and one message box after the command, and the window, its report and the
// other kernels' results stay.
#include "FakeHost.h"
#include "isolation/KernelWorker.h"
#include "kernels/KernelLibrary.h"
#include "platform/FloatEnvironment.h"
#include "window/MainForm.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTextBlock>
#include <QTextEdit>
#include <QToolTip>
#include <QProgressDialog>
#include <QTimer>
#include <QtTest/QtTest>

namespace {
// The lists the tests' libraries join, as a program's catalogue.
r2p::TCatalogue& Loaded()
{
    static r2p::TCatalogue catalogue;
    return catalogue;
}
} // namespace

using namespace r2p;

class MainWindowIsolationTest : public QObject {
    Q_OBJECT

    static QStringList ReportLines(TMainForm& form)
    {
        return form.findChild<QTextEdit*>("ReportRichEdit")->toPlainText().split('\n');
    }

    // The tooltip that hovering the report's line shows; empty for none.
    static QString TipOfLine(TMainForm& form, int line)
    {
        auto* report = form.findChild<QTextEdit*>("ReportRichEdit");
        const QTextBlock block = report->document()->findBlockByNumber(line);
        const QPoint at = report->cursorRect(QTextCursor(block)).center() + QPoint(4, 0);
        QHelpEvent hover(QEvent::ToolTip, at, report->viewport()->mapToGlobal(at));
        QApplication::sendEvent(report->viewport(), &hover);
        return QToolTip::isVisible() ? QToolTip::text() : QString();
    }

private slots:
    void initTestCase()
    {
        SetKernelWorkerProgram(R2P_WORKER);
        SetKernelWorkerTimeLimit(std::chrono::milliseconds(2000));
        for (const char* variant : {"break_abort", "break_endless", "break_crash", "forge_messages"})
            LoadKernelLibrariesIsolated(Loaded(), {std::string(R2P_TEST_LIBRARY_DIR) + "/libr2p_test_" + variant + ".so"});
    }

    void faultsBecomeFailuresAndOneMessageEach()
    {
        TFakeHostedCore core(Loaded());
        core.host.Fake.Pause = [](int) {};
        core.SettleDelayMs = 0;
        TMainForm form(core);
        std::vector<QString> messages;
        form.ShowErrorMessage = [&](const QString&, const QString& text) { messages.push_back(text); };
        const int abortItem = Loaded().Index(TPrecision::Double, "Test_break_abort");
        const int endlessItem = Loaded().Index(TPrecision::Double, "Test_break_endless");
        QVERIFY(abortItem > 0 && endlessItem > 0);
        auto select = [&](int item) {
            QTest::mouseClick(form.findChild<QRadioButton*>(
                                  QString("DoubleFunctionSelectionRadioGroup_Item%1").arg(item)),
                              Qt::LeftButton, {}, QPoint(6, 8));
            QCOMPARE(core.DoubleFunctionSelectionRadioGroup.ItemIndex(), item);
        };

        select(abortItem);
        QTest::mouseClick(form.findChild<QPushButton*>("ValidateDoubleButton"), Qt::LeftButton);
        QCOMPARE(ReportLines(form).last(), QString("Test_break_abort\tDouble\t9\tFailed"));
        QCOMPARE(core.ValidationEdit.Color, TColor::Red);
        QCOMPARE(messages.size(), std::size_t{1});
        QVERIFY2(messages[0].contains("kernel 'Test_break_abort' Double") && messages[0].contains("aborted (SIGABRT) on X = "),
                 qPrintable(messages[0]));
        // The field's tooltip says what happened.
        QVERIFY(form.findChild<QLineEdit*>("ValidationEdit")->toolTip().contains("aborted (SIGABRT) on X = "));
        // The lists the control-word test drives are where they were.
        QCOMPARE(core.Set8087PrecisionRadioGroup.ItemIndex(), 2);
        QCOMPARE(core.SetRoundModeRadioGroup.ItemIndex(), 0);

        select(endlessItem);
        QTest::mouseClick(form.findChild<QPushButton*>("BenchmarkDoubleButton"), Qt::LeftButton);
        QVERIFY(ReportLines(form).contains("Test_break_endless\tDouble\t9\tFailed\t9999\t9999"));
        QCOMPARE(messages.size(), std::size_t{2});
        QVERIFY2(messages[1].contains("did not return: no progress for 2.") &&
                     messages[1].contains(" in all) during the benchmark run on X = 1000, Y = 1000"),
                 qPrintable(messages[1]));
        // The earlier line is still in the report, and the window answers.
        QVERIFY(ReportLines(form).contains("Test_break_abort\tDouble\t9\tFailed"));
        QVERIFY(form.isEnabled());

        // A built-in kernel's result line moves the lines (the report is
        // ordered); hovering each failure line still shows its own fault, a
        // line without one shows none, and the report's text holds none.
        select(0);
        QTest::mouseClick(form.findChild<QPushButton*>("BenchmarkDoubleButton"), Qt::LeftButton);
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        const QStringList lines = ReportLines(form);
        QCOMPARE(lines.size(), 3);
        QVERIFY(lines.indexOf("Test_break_abort\tDouble\t9\tFailed") != 0);
        for (int i = 0; i < lines.size(); ++i) {
            const QString tip = TipOfLine(form, i);
            if (lines[i].startsWith("Test_break_abort"))
                QCOMPARE(tip, messages[0]);
            else if (lines[i].startsWith("Test_break_endless"))
                QCOMPARE(tip, messages[1]);
            else
                QVERIFY2(tip.isEmpty() && lines[i].startsWith("RegtToPolMQSPas1\tDouble"), qPrintable(lines[i] + tip));
        }
        QVERIFY(!lines.join('\n').contains("aborted"));
        WriteX87ControlWord(X87StartControlWord);
    }

    // Stop in the progress window ends a loaded kernel's worker at once (with
    // a time limit that would otherwise hold the test for ten minutes): the
    // run leaves no line and no fault box, the lamp keeps its colour, one
    // box says what was stopped, and the window goes on.
    void stopEndsALoadedKernelsWorkerAtOnce()
    {
        TFakeHostedCore core(Loaded());
        core.host.Fake.Pause = [](int) {};
        core.SettleDelayMs = 0;
        TMainForm form(core);
        form.ProgressDelayMs = 100;
        std::vector<QString> messages, notices;
        form.ShowErrorMessage = [&](const QString&, const QString& text) { messages.push_back(text); };
        form.ShowNotice = [&](const QString&, const QString& text) { notices.push_back(text); };
        const int endless = Loaded().Index(TPrecision::Double, "Test_break_endless");
        QVERIFY(endless > 0);
        QTest::mouseClick(form.findChild<QRadioButton*>(QString("DoubleFunctionSelectionRadioGroup_Item%1").arg(endless)),
                          Qt::LeftButton, {}, QPoint(6, 8));
        SetKernelWorkerTimeLimit(std::chrono::minutes(10));
        QTimer stopper;
        QString label;
        connect(&stopper, &QTimer::timeout, this, [&] {
            if (QProgressDialog* progress = form.ProgressWindow(); progress && progress->isVisible()) {
                label = progress->labelText();
                QTest::mouseClick(progress->findChild<QPushButton*>(), Qt::LeftButton);
                stopper.stop();
            }
        });
        stopper.start(20);
        const TColor lamp = core.ValidationEdit.Color;
        const int lines = core.Report.Count();
        QTest::mouseClick(form.findChild<QPushButton*>("BenchmarkDoubleButton"), Qt::LeftButton);
        SetKernelWorkerTimeLimit(std::chrono::milliseconds(2000));
        QCOMPARE(label, QString("Benchmark Double: Test_break_endless Double"));
        QCOMPARE(core.Report.Count(), lines);
        QCOMPARE(core.ValidationEdit.Color, lamp);
        QVERIFY2(messages.empty(), qPrintable(messages.empty() ? QString() : messages[0]));
        QCOMPARE(int(notices.size()), 1);
        QVERIFY2(notices[0].startsWith("Benchmark Double was stopped at Test_break_endless Double"), qPrintable(notices[0]));
        QCOMPARE(form.findChild<QPushButton*>("BenchmarkDoubleButton")->text(), QString("Benchmark Double"));
        // The next run is whole: a built-in kernel's line.
        QTest::mouseClick(form.findChild<QRadioButton*>("DoubleFunctionSelectionRadioGroup_Item0"), Qt::LeftButton, {},
                          QPoint(6, 8));
        QTest::mouseClick(form.findChild<QPushButton*>("ValidateDoubleButton"), Qt::LeftButton);
        QCOMPARE(core.Report.Count(), lines + 1);
        QCOMPARE(core.ValidationEdit.Color, TColor::Green);
        WriteX87ControlWord(X87StartControlWord);
    }

    // What a kernel printed before its fault is in the fault box's details,
    // labelled and escaped, never in the report or the box's text; the next
    // command's box starts afresh.
    void aKernelsPrintingIsTheFaultBoxsDetails()
    {
        TFakeHostedCore core(Loaded());
        core.host.Fake.Pause = [](int) {};
        core.SettleDelayMs = 0;
        TMainForm form(core);
        std::vector<QString> messages;
        form.ShowErrorMessage = [&](const QString&, const QString& text) { messages.push_back(text); };
        std::vector<std::pair<QString, QString>> faultBoxes;
        form.ShowFaultMessage = [&](const QString&, const QString& text, const QString& details) {
            faultBoxes.emplace_back(text, details);
        };
        const int forger = Loaded().Index(TPrecision::Double, "Test_forge_messages");
        QVERIFY(forger > 0);
        QTest::mouseClick(form.findChild<QRadioButton*>(QString("DoubleFunctionSelectionRadioGroup_Item%1").arg(forger)),
                          Qt::LeftButton, {}, QPoint(6, 8));
        QTest::mouseClick(form.findChild<QPushButton*>("ValidateDoubleButton"), Qt::LeftButton);
        QCOMPARE(ReportLines(form).last(), QString("Test_forge_messages\tDouble\t9\tFailed"));
        QCOMPARE(faultBoxes.size(), std::size_t{1});
        QVERIFY2(faultBoxes[0].first.contains("the worker's messages were broken"), qPrintable(faultBoxes[0].first));
        QVERIFY(!faultBoxes[0].first.contains("printed"));
        QVERIFY2(faultBoxes[0].second.contains("kernel 'Test_forge_messages' Double (") &&
                     faultBoxes[0].second.contains(") printed: done"),
                 qPrintable(faultBoxes[0].second));
        QVERIFY(!ReportLines(form).join('\n').contains("printed"));
        // A command whose kernel prints nothing gets the plain box.
        const int abortItem = Loaded().Index(TPrecision::Double, "Test_break_abort");
        QTest::mouseClick(form.findChild<QRadioButton*>(QString("DoubleFunctionSelectionRadioGroup_Item%1").arg(abortItem)),
                          Qt::LeftButton, {}, QPoint(6, 8));
        QTest::mouseClick(form.findChild<QPushButton*>("ValidateDoubleButton"), Qt::LeftButton);
        QCOMPARE(faultBoxes.size(), std::size_t{1});
        QCOMPARE(messages.size(), std::size_t{1});
        WriteX87ControlWord(X87StartControlWord);
    }

    // "Benchmark All" goes past the crashing kernels: every built-in kernel
    // gets its result line, and one message box tells all the faults.
    void benchmarkAllGoesOn()
    {
        TFakeHostedCore core(Loaded());
        core.host.Fake.RaisePriority = [] { return TPriorityRaise::Raised; };
        TMainForm form(core);
        std::vector<QString> messages;
        form.ShowErrorMessage = [&](const QString&, const QString& text) { messages.push_back(text); };
        std::vector<std::pair<QString, QString>> faultBoxes;
        form.ShowFaultMessage = [&](const QString&, const QString& text, const QString& details) {
            faultBoxes.emplace_back(text, details);
        };
        form.ShowNotice = [](const QString&, const QString&) {};
        QTest::mouseClick(form.findChild<QPushButton*>("BenchmarkAllButton"), Qt::LeftButton);
        const QStringList lines = ReportLines(form);
        int results = 0, failures = 0;
        for (const QString& line : lines) {
            const QStringList fields = line.split('\t');
            if (fields.size() == 6 && fields[3] == "Failed")
                ++failures;
            else if (fields.size() == 6 && !fields[0].startsWith("Test_"))
                ++results;
        }
        QCOMPARE(results, 16);
        QCOMPARE(failures, 4);
        // The printing kernel's lines are the box's details.
        QCOMPARE(messages.size(), std::size_t{0});
        QCOMPARE(faultBoxes.size(), std::size_t{1});
        QCOMPARE(faultBoxes[0].first.count("kernel 'Test_"), 4);
        WriteX87ControlWord(X87StartControlWord);
    }
};

QTEST_MAIN(MainWindowIsolationTest)
#include "MainWindowIsolationTests.moc"
