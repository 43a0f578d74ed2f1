// The main window under the offscreen platform: its 40 components, the Tab
// order and the keys of the radio groups, creation, "Clear", the radio-group
// rule, the default exception handler, the notice of a refused priority
// raise, the face and pictures on a high-density screen (CTest runs these
// tests also at QT_SCALE_FACTOR=2), saving, printing and the clipboard, the
// tool buttons' tips and keys, the icon, the save dialog's folder, and the
// input and close requests that come while a command runs.
#include "KernelTestSupport.h"
#include "FakeHost.h"
#include "bench/BenchDataSets.h"
#include "platform/FloatEnvironment.h"
#include "window/MainForm.h"
#include "window/Pictures.h"

#include <QApplication>
#include <QClipboard>
#include <QFileDialog>
#include <QFontDatabase>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPrinter>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextEdit>
#include <QToolButton>
#include <QToolTip>
#include <QProgressDialog>
#include <QTextDocument>
#include <QtTest/QtTest>

#include <fstream>
#include <sstream>
#include <unistd.h>

using namespace r2p;

// Drives a main window over a faked host and checks both sides of it: the widgets a user sees and
// the core behind them. A test clicks a widget, presses a key or changes the core directly, the
// command then works on the core's report, fields and handler log, and the widgets show the
// outcome once the form has synchronised. After a direct change to the core, SyncFromCore must run
// before a widget is read. Commands run on a thread of their own, so fake kernels that touch
// widgets must hand the work to the window's thread or post events. The bound kernels and the
// aligned bench views are shared by the whole process, so one test's leftovers could reach the
// next.
class MainWindowTest : public QObject {
    Q_OBJECT

    struct TWindow {
        // The core is declared before the form because the form is built from it and refers to it.
        // Members are destroyed in reverse order, so the form goes first and its core is still
        // there while it does.
        TFakeHostedCore core;
        TMainForm form{core};
        std::vector<std::pair<QString, QString>> messages;
        std::vector<std::pair<QString, QString>> notices;
        // The message hooks are replaced by recorders, so that an error or notice is stored as
        // (title, text) instead of opening a box that would wait for a user who is not there. The
        // empty Pause takes the waiting out of the fake host. The form already exists when this
        // body runs, so its creation happens without these hooks.
        TWindow()
        {
            form.ShowErrorMessage = [this](const QString& t, const QString& m) { messages.emplace_back(t, m); };
            form.ShowNotice = [this](const QString& t, const QString& m) { notices.emplace_back(t, m); };
            core.host.Fake.Pause = [](int) {};
        }
        // Runs before the form and the core are destroyed and puts the start-up x87 control word
        // back on the test's own thread, so that the next test starts from the same floating-point
        // state.
        ~TWindow() { WriteX87ControlWord(X87StartControlWord); }
        // Looks a child up by object name and type, at any depth below the form. The result is
        // null when the name is unknown or the widget has another type, and most callers use it at
        // once, so a renamed component shows up as a crash and not as a failed check.
        template <class T>
        T* Get(const char* name) { return form.findChild<T*>(name); }
    };

    // Picks an item as a user does, through the mouse, so that the group's handler runs as well.
    // Item names are the group's name, "_Item" and the index from 0: group SetRoundModeRadioGroup
    // and item 2 give SetRoundModeRadioGroup_Item2.
    static void ClickRadio(TWindow& w, const char* group, int item)
    {
        auto* radio = w.Get<QRadioButton>((QString(group) + "_Item" + QString::number(item)).toUtf8().constData());
        QVERIFY(radio);
        // The click goes 6 pixels from the left edge at half height, onto the round indicator. A
        // radio button reacts only over its indicator and caption, so the middle of a wide item
        // with a short caption could miss.
        QTest::mouseClick(radio, Qt::LeftButton, {}, QPoint(6, radio->height() / 2));
    }

private slots:
    // Qt Test calls this once before the first test. The face must be there before any window is
    // built, since the label sizes and the font family checked below depend on it.
    void initTestCase() { LoadWindowFontFile(); }

    void hasTheFortyComponents()
    {
        TWindow w;
        struct TRow { const char* Name; const char* Class; QRect Geometry; const char* Text; };
        // Geometry is in the form's coordinates as x, y, width, height, and Text is the caption,
        // the title or the empty content, depending on the kind of widget. Moving or renaming a
        // component in the form means changing its row here.
        const TRow rows[] = {
            {"Label1", "QLabel", {16, 56, 46, 13}, "Validation"},
            {"Label2", "QLabel", {16, 200, 54, 13}, "Benchmark"},
            {"Label3", "QLabel", {704, 56, 37, 13}, "Bench1"},
            {"Label4", "QLabel", {704, 104, 37, 13}, "Bench2"},
            {"Label5", "QLabel", {704, 152, 74, 13}, "Max Spread [%]"},
            {"Label6", "QLabel", {704, 200, 72, 13}, "Function Name"},
            {"Label7", "QLabel", {704, 288, 97, 13}, "Alignment Spread[%]"},
            {"Label8", "QLabel", {704, 328, 81, 13}, "Function Name 1"},
            {"Label9", "QLabel", {704, 368, 81, 13}, "Function Name 2"},
            {"ValidateExtendedButton", "QPushButton", {16, 104, 121, 25}, "Validate Extended"},
            {"ValidationEdit", "QLineEdit", {16, 72, 121, 21}, ""},
            {"BitBtn1", "QPushButton", {736, 504, 75, 25}, "&Close"},
            {"ReportRichEdit", "QTextEdit", {312, 56, 385, 425}, ""},
            {"BenchmarkExtendedButton", "QPushButton", {16, 248, 121, 25}, "Benchmark Extended"},
            {"RuntimeEdit", "QLineEdit", {16, 216, 121, 21}, ""},
            {"ExtendedFunctionSelectionRadioGroup", "TRadioGroupBox", {152, 56, 153, 137}, "Extended Function Selection"},
            {"BenchmarkAllButton", "QPushButton", {592, 496, 97, 41}, "Benchmark All"},
            {"Bench1Edit", "QLineEdit", {704, 72, 121, 21}, ""},
            {"Bench2Edit", "QLineEdit", {704, 120, 121, 21}, ""},
            {"ValidateAllButton", "QPushButton", {448, 496, 97, 41}, "Validate All"},
            {"ClearButton", "QPushButton", {320, 496, 75, 25}, "Clear"},
            {"MaxSpreadBenchPercentageEdit", "QLineEdit", {704, 168, 121, 21}, ""},
            {"FunctionNameEdit", "QLineEdit", {704, 216, 121, 21}, ""},
            {"Panel1", "QFrame", {0, 0, 838, 41}, ""},
            {"SaveReportSpeedButton", "QToolButton", {16, 8, 23, 22}, ""},
            {"PrintReportSpeedButton", "QToolButton", {48, 8, 23, 22}, ""},
            {"BenchTestButton", "QPushButton", {728, 248, 75, 25}, "Bench Test"},
            {"AlignFunctionName1Edit", "QLineEdit", {704, 344, 121, 21}, ""},
            {"AlignFunctionName2Edit", "QLineEdit", {704, 384, 121, 21}, ""},
            {"AlignMaxSpreadBenchPercentageEdit", "QLineEdit", {704, 304, 121, 21}, ""},
            {"CleanResultsButton", "QPushButton", {728, 424, 75, 25}, "Clean Results"},
            {"DoubleFunctionSelectionRadioGroup", "TRadioGroupBox", {152, 200, 153, 137}, "Double Function Selection"},
            {"SingleFunctionSelectionRadioGroup", "TRadioGroupBox", {152, 344, 153, 137}, "Single Function Selection"},
            {"ValidateDoubleButton", "QPushButton", {16, 136, 121, 25}, "Validate Double"},
            {"ValidateSingleButton", "QPushButton", {16, 168, 121, 25}, "Validate Single"},
            {"BenchmarkDoubleButton", "QPushButton", {16, 280, 121, 25}, "Benchmark Double"},
            {"BenchmarkSingleButton", "QPushButton", {16, 312, 121, 25}, "Benchmark Single"},
            {"Set8087PrecisionRadioGroup", "TRadioGroupBox", {8, 344, 137, 81}, "Set 8087 CW - Precision"},
            {"SetRoundModeRadioGroup", "TRadioGroupBox", {8, 432, 137, 105}, "Set Round Mode"},
        };
        // Guards the table itself: a row lost in an edit would otherwise only make the test check
        // less. The 39 rows are the widgets inside the window; the save dialog makes forty and is
        // checked after the loop.
        QCOMPARE(int(std::size(rows)), 39);
        for (const TRow& row : rows) {
            QWidget* widget = w.Get<QWidget>(row.Name);
            QVERIFY2(widget, row.Name);
            // The radio groups are recognised by a cast to QGroupBox. The other class names are
            // compared through Qt's meta-object, which accepts derived classes too, so a QFrame
            // row would also pass for a QLabel.
            if (QString(row.Class) == "TRadioGroupBox")
                QVERIFY2(qobject_cast<QGroupBox*>(widget), row.Name);
            else
                QVERIFY2(widget->inherits(row.Class), row.Name);
            // Labels fit their caption; with the fallback face they may be wider.
            if (qobject_cast<QLabel*>(widget) && WindowFont().family() != "MS Sans Serif") {
                // With another face only the corner is fixed and the width is a lower bound.
                // Label1, for example, must sit at (16, 56) and be at least 46 pixels wide, while
                // its height is not compared.
                QCOMPARE(widget->pos(), row.Geometry.topLeft());
                QVERIFY(widget->width() >= row.Geometry.width());
            } else {
                QCOMPARE(widget->geometry(), row.Geometry);
            }
            if (auto* l = qobject_cast<QLabel*>(widget)) QCOMPARE(l->text(), QString(row.Text));
            if (auto* b = qobject_cast<QPushButton*>(widget)) QCOMPARE(b->text(), QString(row.Text));
            if (auto* g = qobject_cast<QGroupBox*>(widget)) QCOMPARE(g->title(), QString(row.Text));
            if (auto* e = qobject_cast<QLineEdit*>(widget)) {
                QVERIFY(e->isReadOnly());
                QCOMPARE(e->text(), QString());
                // The result fields borrow the tool tip colours of the application's palette.
                // Comparing with the palette and not with fixed colours keeps the check true on a
                // desktop with another theme.
                QCOMPARE(e->palette().color(QPalette::Base), QApplication::palette().color(QPalette::ToolTipBase));
                QCOMPARE(e->palette().color(QPalette::Text), QApplication::palette().color(QPalette::ToolTipText));
            }
        }
        auto* dialog = w.Get<QFileDialog>("SaveDialog"); // the fortieth
        QVERIFY(dialog);
        // Qt's own dialog is required because tests reach into its widgets, such as the list view
        // that shows the folder; a native dialog has no such children. The next check is a double
        // negative: overwriting a file must be confirmed.
        QVERIFY(dialog->testOption(QFileDialog::DontUseNativeDialog));
        QVERIFY(!dialog->testOption(QFileDialog::DontConfirmOverwrite));
        QVERIFY(w.Get<QTextEdit>("ReportRichEdit")->isReadOnly());
        QCOMPARE(w.Get<QTextEdit>("ReportRichEdit")->toPlainText(), QString());
        QCOMPARE(w.Get<QLineEdit>("AlignMaxSpreadBenchPercentageEdit")->toolTip(),
                 QString("Spread due to differences in code alignment inclusive measurement errors"));
        QCOMPARE(w.Get<QPushButton>("CleanResultsButton")->toolTip(),
                 QString("Removes multiple results from same function. Preserves the fastest result"));
        QCOMPARE(w.form.windowTitle(), QString(MainFormCaption));
        QCOMPARE(w.form.size(), QSize(838, 548));
        QVERIFY(!w.Get<QToolButton>("SaveReportSpeedButton")->icon().isNull());
        QVERIFY(!w.Get<QPushButton>("BitBtn1")->icon().isNull());
        // Items and selections of the five groups.
        const QStringList single = {"RegtToPolMQSPas1", "RegtToPolMQSIA32_1", "RegtToPolMQSIA32_2", "RectToPol_WEV_PAS",
                                    "RectToPol_WEV_IA32", "RectToPol_WEV_IA32_2"};
        // The order matters as well as the names, because the item index is what selects the
        // kernel in the core's list.
        for (int i = 0; i < single.size(); ++i)
            QCOMPARE(w.Get<QRadioButton>(("SingleFunctionSelectionRadioGroup_Item" + QString::number(i)).toUtf8())->text(), single[i]);
        QVERIFY(w.Get<QRadioButton>("ExtendedFunctionSelectionRadioGroup_Item0")->isChecked());
        QVERIFY(w.Get<QRadioButton>("Set8087PrecisionRadioGroup_Item2")->isChecked());
        QCOMPARE(w.Get<QRadioButton>("Set8087PrecisionRadioGroup_Item2")->text(), QString("Extended"));
        QVERIFY(w.Get<QRadioButton>("SetRoundModeRadioGroup_Item0")->isChecked());
        QCOMPARE(w.Get<QRadioButton>("SetRoundModeRadioGroup_Item3")->text(), QString("rmTruncate"));
    }

    void tabOrderFollowsTheTable()
    {
        TWindow w;
        // The expected order names each radio group once, although a group holds several focusable
        // items: Tab stops at its selected item, and the arrow keys move within it.
        const QStringList order = TabOrderOfTheTable();
        // Select items other than the stored ones, so that the stop of a group
        // is seen to follow its selection.
        ClickRadio(w, "DoubleFunctionSelectionRadioGroup", 3);
        ClickRadio(w, "SetRoundModeRadioGroup", 1);
        // Walk the stops with the Tab key, as a user does, once round the window.
        const QStringList stops = TabStops(w);
        // TabStops leaves the focus on the first stop again, and the backward walk below starts
        // from there. Pressing keys between the two would shift the whole comparison.
        QCOMPARE(stops, order);
        // Shift+Tab walks the same chain backwards.
        QStringList back = {order.first()};
        // Each step prepends, so the list comes out in forward order. With three stops A, B and C
        // it grows from {A} to {C, A}, {B, C, A} and {A, B, C, A}, which is the order with its
        // first stop added at the end.
        for (int i = 0; i < order.size(); ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
            back.prepend(StopName(QApplication::focusWidget()));
        }
        QCOMPARE(back, order + QStringList{order.first()});
        for (const char* notTabStop : {"ValidationEdit", "RuntimeEdit", "Bench1Edit", "ReportRichEdit", "FunctionNameEdit"})
            QVERIFY(!(w.Get<QWidget>(notTabStop)->focusPolicy() & Qt::TabFocus));
    }

    void arrowKeysInAGroupSelectAndRunTheHandler()
    {
        TWindow w;
        TabStops(w); // shows the window and gives it the focus
        w.Get<QRadioButton>("Set8087PrecisionRadioGroup_Item2")->setFocus(Qt::TabFocusReason);
        // The log already holds the entries from creation, so the test counts from here instead of
        // expecting a fixed length.
        const auto handlers = w.core.HandlerLog.size();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Up);
        QCOMPARE(QApplication::focusWidget(), w.Get<QWidget>("Set8087PrecisionRadioGroup_Item1"));
        QVERIFY(w.Get<QRadioButton>("Set8087PrecisionRadioGroup_Item1")->isChecked());
        QCOMPARE(w.core.Set8087PrecisionRadioGroup.ItemIndex(), 1);
        // Bits 8 and 9 of the x87 control word hold the precision: 11 is extended, 10 double and
        // 00 single. Moving from item 2 to item 1 therefore turns 0x1332 into 0x1232, and item 0
        // gives 0x1032. The remaining bits must stay as they were.
        QCOMPARE(CommandWord(w), uint16_t(0x1232));
        QCOMPARE(w.core.HandlerLog.size(), handlers + 1);
        QCOMPARE(w.core.HandlerLog.back(), std::string("Set8087PrecisionRadioGroupClick"));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Up);
        QCOMPARE(w.core.Set8087PrecisionRadioGroup.ItemIndex(), 0);
        QCOMPARE(CommandWord(w), uint16_t(0x1032));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
        QCOMPARE(QApplication::focusWidget(), w.Get<QWidget>("Set8087PrecisionRadioGroup_Item1"));
        QCOMPARE(w.core.Set8087PrecisionRadioGroup.ItemIndex(), 1);
        QCOMPARE(CommandWord(w), uint16_t(0x1232));
        // Space on the focused, selected item changes nothing.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
        QCOMPARE(w.core.Set8087PrecisionRadioGroup.ItemIndex(), 1);
        QCOMPARE(CommandWord(w), uint16_t(0x1232));
        // Three arrow presses changed the selection and ran the handler three times. The space bar
        // on the item already selected adds nothing, which is why the count is not four.
        QCOMPARE(w.core.HandlerLog.size(), handlers + 3);
        // The stops follow the new selection, and a selection that a command
        // changes moves its group's stop too.
        w.core.SingleFunctionSelectionRadioGroup.SetItemIndex(4);
        // The index was set in the core only, so the radio buttons still show the old item until
        // this call. Without it the group's Tab stop would remain on the old one.
        w.form.SyncFromCore();
        // A stop on an item that is not selected gets a longer name from StopName, so this one
        // comparison checks both the order and that each stop follows its group's selection.
        QCOMPARE(TabStops(w), TabOrderOfTheTable());
    }

    void faceAndPicturesFollowTheScreensPixelRatio()
    {
        TWindow w;
        const qreal ratio = QGuiApplication::primaryScreen()->devicePixelRatio();
        const QString family = w.form.font().family();
        QCOMPARE(family, WindowFont().family());
        // The size is in logical pixels, so 11 is right at any scale factor; at a ratio of 2 the
        // glyphs are drawn with twice the device pixels.
        QCOMPARE(w.form.font().pixelSize(), 11);
        if (ratio == 1.0) {
            // The classic bitmap face where it draws cleanly, when installed.
            if (QFontDatabase::families().contains("MS Sans Serif"))
                QCOMPARE(family, QString("MS Sans Serif"));
        } else {
            // A bitmap face is not scaled: a scalable one at the same size.
            QVERIFY2(family == "Liberation Sans" || family == "DejaVu Sans", qPrintable(family));
            QVERIFY2(QFontDatabase::isSmoothlyScalable(family), qPrintable(family));
        }
        // The pictures are drawn at the screen's resolution, not enlarged.
        for (const char* name : {"SaveReportSpeedButton", "PrintReportSpeedButton", "BitBtn1"}) {
            const QIcon icon = w.Get<QAbstractButton>(name)->icon();
            for (QIcon::Mode mode : {QIcon::Normal, QIcon::Disabled}) {
                // The requested size is logical and the ratio is given apart, so at ratio 2 a
                // picture of 32 x 32 device pixels is expected. QIcon does not enlarge what it
                // holds, so an icon with only a 16-pixel picture would come back too small and
                // fail here. The disabled mode is asked for separately because it is drawn from
                // its own pixmap.
                const QPixmap picture = icon.pixmap(QSize(16, 16), ratio, mode);
                QCOMPARE(picture.devicePixelRatio(), ratio);
                QCOMPARE(picture.size(), QSize(16, 16) * ratio);
            }
        }
    }

    void creationRunsOnlyTheSelectionHandlers()
    {
        TWindow w;
        // The whole log is compared, so order counts and an extra entry fails. The precision and
        // rounding groups are missing from it on purpose: their items are preselected without
        // their handlers being run.
        QCOMPARE(w.core.HandlerLog, (std::vector<std::string>{"FormCreate", "ExtendedFunctionSelectionRadioGroupClick",
                                                               "DoubleFunctionSelectionRadioGroupClick",
                                                               "SingleFunctionSelectionRadioGroupClick"}));
        QCOMPARE(CommandWord(w), uint16_t(0x1332));
        QCOMPARE(w.core.Report.Count(), 0);
        // The handlers that ran at creation have already bound a kernel: entry 0 of the built-in
        // Double list. The casts give both function pointers one plain type that QCOMPARE can
        // compare.
        QCOMPARE(reinterpret_cast<void*>(RectToPolDoubleFunction), reinterpret_cast<void*>(BuiltIns().Double()[0].Function));
    }

    void radioGroupsRunTheirHandlerOnlyOnAChange()
    {
        TWindow w;
        ClickRadio(w, "Set8087PrecisionRadioGroup", 1);
        QCOMPARE(CommandWord(w), uint16_t(0x1232));
        ClickRadio(w, "SetRoundModeRadioGroup", 2);
        // Bits 10 and 11 hold the rounding mode. Item 2 sets them to 10, which adds 0x800 to
        // 0x1232 and gives 0x1A32. Selecting extended precision afterwards gives 0x1B32, so
        // neither group may disturb the other's bits.
        QCOMPARE(CommandWord(w), uint16_t(0x1A32));
        const auto handlers = w.core.HandlerLog.size();
        ClickRadio(w, "SetRoundModeRadioGroup", 2); // already selected
        // A second click on the selected item must leave the log as it was. A handler that ran on
        // every click would repeat its work without any change of selection.
        QCOMPARE(w.core.HandlerLog.size(), handlers);
        ClickRadio(w, "Set8087PrecisionRadioGroup", 2);
        QCOMPARE(CommandWord(w), uint16_t(0x1B32));
        ClickRadio(w, "SingleFunctionSelectionRadioGroup", 2);
        QCOMPARE(reinterpret_cast<void*>(RectToPolSingleFunction), reinterpret_cast<void*>(BuiltIns().Single()[2].Function));
        // A change made by a command shows in the widgets.
        w.core.DoubleFunctionSelectionRadioGroup.SetItemIndex(4);
        w.form.SyncFromCore();
        QVERIFY(w.Get<QRadioButton>("DoubleFunctionSelectionRadioGroup_Item4")->isChecked());
    }

    void clearLeavesLampRuntimeAndAlignmentFields()
    {
        TWindow w;
        w.core.Report.Add("K\tDouble\t0\t1\t2\t3");
        // Each field gets its own name as text, so the checks below can tell a field that kept its
        // content from one that was emptied or filled with another's.
        for (auto& [name, edit] : w.core.Edits())
            edit->Text = name;
        w.core.ValidationEdit.Color = TColor::Red;
        w.core.MaxSpreadBenchPercentageEdit.Color = TColor::Yellow;
        w.form.SyncFromCore();
        QTest::mouseClick(w.Get<QPushButton>("ClearButton"), Qt::LeftButton);
        QCOMPARE(w.Get<QTextEdit>("ReportRichEdit")->toPlainText(), QString());
        for (const char* empty : {"Bench1Edit", "Bench2Edit", "MaxSpreadBenchPercentageEdit", "FunctionNameEdit"})
            QCOMPARE(w.Get<QLineEdit>(empty)->text(), QString());
        for (const char* kept : {"RuntimeEdit", "AlignMaxSpreadBenchPercentageEdit", "AlignFunctionName1Edit", "AlignFunctionName2Edit"})
            QCOMPARE(w.Get<QLineEdit>(kept)->text(), QString(kept));
        // The spread field loses its yellow along with its text, because the colour belongs to the
        // value that was cleared. The validation field keeps its red, since the last validation
        // result still stands.
        QCOMPARE(w.Get<QLineEdit>("MaxSpreadBenchPercentageEdit")->palette().color(QPalette::Base), ColorOf(TColor::InfoBk));
        QCOMPARE(w.Get<QLineEdit>("ValidationEdit")->palette().color(QPalette::Base), QColor(255, 0, 0));
    }

    // Ctrl+Z brings back what "Clear" took, in the pane and the fields,
    // also with the focus in the report; it is ignored while a command runs.
    void ctrlZUndoesClear()
    {
        TWindow w;
        w.core.Report.Add("K\tDouble\t0\t1\t2\t3");
        // Two lines for the same kernel and data type with different timings, so that there is a
        // spread to compute. With one line, or two equal ones, the undo of the spread field would
        // have less to prove.
        w.core.Report.Add("K\tDouble\t0\t1\t3\t4");
        w.core.ComputeMaxSpread();
        w.form.SyncFromCore();
        const QString pane = w.Get<QTextEdit>("ReportRichEdit")->toPlainText();
        const QString spread = w.Get<QLineEdit>("MaxSpreadBenchPercentageEdit")->text();
        const QColor colour = w.Get<QLineEdit>("MaxSpreadBenchPercentageEdit")->palette().color(QPalette::Base);
        // A precondition of the test: if the field were empty or still had its normal colour, it
        // would look the same before and after "Clear", and the undo checks at the end would pass
        // without an undo.
        QVERIFY(!spread.isEmpty() && colour != ColorOf(TColor::InfoBk));
        // Keyboard shortcuts in Qt fire only in the active window, so the window is shown and
        // activated before any key is sent.
        ActivateWindow(w);
        QTest::mouseClick(w.Get<QPushButton>("ClearButton"), Qt::LeftButton);
        QCOMPARE(w.Get<QTextEdit>("ReportRichEdit")->toPlainText(), QString());
        // A command that leaves the report alone keeps the undo; Ctrl+Z
        // during it does nothing.
        int dialogs = 0, linesAfterUndoInDialog = -1;
        // The dialog hook runs in the middle of the save command, which makes it a handy place to
        // press a key "while a command runs". The line count taken here must be 0, as "Clear" left
        // it. The empty name returned stands for Cancel.
        w.form.RunSaveDialog = [&](QFileDialog&) {
            ++dialogs;
            QTest::keyClick(&w.form, Qt::Key_Z, Qt::ControlModifier);
            linesAfterUndoInDialog = w.core.Report.Count();
            return QString();
        };
        QTest::keyClick(&w.form, Qt::Key_S, Qt::ControlModifier);
        QCOMPARE(dialogs, 1);
        QCOMPARE(linesAfterUndoInDialog, 0);
        QCOMPARE(w.Get<QTextEdit>("ReportRichEdit")->toPlainText(), QString());
        w.Get<QTextEdit>("ReportRichEdit")->setFocus();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(w.Get<QTextEdit>("ReportRichEdit")->toPlainText(), pane);
        QCOMPARE(w.Get<QLineEdit>("MaxSpreadBenchPercentageEdit")->text(), spread);
        QCOMPARE(w.Get<QLineEdit>("MaxSpreadBenchPercentageEdit")->palette().color(QPalette::Base), colour);
        QCOMPARE(int(w.messages.size()), 0);
    }

    void defaultHandlerShowsTheMessageWithAFullStop()
    {
        // Guarded is the frame that commands run in: an exception that leaves the handler becomes
        // one error message with the application's name as title. A full stop is added to "Invalid
        // Function Number", but a text that already ends with a stop or with a space is shown as
        // it is.
        TWindow w;
        w.form.Guarded([] { throw EInvalidFunctionNumber(); });
        w.form.Guarded([] { throw std::runtime_error("Ends with a stop."); });
        w.form.Guarded([] { throw std::runtime_error("Ends with a space "); });
        QCOMPARE(int(w.messages.size()), 3);
        QCOMPARE(w.messages[0].first, QApplication::applicationName());
        QCOMPARE(w.messages[0].second, QString("Invalid Function Number."));
        QCOMPARE(w.messages[1].second, QString("Ends with a stop."));
        QCOMPARE(w.messages[2].second, QString("Ends with a space "));
        // A "Running" caption left by a failed handler stays.
        w.form.Guarded([&] { w.core.BenchTestButton.Caption = RunningCaption; throw std::runtime_error("x"); });
        // The test makes no call to SyncFromCore, so Guarded itself has to bring the widgets up to
        // the core's state even after the handler has thrown.
        QCOMPARE(w.Get<QPushButton>("BenchTestButton")->text(), QString("Running"));
    }

    void aRefusedPriorityRaiseIsToldOnceAfterTheBatch()
    {
        TWindow w;
        int raises = 0;
        w.core.host.Fake.RaisePriority = [&] { ++raises; return TPriorityRaise::PermissionDenied; };
        // Both timings get the same canned result, so a batch runs through at once and takes no
        // real measurements. The chained assignment copies one function into the two entries.
        w.core.host.Fake.Bench[TTiming::Bench1] = w.core.host.Fake.Bench[TTiming::Bench2] = [](TPrecision) { return TBenchMeasurement{10, {1}, 1, 1}; };
        std::vector<int> linesWhenTold;
        // This replaces the recorder installed by TWindow, so it has to store the notice itself.
        // It also notes how far the report had got and checks that the button has its normal
        // caption back before the notice appears. A failed check leaves only this lambda, not the
        // test.
        w.form.ShowNotice = [&](const QString& t, const QString& m) {
            w.notices.emplace_back(t, m);
            linesWhenTold.push_back(w.core.Report.Count());
            QCOMPARE(w.Get<QPushButton>("BenchmarkAllButton")->text(), QString("Benchmark All"));
        };
        QTest::mouseClick(w.Get<QPushButton>("BenchmarkAllButton"), Qt::LeftButton);
        // The batch ran to its end at normal priority; the notice came after it.
        QCOMPARE(w.core.Report.Count(), 16);
        // One entry of 16 says two things: the notice came once, and it came when the batch's 16
        // lines were complete. A notice given at the refusal itself would have seen an empty
        // report.
        QCOMPARE(linesWhenTold, std::vector<int>{16});
        QCOMPARE(w.notices[0].first, QApplication::applicationName());
        QVERIFY(w.notices[0].second.contains("priority"));
        // Once per run of the program: neither a second "Benchmark All" nor
        // "Bench Test" tells it again, though both meet the refusal.
        QTest::mouseClick(w.Get<QPushButton>("BenchmarkAllButton"), Qt::LeftButton);
        QTest::mouseClick(w.Get<QPushButton>("BenchTestButton"), Qt::LeftButton);
        // Two "Benchmark All" and one "Bench Test" each ask for the raise once. The count shows
        // that the later commands did meet the refusal and that their silence is not merely a
        // raise that was never tried.
        QCOMPARE(raises, 3);
        // "Bench Test" adds 121 lines of its own, so the total is 16 + 16 + 121 = 153. A refusal
        // must not shorten any of the three commands.
        QCOMPARE(w.core.Report.Count(), 16 + 16 + 121);
        QCOMPARE(int(w.notices.size()), 1);
        QCOMPARE(int(w.messages.size()), 0);
    }

    void aRefusedRaiseInBenchTestIsToldWhenItEnds()
    {
        TWindow w;
        w.core.host.Fake.RaisePriority = [] { return TPriorityRaise::PermissionDenied; };
        w.core.host.Fake.Bench[TTiming::Bench1] = w.core.host.Fake.Bench[TTiming::Bench2] = [](TPrecision) { return TBenchMeasurement{10, {1}, 1, 1}; };
        std::vector<QString> captionWhenTold;
        w.form.ShowNotice = [&](const QString& t, const QString& m) {
            w.notices.emplace_back(t, m);
            captionWhenTold.push_back(w.Get<QPushButton>("BenchTestButton")->text());
        };
        QTest::mouseClick(w.Get<QPushButton>("BenchTestButton"), Qt::LeftButton);
        QCOMPARE(w.core.Report.Count(), 121);
        // The caption seen from inside the notice is the idle one, so the command had finished its
        // own clean-up before the user was told.
        QCOMPARE(captionWhenTold, std::vector<QString>{"Bench Test"});
        // With the raise granted nothing is told.
        TWindow granted;
        granted.core.host.Fake.RaisePriority = [] { return TPriorityRaise::Raised; };
        granted.core.host.Fake.Bench[TTiming::Bench1] = granted.core.host.Fake.Bench[TTiming::Bench2] = [](TPrecision) { return TBenchMeasurement{10, {1}, 1, 1}; };
        QTest::mouseClick(granted.Get<QPushButton>("BenchmarkAllButton"), Qt::LeftButton);
        QCOMPARE(granted.core.Report.Count(), 16);
        QCOMPARE(int(granted.notices.size()), 0);
    }

    void resizingMovesNothingButWidensThePanel()
    {
        TWindow w;
        const QRect report = w.Get<QWidget>("ReportRichEdit")->geometry();
        const QRect close = w.Get<QWidget>("BitBtn1")->geometry();
        w.form.show();
        w.form.resize(1000, 700);
        // A resize reaches the child widgets through events, so these have to be processed before
        // the geometry is read. Only the panel may follow: its width goes from 838 to 1000 and its
        // height stays 41.
        QCoreApplication::processEvents();
        QCOMPARE(w.Get<QWidget>("ReportRichEdit")->geometry(), report);
        QCOMPARE(w.Get<QWidget>("BitBtn1")->geometry(), close);
        QCOMPARE(w.Get<QWidget>("Panel1")->geometry(), QRect(0, 0, 1000, 41));
    }

    void reportShowsLinesInColumns()
    {
        TWindow w;
        w.core.Report.Add("RegtToPolMQSPas1\tDouble\t0\tPassed");
        w.core.Report.Add("RectToPol_WEV_IA32\tSingle\t4\t123\t120\t243");
        w.form.SyncFromCore();
        auto* report = w.Get<QTextEdit>("ReportRichEdit");
        QCOMPARE(report->toPlainText(), QString("RegtToPolMQSPas1\tDouble\t0\tPassed\nRectToPol_WEV_IA32\tSingle\t4\t123\t120\t243"));
        // Tab stops belong to the format of a single paragraph. Looking at the last one shows that
        // lines added later get them too, and not just the first.
        const auto tabs = report->document()->lastBlock().blockFormat().tabPositions();
        QCOMPARE(tabs.size(), 5);
        // The columns are defined in points and placed in pixels at 96 to the inch: 100 points
        // become about 133.3 pixels and the last stop, 245 points, about 326.7.
        QCOMPARE(tabs[0].position, 100 * 96.0 / 72.0);
        QCOMPARE(tabs[4].position, 245 * 96.0 / 72.0);
    }

    void saveProposesTheNameEveryTimeAndWritesCrLf()
    {
        TWindow w;
        QTemporaryDir dir;
        w.core.Report.Add("K\tDouble\t0\tPassed");
        QStringList proposed;
        // Notes the folder and filter the dialog arrives with, then selects a file in the
        // temporary folder. This moves the dialog away on purpose: the two notes can be equal only
        // if the form sets the folder again before each save.
        w.form.RunSaveDialog = [&](QFileDialog& d) {
            proposed << d.directory().absolutePath() + "|" + d.selectedNameFilter();
            d.selectFile(dir.filePath("picked.txt"));
            return dir.filePath("picked.txt");
        };
        QTest::mouseClick(w.Get<QToolButton>("SaveReportSpeedButton"), Qt::LeftButton);
        QTest::mouseClick(w.Get<QToolButton>("SaveReportSpeedButton"), Qt::LeftButton);
        QCOMPARE(proposed.size(), 2);
        QCOMPARE(proposed[0], proposed[1]);
        // Holds while the test program's own folder can be written to; otherwise SaveDialogFolder
        // chooses the documents or home folder, as a later test shows.
        QVERIFY(proposed[0].startsWith(QCoreApplication::applicationDirPath()));
        QVERIFY(proposed[0].contains("Text files (*.txt"));
        // The file is read in binary mode so that the line end is compared byte for byte: a
        // carriage return and a line feed after the last line as well.
        std::ifstream in(dir.filePath("picked.txt").toStdString(), std::ios::binary);
        std::stringstream bytes;
        bytes << in.rdbuf();
        QCOMPARE(QString::fromStdString(bytes.str()), QString("K\tDouble\t0\tPassed\r\n"));
        // A write that fails reaches the handler; the report stays.
        w.form.RunSaveDialog = [](QFileDialog&) { return QString("/nonexistent-folder/report.txt"); };
        QTest::mouseClick(w.Get<QToolButton>("SaveReportSpeedButton"), Qt::LeftButton);
        // The failed write must surface as a single message that names the path, not as an
        // exception leaving the click. The two saves that succeeded before it added no message.
        QCOMPARE(int(w.messages.size()), 1);
        QVERIFY(w.messages[0].second.contains("/nonexistent-folder/report.txt"));
        QCOMPARE(w.core.Report.Count(), 1);
        // Cancel writes nothing.
        w.form.RunSaveDialog = [](QFileDialog&) { return QString(); };
        QTest::mouseClick(w.Get<QToolButton>("SaveReportSpeedButton"), Qt::LeftButton);
        // Still the one message from the failed write: an empty name from the dialog means Cancel,
        // which is not an error.
        QCOMPARE(int(w.messages.size()), 1);
    }

    void saveDialogListsTextFilesOfAnyCase()
    {
        TWindow w;
        QTemporaryDir dir;
        // Four spellings of the same extension and one file of another kind. On a file system that
        // tells upper and lower case apart, a plain match of *.txt would find only d.txt.
        for (const char* name : {"a.TXT", "b.Txt", "c.tXt", "d.txt", "e.doc"}) {
            QFile file(dir.filePath(name));
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        QStringList filters;
        QStringList listed;
        w.form.RunSaveDialog = [&](QFileDialog& d) {
            filters = d.nameFilters();
            d.setDirectory(dir.path());
            d.show();
            // The dialog's model lists the folder in the background.
            auto* view = d.findChild<QListView*>("listView");
            // The folder is read in the background, so the list is polled for up to five seconds
            // while events are processed. If the list view cannot be found the loop does not run,
            // the list stays empty and the last comparison fails.
            QElapsedTimer waited;
            waited.start();
            while (view && waited.elapsed() < 5000) {
                QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
                listed.clear();
                const QModelIndex root = view->rootIndex();
                for (int r = 0; r < view->model()->rowCount(root); ++r) {
                    const QModelIndex item = view->model()->index(r, 0, root);
                    // A file system model may keep entries that fail the name filter and show them
                    // disabled, so only enabled rows count as listed.
                    if (view->model()->flags(item) & Qt::ItemIsEnabled)
                        listed << item.data().toString();
                }
                if (listed.size() >= 4)
                    break;
            }
            d.hide();
            return QString();
        };
        QTest::mouseClick(w.Get<QToolButton>("SaveReportSpeedButton"), Qt::LeftButton);
        QCOMPARE(filters, QStringList{"Text files (*.txt)"});
        // The model gives no promise about the order here, so the names are sorted before they are
        // compared.
        listed.sort();
        QCOMPARE(listed, (QStringList{"a.TXT", "b.Txt", "c.tXt", "d.txt"}));
    }

    void printsOneJobWithTheTitle()
    {
        TWindow w;
        QTemporaryDir dir;
        const QString pdf = dir.filePath("report.pdf");
        w.core.Report.Add("RegtToPolMQSPas1\tDouble\t0\tPassed");
        w.core.Report.Add("RectToPol_WEV_IA32\tSingle\t4\t123\t120\t243");
        w.form.SyncFromCore();
        QString docName;
        // Supplies a printer that writes a PDF file, so the real printing path runs without paper
        // and its output can be read back. The form receives ownership through the unique pointer.
        w.form.MakePrinter = [&] {
            auto printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
            printer->setOutputFormat(QPrinter::PdfFormat);
            printer->setOutputFileName(pdf);
            return printer;
        };
        QTest::mouseClick(w.Get<QToolButton>("PrintReportSpeedButton"), Qt::LeftButton);
        QCOMPARE(int(w.messages.size()), 0);
        QVERIFY(QFileInfo::exists(pdf));
        // The text is taken out of the PDF by a command-line tool, which has to be installed.
        // Without it Run returns an empty string and the next check fails. A name from the first
        // line and a number from the second show that both were printed.
        const QString text = Run("pdftotext -layout " + pdf + " -");
        QVERIFY2(text.contains("RegtToPolMQSPas1") && text.contains("243"), qPrintable(text));
        QVERIFY(Run("pdfinfo " + pdf).contains("ComplexRectToPolBenchReport"));
        // Without a default printer: a clear message, nothing else changes.
        w.form.MakePrinter = [] { return std::unique_ptr<QPrinter>(); };
        // A null printer stands for a system without a default one. The form has to test for it
        // before use, and the report must come through unchanged.
        QTest::mouseClick(w.Get<QToolButton>("PrintReportSpeedButton"), Qt::LeftButton);
        QCOMPARE(int(w.messages.size()), 1);
        QCOMPARE(w.messages[0].second, QString("No default printer is installed."));
        QCOMPARE(w.core.Report.Count(), 2);
    }

    void clickOnTheSpreadCopiesIt()
    {
        TWindow w;
        w.core.MaxSpreadBenchPercentageEdit.Text = "3.9";
        w.form.SyncFromCore();
        QTest::mouseClick(w.Get<QLineEdit>("MaxSpreadBenchPercentageEdit"), Qt::LeftButton);
        // One click both copies the text and leaves it selected, so the user can see what was
        // taken. The clipboard is shared by the whole application, so a later test cannot count on
        // finding it empty.
        QCOMPARE(QGuiApplication::clipboard()->text(), QString("3.9"));
        QCOMPARE(w.Get<QLineEdit>("MaxSpreadBenchPercentageEdit")->selectedText(), QString("3.9"));
    }

    void closingRunsFormCloseOnceAndRestoresTheViews()
    {
        TWindow w;
        w.form.show();
        // While the window lives, the bench input view points away from the start of its storage.
        // Without this check the comparison after closing would also pass if the view had never
        // been moved.
        QVERIFY(AlignedDoubleBenchInput != AlignedDoubleBenchInputStorage);
        QTest::mouseClick(w.Get<QPushButton>("BitBtn1"), Qt::LeftButton);
        QVERIFY(!w.form.isVisible());
        // The count is compared with 1L because std::count returns a signed long here and QCOMPARE
        // wants both sides to have one type.
        QCOMPARE(std::count(w.core.HandlerLog.begin(), w.core.HandlerLog.end(), std::string("FormClose")), 1L);
        QCOMPARE(AlignedDoubleBenchInput, AlignedDoubleBenchInputStorage);
        QCOMPARE(AlignedSingleBenchOutput, AlignedSingleBenchOutputStorage);
        QCOMPARE(int(w.messages.size()), 0);
    }

    void toolButtonsHaveTipsAndKeys()
    {
        TWindow w;
        const struct {
            const char* Button;
            const char* Tip;
        } tips[] = {{"SaveReportSpeedButton", "Save report (Ctrl+S)"},
                    {"PrintReportSpeedButton", "Print report (Ctrl+P)"},
                    {"ChartReportSpeedButton", "Chart of the report"}};
        for (const auto& t : tips)
            QCOMPARE(w.Get<QToolButton>(t.Button)->toolTip(), QString(t.Tip));
        int dialogs = 0, printers = 0;
        w.form.RunSaveDialog = [&](QFileDialog&) { ++dialogs; return QString(); };
        // Returning no printer keeps the test from printing anything and still counts the request,
        // so the key can be seen to reach the same command as the button.
        w.form.MakePrinter = [&] { ++printers; return std::unique_ptr<QPrinter>(); };
        ActivateWindow(w);
        QTest::keyClick(&w.form, Qt::Key_S, Qt::ControlModifier);
        QCOMPARE(dialogs, 1);
        QCOMPARE(printers, 0);
        QTest::keyClick(&w.form, Qt::Key_P, Qt::ControlModifier);
        QCOMPARE(printers, 1);
        // Ctrl+P without a printer says so, as the button does.
        QCOMPARE(int(w.messages.size()), 1);
        QCOMPARE(w.messages[0].second, QString("No default printer is installed."));
        // The geometry of the buttons stays.
        QCOMPARE(w.Get<QToolButton>("SaveReportSpeedButton")->geometry(), QRect(16, 8, 23, 22));
    }

    // Tips on the commands and fields that have no hint of their own; the
    // defined hints stay as they are, and a group's items show its tip.
    void commandsAndFieldsWithoutAHintHaveTips()
    {
        TWindow w;
        const struct {
            const char* Name;
            const char* Says;
        } tips[] = {{"ValidateExtendedButton", "Extended test battery"}, {"ValidateDoubleButton", "Double test battery"},
                    {"ValidateSingleButton", "Single test battery"}, {"ValidateAllButton", "every kernel"},
                    {"BenchmarkExtendedButton", "selected Extended kernel"}, {"BenchmarkDoubleButton", "selected Double kernel"},
                    {"BenchmarkSingleButton", "selected Single kernel"}, {"BenchmarkAllButton", "raised thread priority"},
                    {"BenchTestButton", "measurement noise"}, {"Set8087PrecisionRadioGroup", "precision control"},
                    {"SetRoundModeRadioGroup", "rounding mode"}, {"MaxSpreadBenchPercentageEdit", "Click to copy it"}};
        // Only a telling part of each tip is compared, so its wording can be improved without
        // touching the test. The four validation tips must also state the limit to positive X and
        // Y.
        for (const auto& t : tips) {
            const QString tip = w.Get<QWidget>(t.Name)->toolTip();
            QVERIFY2(tip.contains(t.Says), t.Name);
            if (QString(t.Name).startsWith("Validate"))
                QVERIFY2(tip.contains("positive X and Y only"), t.Name);
        }
        QCOMPARE(w.Get<QWidget>("CleanResultsButton")->toolTip(),
                 QString("Removes multiple results from same function. Preserves the fastest result"));
        QCOMPARE(w.Get<QWidget>("AlignMaxSpreadBenchPercentageEdit")->toolTip(),
                 QString("Spread due to differences in code alignment inclusive measurement errors"));
        w.form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w.form));
        auto* item = w.Get<QRadioButton>("SetRoundModeRadioGroup_Item2");
        // The tool tip event is sent directly, because waiting for Qt's hover delay would be slow
        // and would need a real pointer. Qt passes such an event on to the parent when a widget
        // leaves it unhandled, and that is how an item can show the tip of its group.
        QHelpEvent hover(QEvent::ToolTip, QPoint(6, 6), item->mapToGlobal(QPoint(6, 6)));
        QApplication::sendEvent(item, &hover);
        QTRY_VERIFY(QToolTip::isVisible());
        QCOMPARE(QToolTip::text(), w.Get<QWidget>("SetRoundModeRadioGroup")->toolTip());
        // Tool tips are shared by the whole application, so this one is taken down before it can
        // show up in another test.
        QToolTip::hideText();
    }

    void theWindowHasTheProgramsIconAtEverySize()
    {
        TWindow w;
        const QIcon icon = w.form.windowIcon();
        QList<QSize> sizes;
        for (int side : ProgramIconSizes)
            sizes << QSize(side, side);
        // The list is compared in order, so the icon must hold exactly the sizes of
        // ProgramIconSizes, in the same sequence.
        QCOMPARE(icon.availableSizes(), sizes);
        // The save-report picture, enlarged without smoothing: the 16-pixel
        // icon is the button's picture, and every pixel of the 16-pixel one
        // is a square of the larger ones.
        const QImage small = icon.pixmap(QSize(16, 16), 1.0).toImage().convertToFormat(QImage::Format_ARGB32);
        const QImage button = SaveReportStrip().copy(0, 0, 16, 16).toImage().convertToFormat(QImage::Format_ARGB32);
        QCOMPARE(small, button);
        for (int side : ProgramIconSizes) {
            const QImage large = icon.pixmap(QSize(side, side), 1.0).toImage().convertToFormat(QImage::Format_ARGB32);
            QCOMPARE(large.size(), QSize(side, side));
            // Whole-number division maps every pixel of a square to its source. For a side of 48
            // the scale is 3, and pixel (47, 5) is compared with (15, 1). This relies on each side
            // being a multiple of 16.
            const int scale = side / 16;
            for (int y = 0; y < side; ++y)
                for (int x = 0; x < side; ++x)
                    if (large.pixel(x, y) != small.pixel(x / scale, y / scale))
                        QFAIL(qPrintable(QString("size %1, pixel %2, %3").arg(side).arg(x).arg(y)));
        }
        // The corner is transparent, the document's outline black.
        QCOMPARE(qAlpha(small.pixel(0, 15)), 0);
        QCOMPARE(small.pixelColor(1, 0), QColor(Qt::black));
        // The scalable one draws the same picture: an SVG of 16 x 16.
        const QByteArray svg = ProgramIconSvg();
        QVERIFY(svg.contains("<svg"));
        QVERIFY(svg.contains("viewBox=\"0 0 16 16\""));
    }

    // Where the program's folder may not be written (an installed program in
    // /usr/bin), the save dialog opens in the documents folder, else home,
    // with the same proposed name.
    void saveDialogOpensWhereTheUserMayWrite()
    {
        QTemporaryDir home, program;
        // The test points the process at a home folder of its own, so the old values are kept to
        // be put back at the end. Later tests in this program would otherwise look for a folder
        // that has been deleted.
        const QByteArray savedHome = qgetenv("HOME"), savedConfig = qgetenv("XDG_CONFIG_HOME");
        qputenv("HOME", home.path().toUtf8());
        // With this variable unset, the folder settings are looked for in .config below HOME,
        // which is where the test writes them. A value inherited from the user's session would
        // lead to their real settings.
        qunsetenv("XDG_CONFIG_HOME");
        const QString missing = home.filePath("no-such-folder");
        const QString documents = home.filePath("Documents");
        const QString papers = home.filePath("Papers");
        // The program's folder, whether a documents folder exists, whether the settings name
        // another one, and the folder the dialog should open in. The rows go down the order of
        // preference: the program's folder, the documents folder, then home.
        struct TCase {
            QString Program;
            bool MakeDocuments, NameOtherDocuments;
            QString Expected;
        };
        std::vector<TCase> cases = {
            {program.path(), true, false, program.path()}, // writable: unchanged
            {missing, true, false, documents},             // the XDG default documents folder
            {missing, true, true, papers},                 // the one user-dirs.dirs names
            {missing, false, false, home.path()},          // no documents folder: home
        };
        // Permissions keep root out of nothing.
        if (geteuid() != 0) {
            QTemporaryDir readOnly;
            QFile::setPermissions(readOnly.path(), QFileDevice::ReadOwner | QFileDevice::ExeOwner);
            cases.push_back({readOnly.path(), true, false, documents});
        }
        for (const TCase& c : cases) {
            // Traces of the previous case are removed first. A Documents folder left over would
            // make the last resort, the home folder, impossible to reach.
            QDir(documents).removeRecursively();
            QDir(papers).removeRecursively();
            QFile::remove(home.filePath(".config/user-dirs.dirs"));
            if (c.MakeDocuments)
                QDir().mkpath(c.NameOtherDocuments ? papers : documents);
            if (c.NameOtherDocuments) {
                QDir().mkpath(home.filePath(".config"));
                QFile dirs(home.filePath(".config/user-dirs.dirs"));
                QVERIFY(dirs.open(QIODevice::WriteOnly));
                // The file object goes out of scope at the end of this block, which flushes and
                // closes the file. Only then does SaveDialogFolder read it.
                dirs.write("XDG_DOCUMENTS_DIR=\"$HOME/Papers\"\n");
            }
            // The folder choice is first checked by itself and then through the window, so a
            // failure tells whether the rule or its use by the dialog is at fault.
            QCOMPARE(SaveDialogFolder(c.Program), c.Expected);
            // The window's dialog opens there, proposing the report's name.
            TWindow w;
            w.form.ProgramFolder = c.Program;
            QString opened, proposed;
            w.form.RunSaveDialog = [&](QFileDialog& d) {
                opened = d.directory().absolutePath();
                // value(0) gives an empty string when nothing is selected, so a missing proposal
                // fails the comparison below instead of reading past the end of the list.
                proposed = d.selectedFiles().value(0);
                return QString();
            };
            QTest::mouseClick(w.Get<QToolButton>("SaveReportSpeedButton"), Qt::LeftButton);
            QCOMPARE(opened, QDir(c.Expected).absolutePath());
            QCOMPARE(QFileInfo(proposed).fileName(), QString("ComplexRectToPolBenchReport.Txt"));
        }
        qputenv("HOME", savedHome);
        // A null array means the variable was not set before, and then it has to remain unset: an
        // empty value is not the same as none.
        if (!savedConfig.isNull())
            qputenv("XDG_CONFIG_HOME", savedConfig);
    }

    // A batch command runs on the command thread: meanwhile the window's
    // thread goes on (it shows the progress window, whose label says what
    // runs) but the main window's components keep what the last repaint
    // showed. Stop ends the batch after the current kernel's run, whose
    // line stays; the caption comes back, one box says what was stopped,
    // and the next command runs whole again.
    void stopEndsABatchAfterTheCurrentKernelsRun()
    {
        TWindow w;
        // The progress window normally waits a while before it appears. The fake kernels are so
        // quick that it would not be up in time for the third run.
        w.form.ProgressDelayMs = 0;
        w.core.host.Fake.RaisePriority = [] { return TPriorityRaise::Raised; };
        int runs = 0;
        QString label;
        int shownLinesAtStop = -1;
        bool stopSeen = false;
        w.core.host.Fake.OnKernelRunStart = [&](TPrecision, int) { ++runs; };
        // This runs on the command thread. The third run is chosen so that two finished lines are
        // already on show when Stop is pressed, and stopSeen keeps the button from being pressed
        // again in the second batch.
        w.core.host.Fake.Bench[TTiming::Bench1] = [&](TPrecision) {
            if (runs == 3 && !stopSeen) {
                // The window's thread is free: it reads the progress window
                // and presses Stop while this run goes on.
                QMetaObject::invokeMethod(&w.form, [&] {
                    QProgressDialog* progress = w.form.ProgressWindow();
                    QVERIFY(progress && progress->isVisible());
                    label = progress->labelText();
                    shownLinesAtStop = w.Get<QTextEdit>("ReportRichEdit")->document()->blockCount();
                    QPushButton* stop = progress->findChild<QPushButton*>();
                    QVERIFY(stop && stop->text() == "Stop");
                    QTest::mouseClick(stop, Qt::LeftButton);
                }, Qt::BlockingQueuedConnection);
                // Read after the click has been handled, so it shows that the request has reached
                // the core while the kernel's run is still going on.
                stopSeen = w.core.StopRequested();
            }
            return TBenchMeasurement{10, {1}, 1, 1};
        };
        w.core.host.Fake.Bench[TTiming::Bench2] = [](TPrecision) { return TBenchMeasurement{10, {1}, 1, 1}; };
        QTest::mouseClick(w.Get<QPushButton>("BenchmarkAllButton"), Qt::LeftButton);
        QVERIFY(stopSeen);
        // The run in which Stop was pressed is completed and no fourth one starts.
        QCOMPARE(runs, 3);
        QCOMPARE(w.core.Report.Count(), 3); // the stopped run's line too: a built-in kernel's run ends by itself
        QVERIFY2(label.startsWith("Benchmark All: ") && label.contains(" of 16, "), qPrintable(label));
        QCOMPARE(shownLinesAtStop, 2); // what the last repaint showed, not the running kernel's half-done state
        QCOMPARE(w.Get<QPushButton>("BenchmarkAllButton")->text(), QString("Benchmark All"));
        // The progress window belongs to one command and must be gone when the click returns, or
        // it would stay over an idle main window.
        QVERIFY(!w.form.ProgressWindow());
        QCOMPARE(int(w.notices.size()), 1);
        QVERIFY2(w.notices[0].second.startsWith("Benchmark All was stopped at kernel run 3 of 16 (") &&
                     w.notices[0].second.endsWith("); the report keeps the runs that ended."),
                 qPrintable(w.notices[0].second));
        QVERIFY(w.messages.empty());
        runs = 0;
        QTest::mouseClick(w.Get<QPushButton>("BenchmarkAllButton"), Qt::LeftButton);
        // The three kept lines plus a full batch of 16 make 19, so the stop request was withdrawn
        // when the next command began. The notice count stays at one, because this batch was not
        // stopped.
        QCOMPARE(w.core.Report.Count(), 3 + 16);
        QCOMPARE(int(w.notices.size()), 1);
    }

    // Clicks and keys given while a command holds the event loop wait in
    // the window system's queue (here: posted to the window as the window
    // system delivers them); when the command ends they are dropped, not
    // acted on. The same input given afterwards acts.
    void inputGivenDuringACommandIsDropped()
    {
        TWindow w;
        w.core.host.Fake.RaisePriority = [] { return TPriorityRaise::Raised; };
        bool queued = false;
        w.core.host.Fake.Bench[TTiming::Bench1] = [&](TPrecision) {
            // Only the first kernel run queues the input; repeating it would just post more of the
            // same. Posting is allowed from any thread, so it can be done here on the command
            // thread.
            if (!queued) {
                queued = true;
                ClickLater(w, "ClearButton");
                PressLater(w, Qt::Key_Space); // on the focused Benchmark All button: a second batch
            }
            return TBenchMeasurement{10, {1}, 1, 1};
        };
        w.core.host.Fake.Bench[TTiming::Bench2] = [](TPrecision) { return TBenchMeasurement{10, {1}, 1, 1}; };
        ActivateWindow(w);
        QTest::mouseClick(w.Get<QPushButton>("BenchmarkAllButton"), Qt::LeftButton);
        QVERIFY(queued);
        // The space bar acts on whatever has the focus. Had the focus moved elsewhere, the key
        // could not have started a second batch and its absence would prove nothing.
        QCOMPARE(QApplication::focusWidget(), w.Get<QWidget>("BenchmarkAllButton"));
        // The event loop goes on: nothing of the queued input is left to act.
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        // Either event would show in this number: a second batch would make it 32 and "Clear"
        // would make it 0. The handler log below says the same for each command by name.
        QCOMPARE(w.core.Report.Count(), 16);
        QCOMPARE(std::count(w.core.HandlerLog.begin(), w.core.HandlerLog.end(), std::string("ClearButtonClick")), 0L);
        QCOMPARE(std::count(w.core.HandlerLog.begin(), w.core.HandlerLog.end(), std::string("BenchmarkAllButtonClick")), 1L);
        // The same input, given while no command runs, acts.
        PressLater(w, Qt::Key_Space);
        // The control experiment: the same posted key does start a batch when idle, so the input
        // above was dropped and not simply sent to the wrong place. The comparison is repeated
        // because a posted event acts only when the event loop runs.
        QTRY_COMPARE(w.core.Report.Count(), 32);
        ClickLater(w, "ClearButton");
        QTRY_COMPARE(w.core.Report.Count(), 0);
    }

    // A close request (the title bar's button) while a command runs is
    // answered when it has ended, by a question; idle, the window closes
    // at once.
    void aCloseRequestDuringACommandIsAskedAboutWhenItEnds()
    {
        // Both answers are played through with a fresh window each, since a window closed by "yes"
        // cannot serve for the other case.
        for (const bool answer : {false, true}) {
            TWindow w;
            w.core.host.Fake.RaisePriority = [] { return TPriorityRaise::Raised; };
            bool requested = false;
            w.core.host.Fake.Bench[TTiming::Bench1] = [&](TPrecision) {
                if (!requested) {
                    requested = true;
                    // The event goes to the native window handle, the way the title bar's button
                    // reports it, and not through a direct call to close(). The event queue takes
                    // ownership of it.
                    QCoreApplication::postEvent(w.form.windowHandle(), new QCloseEvent);
                }
                return TBenchMeasurement{10, {1}, 1, 1};
            };
            w.core.host.Fake.Bench[TTiming::Bench2] = [](TPrecision) { return TBenchMeasurement{10, {1}, 1, 1}; };
            std::vector<QString> questions;
            std::vector<int> linesWhenAsked;
            w.form.AskQuestion = [&](const QString& title, const QString& text) {
                questions.push_back(title + ": " + text);
                linesWhenAsked.push_back(w.core.Report.Count());
                return answer;
            };
            ActivateWindow(w);
            QTest::mouseClick(w.Get<QPushButton>("BenchmarkAllButton"), Qt::LeftButton);
            QCoreApplication::processEvents();
            QCOMPARE(int(questions.size()), 1);
            QVERIFY2(questions[0].contains("close"), qPrintable(questions[0]));
            QCOMPARE(linesWhenAsked, std::vector<int>{16}); // after the whole batch
            // The answer "no" leaves the window open and runs no FormClose; "yes" closes it and
            // runs FormClose once.
            QCOMPARE(w.form.isVisible(), !answer);
            QCOMPARE(std::count(w.core.HandlerLog.begin(), w.core.HandlerLog.end(), std::string("FormClose")),
                     answer ? 1L : 0L);
        }
        // Idle: no question.
        TWindow idle;
        // QFAIL would expand to a plain return, which a function that returns bool cannot contain,
        // so the failure is recorded by hand and an answer is still given.
        idle.form.AskQuestion = [](const QString&, const QString&) -> bool { QTest::qFail("no question expected", __FILE__, __LINE__); return false; };
        ActivateWindow(idle);
        QCoreApplication::postEvent(idle.form.windowHandle(), new QCloseEvent);
        QTRY_VERIFY(!idle.form.isVisible());
        QCOMPARE(std::count(idle.core.HandlerLog.begin(), idle.core.HandlerLog.end(), std::string("FormClose")), 1L);
    }

private:
    static void ActivateWindow(TWindow& w)
    {
        w.form.show();
        w.form.activateWindow();
        // A failed check in a helper records the failure but returns only from the helper, so the
        // calling test goes on and may report further failures that follow from this one.
        QVERIFY(QTest::qWaitForWindowActive(&w.form));
    }

    // A click at the middle of a widget, delivered to the window when the
    // event loop runs next, as the window system delivers a user's click.
    // The control word of the thread the commands run on; the window's own
    // thread keeps the start-up word whatever the selections say.
    static uint16_t CommandWord(TWindow& w)
    {
        uint16_t word = 0;
        // The x87 control word belongs to a thread, so it has to be read on the one where the
        // commands set it. RunAndWait returns after the read, which makes the reference to a local
        // variable valid for as long as it is used.
        w.form.CommandThread().RunAndWait([&word] { word = ReadX87ControlWord(); });
        // QCOMPARE contains a plain return, which would not compile in a function that returns a
        // number, so it is wrapped in a lambda called on the spot. A mismatch is recorded as a
        // failure and the word is returned all the same.
        [&] { QCOMPARE(ReadX87ControlWord(), X87StartControlWord); }();
        return word;
    }

    static void ClickLater(TWindow& w, const char* name)
    {
        QWidget* target = w.Get<QWidget>(name);
        // The event is given to the top-level window, so the position has to be in the form's
        // coordinates. From there Qt finds the widget under the point, just as for a real click.
        const QPointF at = target->mapTo(&w.form, target->rect().center());
        const QPointF global = w.form.mapToGlobal(at);
        // A button acts on the release, so the pair is posted in this order. The buttons held
        // after the event differ: the left one after the press, none after the release.
        for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease})
            QCoreApplication::postEvent(w.form.windowHandle(),
                                        new QMouseEvent(type, at, at, global, Qt::LeftButton,
                                                        type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton,
                                                        Qt::NoModifier));
    }

    // A key press and release for the window's focused widget, likewise.
    static void PressLater(TWindow& w, Qt::Key key)
    {
        // The key is posted to the window without naming a widget, so it goes to whichever has the
        // focus when it is delivered. The text sent along is a space, which fits the space key
        // that the callers pass.
        for (QEvent::Type type : {QEvent::KeyPress, QEvent::KeyRelease})
            QCoreApplication::postEvent(w.form.windowHandle(), new QKeyEvent(type, key, Qt::NoModifier, " "));
    }

    static QStringList TabOrderOfTheTable()
    {
        return {"BenchmarkAllButton", "ValidateAllButton", "BenchTestButton", "BenchmarkExtendedButton",
                "ValidateExtendedButton", "BitBtn1", "ExtendedFunctionSelectionRadioGroup", "ClearButton",
                "AlignFunctionName1Edit", "AlignFunctionName2Edit", "AlignMaxSpreadBenchPercentageEdit",
                "CleanResultsButton", "DoubleFunctionSelectionRadioGroup", "SingleFunctionSelectionRadioGroup",
                "ValidateDoubleButton", "ValidateSingleButton", "BenchmarkDoubleButton", "BenchmarkSingleButton",
                "Set8087PrecisionRadioGroup", "SetRoundModeRadioGroup"};
    }

    // The name of a Tab stop: a radio item stands for its group, and must be
    // the group's selected item.
    static QString StopName(QWidget* w)
    {
        // Trouble is reported through the returned name instead of a failed check, so it appears
        // in the compared list at the very stop where it happened.
        if (!w)
            return "(no focus)";
        if (auto* radio = qobject_cast<QRadioButton*>(w)) {
            // The item's direct parent is taken to be the group box. An item that is not selected
            // gets a name no expected list contains, and so fails the comparison.
            const QString group = radio->parentWidget()->objectName();
            return radio->isChecked() ? group : group + " (unselected " + radio->objectName() + ")";
        }
        if (qobject_cast<QGroupBox*>(w))
            return w->objectName() + " (the box, no item)";
        return w->objectName();
    }

    // Shows the window, focuses its first stop and presses Tab until the
    // focus comes back there (at most twice the number of widgets).
    static QStringList TabStops(TWindow& w)
    {
        w.form.show();
        w.form.activateWindow();
        // A marker is returned in place of the stops, so the caller's comparison fails with a
        // reason. Without an active window there would be no focus widget to send keys to.
        if (!QTest::qWaitForWindowActive(&w.form))
            return {"(window not active)"};
        QWidget* first = w.Get<QWidget>("BenchmarkAllButton");
        first->setFocus(Qt::TabFocusReason);
        QStringList stops = {StopName(QApplication::focusWidget())};
        // An upper bound for the case that the focus gets caught in a circle that does not include
        // the first stop; the loop would otherwise run for ever. Twice the number of widgets
        // leaves room for a full round.
        const int limit = 2 * int(w.form.findChildren<QWidget*>().size());
        for (int i = 0; i < limit; ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            // The first stop is not added a second time, and the focus is left on it, which
            // callers use as a known starting point.
            if (QApplication::focusWidget() == first)
                return stops;
            stops << StopName(QApplication::focusWidget());
        }
        return stops << "(no way back to the first stop)";
    }

    static QString Run(const QString& command)
    {
        QProcess p;
        // The command is split at spaces and started without a shell, so pipes and redirections do
        // not work and a path with a space would need quotes. The exit code is not looked at: a
        // program that fails to start yields an empty string.
        p.startCommand(command);
        p.waitForFinished();
        return QString::fromUtf8(p.readAllStandardOutput());
    }
};

// Makes the application object and runs the private slots as tests, in the order they are
// declared. The helpers in the last section are plain private methods, not slots, so they are not
// taken for tests.
QTEST_MAIN(MainWindowTest)
#include "MainWindowTests.moc"
