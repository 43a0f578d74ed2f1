// The main window: builds the 40 components, mirrors the core's state into
// them and forwards every click to the core. Dialogs, message boxes and the
// printer sit behind small seams so that tests never open a modal window.
#pragma once

#include "core/CommandThread.h"
#include "core/MainCore.h"

#include <QWidget>

#include <array>
#include <functional>
#include <iosfwd>
#include <string>
#include <vector>
#include <memory>

class QButtonGroup;
class QProgressDialog;
class QFileDialog;
class QSocketNotifier;
class QFrame;
class QHelpEvent;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPrinter;
class QPushButton;
class QRadioButton;
class QTextEdit;
class QToolButton;

namespace r2p {

class TChartWindow;
class TTerminationSignals;

// A radio group: a titled box with one column of radio buttons, mirroring a
// TRadioGroupState. A user's click sets the state's index (which runs its
// handler only when the index changes).
class TRadioGroupBox;

// The text an entry of a radio group shows: its name, or where the entry is
// too narrow for it, as much of it as fits and an ellipsis.
QString ShownItemText(const QRadioButton& item);

// The device pixel ratio of the screen the window opens on.
qreal ScreenPixelRatio();
// The font of the window: "MS Sans Serif" at 11 pixels when it can be had
// and the screen's pixel ratio is 1, otherwise a close scalable sans-serif
// face at the same size.
QFont WindowFont();
// Loads the bitmap "MS Sans Serif" face of Debian's fonts-wine when present.
void LoadWindowFontFile();
// The face of the printed report: scalable, close to the window's.
QFont PrintFont();
QColor ColorOf(TColor color);
// The folder a save dialog opens in: the program's folder, as on the
// platform the window comes from, where the user may write there; else
// the user's documents folder (XDG), else the home folder. An installed
// program lives in /usr/bin, which an ordinary user cannot write.
QString SaveDialogFolder(const QString& programFolder);

// The kernel libraries named at start (--kernels), each loaded on its own.
// Each one refused is said on `errors` as "rect2polar-bench: MESSAGE"; then
// `startWithout` is asked, with their messages: true starts the program
// without them, false ends it. True when every library loaded.
bool LoadKernelLibrariesAtStart(TCatalogue& catalogue, const std::vector<std::string>& paths, std::ostream& errors,
                                const std::function<bool(const QString& messages)>& startWithout);
// The box that asks it: "Start Without Them" or "Exit". On a platform that
// shows nobody a box (offscreen, minimal) the answer is to exit, as before.
bool AskStartWithoutLibraries(const QString& messages);

// The window is the core's host while it lives: it repaints, fills the
// clipboard, sets the report's tab stops and keeps a refused priority raise
// for its notice; every other call goes on to the host the core had before.
class TMainForm : public QWidget, private TCoreHostRelay {
    Q_OBJECT
public:
    explicit TMainForm(TMainCore& core, QWidget* parent = nullptr);
    ~TMainForm() override;

    TMainCore& Core;

    // Seams: what the default exception handler shows, the notice of a
    // refused priority raise, a yes-or-no question (true for yes), the run
    // of the save dialog (returns the chosen file or an empty string), the
    // printer of the report (null when there is no default printer), what a
    // termination signal does (by default it ends the program by it), and
    // the program's folder (where the save dialogs open when it may be
    // written).
    std::function<void(const QString& title, const QString& text)> ShowErrorMessage;
    // The box of a loaded kernel's faults when its worker printed: the
    // faults, and the labelled lines it printed as the box's details.
    std::function<void(const QString& title, const QString& text, const QString& details)> ShowFaultMessage;
    std::function<void(const QString& title, const QString& text)> ShowNotice;
    std::function<bool(const QString& title, const QString& text)> AskQuestion;
    std::function<QString(QFileDialog&)> RunSaveDialog;
    // The run of the dialog that picks a kernel library to load (Ctrl+O).
    std::function<QString(QFileDialog&)> RunOpenDialog;
    std::function<std::unique_ptr<QPrinter>()> MakePrinter;
    std::function<void(int signal)> OnTerminationSignal;
    QString ProgramFolder;

    // Copies the core's state into the widgets.
    void SyncFromCore();
    // Runs a handler under the default exception handler, then mirrors.
    void Guarded(const std::function<void()>& handler);
    // Runs a command the user gave (a click, a key) as Guarded does. The
    // event loop waits meanwhile, so that the user's clicks and keys queue
    // up: they are dropped when the command ends, never acted on after it.
    // A request to close the window meanwhile is answered then, with a
    // question.
    void RunCommand(const std::function<void()>& command);
    // Runs a command of the core as RunCommand does, on the program's
    // command thread, which holds the floating-point state the selections
    // set and the priority the batch commands raise. Meanwhile the event
    // loop goes on for what the window shows (paints, the chart) and for
    // the progress window, and drops the user's input to the window; the
    // window's components change only where the command repaints. A batch
    // command, or a loaded kernel's run, that takes longer than
    // ProgressDelayMs shows the progress window, whose Stop ends the
    // command after the current kernel's run.
    void RunCoreCommand(const std::function<void()>& command, const std::string& name = {}, int runs = 1);
    // The command thread, where the core's commands run (the control word
    // the selections set is this thread's).
    TCommandThread& CommandThread() { return *commandThread_; }
    // The progress window of the running command, or null.
    QProgressDialog* ProgressWindow() const { return progress_; }
    int ProgressDelayMs = 2000;
    void ShowException(const std::string& message);
    // Takes SIGINT, SIGTERM and SIGHUP from the descriptor on this thread:
    // in the event loop when idle, at the next repaint while a command runs,
    // never during a save. The object must outlive the window.
    void WatchTerminationSignals(TTerminationSignals& termination);

    void SaveReportSpeedButtonClick();
    void PrintReportSpeedButtonClick();
    // Opens (or raises) the chart window, which follows the report.
    void ChartReportSpeedButtonClick();
    // Ctrl+O: asks for a kernel library and loads it.
    void OpenKernelLibraryClick();

protected:
    // The window's calls of the host.
    void Repaint() override;
    void CopyToClipboard(const std::string& text) override;
    void SetReportTabStops() override;
    void OnPriorityRefused() override;
    void OnKernelFault(const std::string& message) override;
    void OnKernelRunStart(TPrecision precision, int item) override;

    void closeEvent(QCloseEvent* event) override;
    // Also the application's filter: drops input while queued input is
    // being cleared.
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void createLabels();
    void createButtons();
    void createEdits();
    void createReport();
    void createRadioGroups();
    void createFunctionGroups();
    // Grows the window for the selection groups from the height already
    // added for them.
    void growForLoadedKernels(int grownBefore);
    void rebuildFunctionGroups();
    void createPanel();
    void createSaveDialog();
    void setTabOrderOfTable();
    void createShortcuts();
    QPushButton* createButton(const char* name, const QString& caption, QRect geometry, void (TMainCore::*handler)());
    QLineEdit* createEdit(const char* name, QRect geometry, bool tabStop);
    void applyReportTabStops();
    void showPendingNotice();
    void dropQueuedInput();
    void answerCloseRequest();
    void takeTerminationSignal();
    // Runs f on the window's thread, waiting for it when called from the
    // command thread.
    void onWindowThread(const std::function<void()>& f);
    void showProgress();
    void updateProgress();
    void stopCommand();
    void tellStopped();
    // The tooltip of the report line under the pointer: its note (a loaded
    // kernel's fault), none for a line without one.
    bool showReportLineTip(const QHelpEvent& event);

    QTextEdit* reportRichEdit_ = nullptr;
    int extraHeight_ = 0;  // added to the window by the selection groups of loaded kernels
    QLineEdit* maxSpreadEdit_ = nullptr;
    QFileDialog* saveDialog_ = nullptr;
    QFileDialog* openDialog_ = nullptr;
    uint64_t shownReportVersion_ = ~uint64_t{0};
    // A refused priority raise is told once, after the command that met it.
    bool priorityRefusalPending_ = false;
    bool priorityRefusalTold_ = false;
    // What loaded kernels did in their workers during a command, told in one
    // message box after it.
    std::vector<std::string> kernelFaults_;
    // What loaded kernels printed during the command (labelled lines, also
    // on standard error), for the details of its fault box.
    std::vector<std::string> kernelOutput_;
    std::vector<std::pair<QLineEdit*, TEditState*>> edits_;
    std::vector<std::pair<QPushButton*, TButtonState*>> buttons_;
    std::vector<TRadioGroupBox*> groups_;
    std::array<TRadioGroupBox*, 3> functionGroups_{}; // Extended, Double, Single

    TChartWindow* chartWindow_ = nullptr; // made by the first click on the chart button
    int commandDepth_ = 0;        // commands running (a dialog's loop may start another)
    bool droppingInput_ = false;  // while the input queued during a command is cleared
    bool closeRequested_ = false; // a close request came while a command ran
    TTerminationSignals* signals_ = nullptr;
    // The report as last shown: what the chart and the lines' tooltips
    // read, so that nothing of a command's half-done state is drawn.
    TReportLines shownReport_;
    std::unique_ptr<TCommandThread> commandThread_;
    bool coreCommandRunning_ = false;
    // The running core command as the progress window shows it.
    struct TProgressState {
        std::string Name;
        int Runs = 1;
        int Started = 0;
        std::string Kernel;
        bool Loaded = false;
    };
    TProgressState progressState_;
    QProgressDialog* progress_ = nullptr;
    bool stopRequested_ = false;
    int pendingSignal_ = 0; // a termination signal that came during a command
    QSocketNotifier* signalNotifier_ = nullptr;
};

} // namespace r2p
