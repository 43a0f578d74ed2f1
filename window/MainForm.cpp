#include "window/MainForm.h"

#include "core/KernelCommands.h"
#include "isolation/KernelWorker.h"
#include "kernels/Catalogue.h"
#include "kernels/KernelLibrary.h"
#include "platform/TerminationSignals.h"
#include "window/ChartWindow.h"
#include "window/Pictures.h"

#include <QApplication>
#include <QButtonGroup>
#include <QClipboard>
#include <QAbstractEventDispatcher>
#include <QCloseEvent>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDatabase>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPrinter>
#include <QPrinterInfo>
#include <QProgressDialog>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QSocketNotifier>
#include <QStandardPaths>
#include <QStyleOptionButton>
#include <QStylePainter>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QThread>
#include <QTimer>
#include <QEventLoop>
#include <QToolButton>
#include <QToolTip>
#include <QAbstractTextDocumentLayout>
#include <QHelpEvent>
#include <QWindow>

#include <algorithm>
#include <array>
#include <limits>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <unistd.h>
#include <utility>

namespace r2p {

namespace {
// The most lines of a kernel's printing a fault box shows.
constexpr std::size_t MaxKernelOutputLinesShown = 200;
} // namespace

namespace {
constexpr int ClientWidth = 838;
constexpr int ClientHeight = 548;
constexpr int FontPixels = 11;
constexpr int PrintPointSize = 8;
constexpr double PixelsPerPoint = 96.0 / 72.0;
const char* const MsSansSerifFile = "/usr/share/wine/fonts/ms_sans_serif.ttf";
const char* const ReportFileName = "ComplexRectToPolBenchReport.Txt";
const char* const ReportJobTitle = "ComplexRectToPolBenchReport";
const char* const PriorityRefusedNotice =
    "The system refused to raise the thread priority. The benchmarks run at normal priority.";
// Qt's own file dialog matches name filters without regard to case, so the
// one pattern also lists "*.TXT" and "*.Txt" files on a case-sensitive system.
const char* const ReportFileFilter = "Text files (*.txt)";

const char* const StartWithoutLibrariesText = "These kernel libraries cannot be loaded.";
const char* const StartWithoutLibrariesButton = "Start Without Them";
const char* const ExitButton = "Exit";
const char* const KernelLibraryFilter = "Kernel libraries (*.so)";
const char* const OpenKernelLibraryTitle = "Load Kernel Library";
const char* const CloseDuringCommandQuestion = "The window was asked to close while a command ran. Close it now?";

// Radio button rows inside a group box: below the caption, evenly spread.
constexpr int GroupCaptionHeight = 15;
constexpr int GroupBottomMargin = 4;
constexpr int RadioLeft = 5;
// Room for the title bar and frame a window manager adds, which the
// window's own height does not count.
constexpr int FrameAllowance = 40;
// Rounds of the event loop that clear what input a command left queued; a
// round that finds nothing to do ends it sooner.
constexpr int InputClearingRounds = 20;

// The events of the user's input, which a command's end drops.
// Whether an event's receiver is the progress window or a part of it (its
// Stop button), which takes input while a command runs.
bool InProgressWindow(QObject* watched, const QWidget* progress)
{
    if (!progress)
        return false;
    if (watched == static_cast<QObject*>(progress->windowHandle()))
        return true;
    for (const QObject* o = watched; o; o = o->parent())
        if (o == progress)
            return true;
    return false;
}

bool IsUserInput(const QEvent* event)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::Wheel:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::Shortcut:
    case QEvent::ContextMenu:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TouchCancel:
    case QEvent::TabletPress:
    case QEvent::TabletMove:
    case QEvent::TabletRelease:
    case QEvent::NativeGesture:
        return true;
    default:
        return false;
    }
}

bool IsWritableFolder(const QString& path)
{
    return !path.isEmpty() && QFileInfo(path).isDir() && access(QFile::encodeName(path).constData(), W_OK | X_OK) == 0;
}
} // namespace

bool LoadKernelLibrariesAtStart(TCatalogue& catalogue, const std::vector<std::string>& paths, std::ostream& errors,
                                const std::function<bool(const QString& messages)>& startWithout)
{
    QStringList refused;
    for (const std::string& path : paths) {
        try {
            LoadKernelLibrariesIsolated(catalogue, {path});
        } catch (const EKernelLibraryError& e) {
            errors << "rect2polar-bench: " << e.what() << '\n';
            refused << QString::fromStdString(MessageWithFullStop(e.what()));
        }
    }
    if (refused.isEmpty())
        return true;
    return startWithout(refused.join('\n'));
}

bool AskStartWithoutLibraries(const QString& messages)
{
    const QString platform = QGuiApplication::platformName();
    if (platform == "offscreen" || platform == "minimal")
        return false;
    QMessageBox box(QMessageBox::Critical, QApplication::applicationName(), StartWithoutLibrariesText);
    box.setInformativeText(messages);
    QPushButton* start = box.addButton(StartWithoutLibrariesButton, QMessageBox::AcceptRole);
    QPushButton* exit = box.addButton(ExitButton, QMessageBox::RejectRole);
    box.setDefaultButton(start);
    box.setEscapeButton(exit);
    box.exec();
    return box.clickedButton() == start;
}

QString SaveDialogFolder(const QString& programFolder)
{
    if (IsWritableFolder(programFolder))
        return programFolder;
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (IsWritableFolder(documents))
        return documents;
    return QDir::homePath();
}

QString ShownItemText(const QRadioButton& item)
{
    QStyleOptionButton option;
    option.initFrom(&item);
    option.text = item.text();
    const QRect room = item.style()->subElementRect(QStyle::SE_RadioButtonContents, &option, &item);
    return item.fontMetrics().elidedText(item.text(), Qt::ElideRight, room.width());
}

namespace {
// An entry of a radio group that keeps its whole name as its text and draws
// it cut short with an ellipsis where the entry is too narrow, the whole
// name then being its tooltip.
class TRadioItem : public QRadioButton {
public:
    TRadioItem(const QString& text, QWidget* parent) : QRadioButton(text, parent) {}

protected:
    void paintEvent(QPaintEvent*) override
    {
        QStylePainter painter(this);
        QStyleOptionButton option;
        initStyleOption(&option);
        option.text = ShownItemText(*this);
        painter.drawControl(QStyle::CE_RadioButton, option);
    }
    void resizeEvent(QResizeEvent* event) override
    {
        QRadioButton::resizeEvent(event);
        setToolTip(ShownItemText(*this) == text() ? QString() : text());
    }
};
} // namespace

class TRadioGroupBox : public QGroupBox {
public:
    // The items are spread evenly over the box. Where rows of `leastRow`
    // pixels do not fit, the items scroll inside the box at that height.
    TRadioGroupBox(const char* name, TRadioGroupState& state, QWidget* parent, QRect geometry, TMainForm& form,
                   int leastRow = 0)
        : QGroupBox(QString::fromStdString(state.Caption()), parent), state_(state), items_(state.Items())
    {
        setObjectName(name);
        setGeometry(geometry);
        // The box is no stop of its own: the focus goes to its items.
        setFocusPolicy(Qt::NoFocus);
        buttons_ = new QButtonGroup(this);
        buttons_->setExclusive(true);
        const int count = state.Count();
        const int inner = geometry.height() - GroupCaptionHeight - GroupBottomMargin;
        int rowHeight = inner / std::max(count, 1);
        QWidget* itemParent = this;
        int left = RadioLeft, top = GroupCaptionHeight, itemWidth = geometry.width() - RadioLeft - 1;
        if (rowHeight < leastRow) {
            rowHeight = leastRow;
            scroll_ = new QScrollArea(this);
            scroll_->setObjectName(QString("%1_Scroll").arg(name));
            scroll_->setFrameShape(QFrame::NoFrame);
            scroll_->setFocusPolicy(Qt::NoFocus);
            scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
            scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
            scroll_->verticalScrollBar()->setFocusPolicy(Qt::NoFocus);
            scroll_->setGeometry(RadioLeft, GroupCaptionHeight, itemWidth, inner);
            itemWidth -= scroll_->verticalScrollBar()->sizeHint().width();
            itemParent = new QWidget;
            itemParent->setObjectName(QString("%1_Items").arg(name));
            itemParent->resize(itemWidth, count * rowHeight);
            // The box's own background shows through.
            scroll_->viewport()->setAutoFillBackground(false);
            itemParent->setAutoFillBackground(false);
            left = top = 0;
        }
        for (int i = 0; i < count; ++i) {
            auto* radio = new TRadioItem(QString::fromStdString(state.Items()[static_cast<std::size_t>(i)]), itemParent);
            radio->setObjectName(QString("%1_Item%2").arg(name).arg(i));
            radio->setGeometry(left, top + i * rowHeight, itemWidth, rowHeight);
            buttons_->addButton(radio, i);
        }
        if (scroll_) {
            scroll_->setWidget(itemParent);
            // An item that takes the focus (Tab, the arrow keys) scrolls into view.
            QObject::connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
                if (now && now->parentWidget() == scroll_->widget())
                    scroll_->ensureWidgetVisible(now, 0, 0);
            });
        }
        // A click sets the index; the state runs the handler only on a change.
        QObject::connect(buttons_, &QButtonGroup::idClicked, this, [this, &form](int id) {
            form.RunCoreCommand([this, id] { state_.SetItemIndex(id); });
        });
        Sync();
    }

    void Sync()
    {
        const int index = state_.ItemIndex();
        if (auto* b = buttons_->button(index)) {
            if (!b->isChecked())
                b->setChecked(true);
            // A selection that a command moves (Validate All) comes into view.
            if (scroll_ && index != shownIndex_)
                scroll_->ensureWidgetVisible(b, 0, 0);
        } else if (auto* checked = buttons_->checkedButton()) {
            buttons_->setExclusive(false);
            checked->setChecked(false);
            buttons_->setExclusive(true);
        }
        // One Tab stop per group, on the selected item (on every item while
        // none is selected); the arrow keys and clicks reach the others.
        const bool noneSelected = buttons_->checkedButton() == nullptr;
        for (QAbstractButton* b : buttons_->buttons())
            b->setFocusPolicy(b->isChecked() || noneSelected ? Qt::StrongFocus : Qt::ClickFocus);
        shownIndex_ = index;
    }

    int Count() const { return int(buttons_->buttons().size()); }
    // Whether the box still shows the items its state has.
    bool ShowsItsItems() const { return items_ == state_.Items(); }
    QRadioButton* Item(int i) const { return static_cast<QRadioButton*>(buttons_->button(i)); }

private:
    TRadioGroupState& state_;
    const std::vector<std::string> items_; // the items it was made with
    QButtonGroup* buttons_;
    QScrollArea* scroll_ = nullptr; // only when the items do not fit
    int shownIndex_ = -1;
};

void LoadWindowFontFile()
{
    if (QFileInfo::exists(MsSansSerifFile))
        QFontDatabase::addApplicationFont(MsSansSerifFile);
}

namespace {
// The first of the candidate families that fontconfig knows.
QString FirstKnownFamily(std::initializer_list<const char*> candidates, const QString& otherwise)
{
    const QStringList families = QFontDatabase::families();
    for (const char* candidate : candidates)
        if (families.contains(candidate))
            return candidate;
    return otherwise;
}
} // namespace

qreal ScreenPixelRatio()
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? screen->devicePixelRatio() : 1.0;
}

QFont WindowFont()
{
    // The bitmap face has glyphs of one size: on a screen whose device pixel
    // ratio is not 1 they would keep their 1x size and stand apart, so such
    // screens get the scalable fallback at the same size.
    const QString family = ScreenPixelRatio() == 1.0
                               ? FirstKnownFamily({"MS Sans Serif", "Liberation Sans", "DejaVu Sans"}, "DejaVu Sans")
                               : FirstKnownFamily({"Liberation Sans", "DejaVu Sans"}, "DejaVu Sans");
    QFont font(family);
    font.setPixelSize(FontPixels);
    return font;
}

QFont PrintFont()
{
    QFont font(FirstKnownFamily({"Liberation Sans", "DejaVu Sans"}, WindowFont().family()));
    font.setPointSize(PrintPointSize);
    return font;
}

QColor ColorOf(TColor color)
{
    switch (color) {
    case TColor::InfoBk: return QApplication::palette().color(QPalette::ToolTipBase);
    case TColor::Blue: return QColor(0, 0, 255);
    case TColor::Green: return QColor(0, 128, 0);
    case TColor::Red: return QColor(255, 0, 0);
    case TColor::Yellow: return QColor(255, 255, 0);
    }
    return QColor();
}

TMainForm::TMainForm(TMainCore& core, QWidget* parent) : QWidget(parent), TCoreHostRelay(core.Host()), Core(core)
{
    setObjectName("MainForm");
    setWindowTitle(MainFormCaption);
    setFont(WindowFont());
    resize(ClientWidth, ClientHeight);
    setAutoFillBackground(true);

    ShowErrorMessage = [this](const QString& title, const QString& text) {
        QMessageBox::critical(this, title, text);
    };
    ShowFaultMessage = [this](const QString& title, const QString& text, const QString& details) {
        QMessageBox box(QMessageBox::Critical, title, text, QMessageBox::Ok, this);
        box.setDetailedText(details);
        box.exec();
    };
    ShowNotice = [this](const QString& title, const QString& text) {
        QMessageBox::information(this, title, text);
    };
    // A kernel's printing reaches standard error as always, and the fault
    // box of the command it was printed in.
    SetKernelOutputSink([this](const std::string& line) {
        const std::string text = line + "\n";
        [[maybe_unused]] const ssize_t n = ::write(STDERR_FILENO, text.data(), text.size());
        if (kernelOutput_.size() < MaxKernelOutputLinesShown)
            kernelOutput_.push_back(line);
        else if (kernelOutput_.size() == MaxKernelOutputLinesShown)
            kernelOutput_.push_back("(more lines on standard error)");
    });
    AskQuestion = [this](const QString& title, const QString& text) {
        return QMessageBox::question(this, title, text, QMessageBox::Yes | QMessageBox::No, QMessageBox::No) ==
               QMessageBox::Yes;
    };
    OnTerminationSignal = [](int signal) { EndProcessBySignal(signal); };
    ProgramFolder = QCoreApplication::applicationDirPath();
    RunSaveDialog = [](QFileDialog& dialog) {
        return dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty() ? dialog.selectedFiles().first()
                                                                                      : QString();
    };
    RunOpenDialog = RunSaveDialog;
    MakePrinter = []() -> std::unique_ptr<QPrinter> {
        const QPrinterInfo info = QPrinterInfo::defaultPrinter();
        if (info.isNull())
            return nullptr;
        return std::make_unique<QPrinter>(info, QPrinter::HighResolution);
    };

    createLabels();
    createButtons();
    createEdits();
    createReport();
    createRadioGroups();
    createPanel();
    createSaveDialog();
    growForLoadedKernels(0);
    setTabOrderOfTable();
    createShortcuts();
    setWindowIcon(ProgramIcon());
    qApp->installEventFilter(this);

    commandThread_ = std::make_unique<TCommandThread>();
    Core.SetHost(*this);
    Guarded([this] { Core.FormCreate(); });

    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect frame = frameGeometry();
        frame.moveCenter(screen->availableGeometry().center());
        move(frame.topLeft());
    }
}

TMainForm::~TMainForm()
{
    commandThread_.reset();
    SetKernelOutputSink(nullptr);
    qApp->removeEventFilter(this);
    Core.SetHost(*Inner);
}

void TMainForm::onWindowThread(const std::function<void()>& f)
{
    if (QThread::currentThread() == thread())
        f();
    else
        QMetaObject::invokeMethod(this, f, Qt::BlockingQueuedConnection);
}

void TMainForm::Repaint()
{
    // The command waits while the window shows its state: the one point
    // where its components change.
    onWindowThread([this] {
        takeTerminationSignal();
        SyncFromCore();
        repaint();
        // The repaints a command asks for bring an open chart up to date as well.
        if (chartWindow_)
            chartWindow_->Refresh(true);
    });
}

void TMainForm::CopyToClipboard(const std::string& text)
{
    onWindowThread([this, &text] {
        maxSpreadEdit_->selectAll();
        QGuiApplication::clipboard()->setText(QString::fromStdString(text));
    });
}

void TMainForm::SetReportTabStops()
{
    onWindowThread([this] { applyReportTabStops(); });
}

// An ordinary user may not raise the priority: the batch goes on at the
// normal one, and the user is told once, when the command has ended.
void TMainForm::OnPriorityRefused()
{
    onWindowThread([this] {
        if (!priorityRefusalTold_)
            priorityRefusalPending_ = true;
    });
}

void TMainForm::OnKernelRunStart(TPrecision precision, int item)
{
    const auto names = Core.Catalogue().Names(precision);
    const std::string name = item >= 0 && item < static_cast<int>(names.size())
                                 ? std::string(names[static_cast<std::size_t>(item)]) + " " + PrecisionText(precision)
                                 : std::string(PrecisionText(precision));
    const bool loaded = LoadedKernelAt(Core.Catalogue(), precision, item).has_value();
    // Told without waiting: the progress window follows when the window's
    // thread gets to it, and the run is not held up for it.
    QMetaObject::invokeMethod(this, [this, name, loaded] {
        ++progressState_.Started;
        progressState_.Kernel = name;
        progressState_.Loaded = loaded;
        updateProgress();
    }, Qt::QueuedConnection);
    TCoreHostRelay::OnKernelRunStart(precision, item);
}

void TMainForm::createLabels()
{
    struct TLabelRow { const char* Name; const char* Text; QRect Geometry; };
    for (const TLabelRow& l : {TLabelRow{"Label1", "Validation", {16, 56, 46, 13}},
                               TLabelRow{"Label2", "Benchmark", {16, 200, 54, 13}},
                               TLabelRow{"Label3", "Bench1", {704, 56, 37, 13}},
                               TLabelRow{"Label4", "Bench2", {704, 104, 37, 13}},
                               TLabelRow{"Label5", "Max Spread [%]", {704, 152, 74, 13}},
                               TLabelRow{"Label6", "Function Name", {704, 200, 72, 13}},
                               TLabelRow{"Label7", "Alignment Spread[%]", {704, 288, 97, 13}},
                               TLabelRow{"Label8", "Function Name 1", {704, 328, 81, 13}},
                               TLabelRow{"Label9", "Function Name 2", {704, 368, 81, 13}}}) {
        auto* label = new QLabel(l.Text, this);
        label->setObjectName(l.Name);
        // Labels size themselves to their caption, as the classic ones do:
        // with a fallback face wider than "MS Sans Serif" they grow to the
        // right instead of cutting the caption.
        QRect geometry = l.Geometry;
        geometry.setWidth(std::max(geometry.width(), label->fontMetrics().horizontalAdvance(l.Text)));
        label->setGeometry(geometry);
    }
}

namespace {
// Tooltips of the commands that have no hint of their own.
constexpr const char* ValidateTip =
    "Runs the %1 test battery on the selected %1 kernel: special values, range sweeps against the reference kernel, "
    "overflow, and the control word and MXCSR it leaves. The battery covers positive X and Y only.";
constexpr const char* BenchmarkTip =
    "Times the selected %1 kernel on 1000 points, 2001 passes per run, fastest of three runs: once on ordinary arrays "
    "(Bench1), once on arrays aligned to 64 bytes (Bench2).";
const std::pair<const char*, QString> CommandTips[] = {
    {"ValidateExtendedButton", QString(ValidateTip).arg("Extended")},
    {"ValidateDoubleButton", QString(ValidateTip).arg("Double")},
    {"ValidateSingleButton", QString(ValidateTip).arg("Single")},
    {"ValidateAllButton", "Validates every kernel of every precision in turn. The batteries cover positive X and Y only."},
    {"BenchmarkExtendedButton", QString(BenchmarkTip).arg("Extended")},
    {"BenchmarkDoubleButton", QString(BenchmarkTip).arg("Double")},
    {"BenchmarkSingleButton", QString(BenchmarkTip).arg("Single")},
    {"BenchmarkAllButton", "Benchmarks every kernel of every precision in turn, at raised thread priority."},
    {"BenchTestButton", "Benchmarks every kernel many times in changing order, to show the measurement noise."},
};
const std::pair<const char*, const char*> GroupTips[] = {
    {"Set8087PrecisionRadioGroup", "The x87 precision control under which every later validation and benchmark runs."},
    {"SetRoundModeRadioGroup", "The x87 rounding mode under which every later validation and benchmark runs."},
};
constexpr const char* MaxSpreadTip =
    "The largest spread between two results of one kernel in one precision. Click to copy it.";
} // namespace

QPushButton* TMainForm::createButton(const char* name, const QString& caption, QRect geometry,
                                     void (TMainCore::*handler)())
{
    auto* button = new QPushButton(caption, this);
    button->setObjectName(name);
    button->setGeometry(geometry);
    button->setFocusPolicy(Qt::StrongFocus);
    connect(button, &QPushButton::clicked, this, [this, handler, caption] {
        // The batch commands' kernel runs, for the progress window.
        const int runs = handler == &TMainCore::BenchTestButtonClick ? BenchTestRunCount(Core.Catalogue())
                         : handler == &TMainCore::ValidateAllButtonClick || handler == &TMainCore::BenchmarkAllButtonClick
                             ? static_cast<int>(EveryListOrder(Core.Catalogue()).size())
                             : 1;
        RunCoreCommand([this, handler] { (Core.*handler)(); }, caption.toStdString(), runs);
    });
    return button;
}

void TMainForm::createButtons()
{
    struct TButtonRow { const char* Name; TButtonState* State; QRect Geometry; void (TMainCore::*Handler)(); };
    for (const TButtonRow& b : {
             TButtonRow{"ValidateExtendedButton", &Core.ValidateExtendedButton, {16, 104, 121, 25}, &TMainCore::ValidateExtendedButtonClick},
             TButtonRow{"BenchmarkExtendedButton", &Core.BenchmarkExtendedButton, {16, 248, 121, 25}, &TMainCore::BenchmarkExtendedButtonClick},
             TButtonRow{"BenchmarkAllButton", &Core.BenchmarkAllButton, {592, 496, 97, 41}, &TMainCore::BenchmarkAllButtonClick},
             TButtonRow{"ValidateAllButton", &Core.ValidateAllButton, {448, 496, 97, 41}, &TMainCore::ValidateAllButtonClick},
             TButtonRow{"BenchTestButton", &Core.BenchTestButton, {728, 248, 75, 25}, &TMainCore::BenchTestButtonClick},
             TButtonRow{"ValidateDoubleButton", &Core.ValidateDoubleButton, {16, 136, 121, 25}, &TMainCore::ValidateDoubleButtonClick},
             TButtonRow{"ValidateSingleButton", &Core.ValidateSingleButton, {16, 168, 121, 25}, &TMainCore::ValidateSingleButtonClick},
             TButtonRow{"BenchmarkDoubleButton", &Core.BenchmarkDoubleButton, {16, 280, 121, 25}, &TMainCore::BenchmarkDoubleButtonClick},
             TButtonRow{"BenchmarkSingleButton", &Core.BenchmarkSingleButton, {16, 312, 121, 25}, &TMainCore::BenchmarkSingleButtonClick}}) {
        buttons_.emplace_back(createButton(b.Name, QString::fromStdString(b.State->Caption), b.Geometry, b.Handler), b.State);
    }
    for (const auto& [name, tip] : CommandTips)
        findChild<QPushButton*>(name)->setToolTip(tip);
    createButton("ClearButton", "Clear", {320, 496, 75, 25}, &TMainCore::ClearButtonClick);
    QPushButton* clean = createButton("CleanResultsButton", "Clean Results", {728, 424, 75, 25}, &TMainCore::CleanResultsButtonClick);
    clean->setToolTip("Removes multiple results from same function. Preserves the fastest result");

    auto* close = new QPushButton(IconFromStrip(CloseStrip(ScreenPixelRatio())), "&Close", this);
    close->setObjectName("BitBtn1");
    close->setGeometry(736, 504, 75, 25);
    close->setFocusPolicy(Qt::StrongFocus);
    connect(close, &QPushButton::clicked, this, &QWidget::close);
}

QLineEdit* TMainForm::createEdit(const char* name, QRect geometry, bool tabStop)
{
    auto* edit = new QLineEdit(this);
    edit->setObjectName(name);
    edit->setGeometry(geometry);
    edit->setReadOnly(true);
    edit->setFocusPolicy(tabStop ? Qt::StrongFocus : Qt::ClickFocus);
    QPalette palette = edit->palette();
    palette.setColor(QPalette::Text, QApplication::palette().color(QPalette::ToolTipText));
    palette.setColor(QPalette::Base, ColorOf(TColor::InfoBk));
    edit->setPalette(palette);
    return edit;
}

void TMainForm::createEdits()
{
    struct TEditRow { const char* Name; TEditState* State; QRect Geometry; bool TabStop; };
    for (const TEditRow& e : {TEditRow{"ValidationEdit", &Core.ValidationEdit, {16, 72, 121, 21}, false},
                              TEditRow{"RuntimeEdit", &Core.RuntimeEdit, {16, 216, 121, 21}, false},
                              TEditRow{"Bench1Edit", &Core.Bench1Edit, {704, 72, 121, 21}, false},
                              TEditRow{"Bench2Edit", &Core.Bench2Edit, {704, 120, 121, 21}, false},
                              TEditRow{"MaxSpreadBenchPercentageEdit", &Core.MaxSpreadBenchPercentageEdit, {704, 168, 121, 21}, false},
                              TEditRow{"FunctionNameEdit", &Core.FunctionNameEdit, {704, 216, 121, 21}, false},
                              TEditRow{"AlignFunctionName1Edit", &Core.AlignFunctionName1Edit, {704, 344, 121, 21}, true},
                              TEditRow{"AlignFunctionName2Edit", &Core.AlignFunctionName2Edit, {704, 384, 121, 21}, true},
                              TEditRow{"AlignMaxSpreadBenchPercentageEdit", &Core.AlignMaxSpreadBenchPercentageEdit, {704, 304, 121, 21}, true}}) {
        edits_.emplace_back(createEdit(e.Name, e.Geometry, e.TabStop), e.State);
    }
    // Its clicks reach eventFilter, the application's filter.
    maxSpreadEdit_ = findChild<QLineEdit*>("MaxSpreadBenchPercentageEdit");
    maxSpreadEdit_->setToolTip(MaxSpreadTip);
    findChild<QLineEdit*>("AlignMaxSpreadBenchPercentageEdit")
        ->setToolTip("Spread due to differences in code alignment inclusive measurement errors");
}

void TMainForm::createReport()
{
    reportRichEdit_ = new QTextEdit(this);
    reportRichEdit_->setObjectName("ReportRichEdit");
    reportRichEdit_->setGeometry(312, 56, 385, 425);
    reportRichEdit_->setReadOnly(true);
    reportRichEdit_->setAcceptRichText(false);
    reportRichEdit_->setLineWrapMode(QTextEdit::NoWrap);
    reportRichEdit_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    reportRichEdit_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    reportRichEdit_->setFocusPolicy(Qt::ClickFocus);
    reportRichEdit_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    QPalette palette = reportRichEdit_->palette();
    palette.setColor(QPalette::Text, QApplication::palette().color(QPalette::ToolTipText));
    palette.setColor(QPalette::Base, ColorOf(TColor::InfoBk));
    reportRichEdit_->setPalette(palette);
}

namespace {
constexpr int FunctionGroupHeight = 137;
// Below this line lie the buttons of the window's bottom row; they move down
// when the selection groups grow.
constexpr int BottomRowTop = 488;
constexpr TPrecision ColumnPrecisions[] = {TPrecision::Extended, TPrecision::Double, TPrecision::Single};

// The height of one entry of the precision's selection group in its place.
int RowHeightOf(const TCatalogue& catalogue, TPrecision precision)
{
    return (FunctionGroupHeight - GroupCaptionHeight - GroupBottomMargin) / static_cast<int>(catalogue.BuiltInCount(precision));
}

// Height the precision's selection group needs beyond its place in the
// window for the kernels that libraries added: one row of the group's own
// height per entry.
int ExtraGroupHeight(const TCatalogue& catalogue, TPrecision precision)
{
    const int builtIn = static_cast<int>(catalogue.BuiltInCount(precision));
    const int all = catalogue.Size(precision);
    return (all - builtIn) * RowHeightOf(catalogue, precision);
}

// Shares the room among the groups: each gets what it needs up to a level
// common to those that need more, so that every group keeps a fair part of
// the column and none is pushed out of the window.
std::array<int, 3> ShareRoom(const std::array<int, 3>& needed, int room)
{
    std::array<int, 3> order = {0, 1, 2};
    std::sort(order.begin(), order.end(), [&](int a, int b) { return needed[std::size_t(a)] < needed[std::size_t(b)]; });
    std::array<int, 3> given{};
    int left = std::max(room, 0);
    for (std::size_t k = 0; k < order.size(); ++k) {
        const auto i = std::size_t(order[k]);
        given[i] = std::min(needed[i], left / int(order.size() - k));
        left -= given[i];
    }
    return given;
}

// The most the window's height may be on the screen it opens on.
int MostClientHeight()
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry().height() - FrameAllowance : std::numeric_limits<int>::max();
}
} // namespace

void TMainForm::createRadioGroups()
{
    createFunctionGroups();
    struct TGroupRow { const char* Name; TRadioGroupState* State; QRect Geometry; };
    for (const TGroupRow& g : {TGroupRow{"Set8087PrecisionRadioGroup", &Core.Set8087PrecisionRadioGroup, {8, 344, 137, 81}},
                               TGroupRow{"SetRoundModeRadioGroup", &Core.SetRoundModeRadioGroup, {8, 432, 137, 105}}})
        groups_.push_back(new TRadioGroupBox(g.Name, *g.State, this, g.Geometry, *this));
    // The items show their group's tip.
    for (const auto& [name, tip] : GroupTips)
        findChild<QGroupBox*>(name)->setToolTip(tip);
}

void TMainForm::createFunctionGroups()
{
    // Loaded kernels make the selection groups taller and the window with
    // them, as far as the screen has room; beyond that a group's items
    // scroll inside it.
    std::array<int, 3> needed{};
    for (std::size_t i = 0; i < needed.size(); ++i)
        needed[i] = ExtraGroupHeight(Core.Catalogue(), ColumnPrecisions[i]);
    const auto [extended, dbl, single] = ShareRoom(needed, MostClientHeight() - ClientHeight);
    extraHeight_ = extended + dbl + single;
    struct TGroupRow { const char* Name; TRadioGroupState* State; QRect Geometry; int LeastRow; };
    std::size_t k = 0;
    for (const TGroupRow& g : {TGroupRow{"ExtendedFunctionSelectionRadioGroup", &Core.ExtendedFunctionSelectionRadioGroup, {152, 56, 153, FunctionGroupHeight + extended}, RowHeightOf(Core.Catalogue(), TPrecision::Extended)},
                               TGroupRow{"DoubleFunctionSelectionRadioGroup", &Core.DoubleFunctionSelectionRadioGroup, {152, 200 + extended, 153, FunctionGroupHeight + dbl}, RowHeightOf(Core.Catalogue(), TPrecision::Double)},
                               TGroupRow{"SingleFunctionSelectionRadioGroup", &Core.SingleFunctionSelectionRadioGroup, {152, 344 + extended + dbl, 153, FunctionGroupHeight + single}, RowHeightOf(Core.Catalogue(), TPrecision::Single)}}) {
        functionGroups_[k] = new TRadioGroupBox(g.Name, *g.State, this, g.Geometry, *this, g.LeastRow);
        groups_.push_back(functionGroups_[k++]);
    }
}

void TMainForm::growForLoadedKernels(int grownBefore)
{
    // Without loaded kernels every component keeps its place and size.
    const int by = extraHeight_ - grownBefore;
    if (by == 0)
        return;
    resize(width(), height() + by);
    reportRichEdit_->resize(reportRichEdit_->width(), reportRichEdit_->height() + by);
    // The selection groups have their places already; a group pushed down
    // by the ones above it may start below the bottom row's line.
    for (QWidget* w : findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
        if (w->y() >= BottomRowTop + grownBefore && !dynamic_cast<TRadioGroupBox*>(w))
            w->move(w->x(), w->y() + by);
}

void TMainForm::rebuildFunctionGroups()
{
    // The lists of kernels changed (a library loaded or reloaded): the three
    // groups are made again for them, and the window grows or shrinks with
    // them as at creation.
    for (TRadioGroupBox*& group : functionGroups_) {
        groups_.erase(std::find(groups_.begin(), groups_.end(), group));
        delete group;
        group = nullptr;
    }
    const int grownBefore = extraHeight_;
    createFunctionGroups();
    growForLoadedKernels(grownBefore);
    for (TRadioGroupBox* group : functionGroups_)
        group->show();
    setTabOrderOfTable();
}

void TMainForm::createPanel()
{
    auto* panel = new QFrame(this);
    panel->setObjectName("Panel1");
    panel->setFrameShape(QFrame::Panel);
    panel->setFrameShadow(QFrame::Raised);
    panel->setGeometry(0, 0, ClientWidth, 41);
    panel->lower();
    struct TToolRow { const char* Name; QPixmap Strip; QRect Geometry; void (TMainForm::*Handler)(); const char* Tip; };
    for (const TToolRow& t : {TToolRow{"SaveReportSpeedButton", SaveReportStrip(ScreenPixelRatio()), {16, 8, 23, 22}, &TMainForm::SaveReportSpeedButtonClick, "Save report (Ctrl+S)"},
                              TToolRow{"PrintReportSpeedButton", PrintReportStrip(ScreenPixelRatio()), {48, 8, 23, 22}, &TMainForm::PrintReportSpeedButtonClick, "Print report (Ctrl+P)"},
                              TToolRow{"ChartReportSpeedButton", ChartReportStrip(ScreenPixelRatio()), {80, 8, 23, 22}, &TMainForm::ChartReportSpeedButtonClick, "Chart of the report"}}) {
        auto* tool = new QToolButton(panel);
        tool->setObjectName(t.Name);
        tool->setGeometry(t.Geometry);
        tool->setAutoRaise(true);
        tool->setIcon(IconFromStrip(t.Strip));
        tool->setFocusPolicy(Qt::NoFocus);
        tool->setStatusTip(t.Tip);
        tool->setToolTip(t.Tip);
        connect(tool, &QToolButton::clicked, this, [this, h = t.Handler] { RunCommand([this, h] { (this->*h)(); }); });
    }
}

void TMainForm::createSaveDialog()
{
    saveDialog_ = new QFileDialog(this);
    saveDialog_->setObjectName("SaveDialog");
    saveDialog_->setOption(QFileDialog::DontUseNativeDialog);
    saveDialog_->setAcceptMode(QFileDialog::AcceptSave);
    saveDialog_->setFileMode(QFileDialog::AnyFile);
    saveDialog_->setSizeGripEnabled(true);
    saveDialog_->hide();
    openDialog_ = new QFileDialog(this);
    openDialog_->setObjectName("OpenKernelLibraryDialog");
    openDialog_->setOption(QFileDialog::DontUseNativeDialog);
    openDialog_->setAcceptMode(QFileDialog::AcceptOpen);
    openDialog_->setFileMode(QFileDialog::ExistingFile);
    openDialog_->setWindowTitle(OpenKernelLibraryTitle);
    openDialog_->hide();
}

void TMainForm::createShortcuts()
{
    // The usual keys of a document window; they run what the tool buttons run.
    struct TShortcutRow { QKeySequence::StandardKey Key; void (TMainForm::*Handler)(); };
    for (const TShortcutRow& k : {TShortcutRow{QKeySequence::Save, &TMainForm::SaveReportSpeedButtonClick},
                                  TShortcutRow{QKeySequence::Print, &TMainForm::PrintReportSpeedButtonClick}}) {
        auto* shortcut = new QShortcut(k.Key, this);
        connect(shortcut, &QShortcut::activated, this, [this, h = k.Handler] { RunCommand([this, h] { (this->*h)(); }); });
    }
    // Ctrl+Z undoes the last "Clear" or "Clean Results"; Ctrl+O loads a
    // kernel library, Ctrl+R loads the loaded ones again from their files.
    // During a command (a dialog's own loop) they are ignored.
    struct TIdleKeyRow { QKeySequence Key; std::function<void()> Handler; };
    for (const TIdleKeyRow& k : {TIdleKeyRow{QKeySequence::Undo, [this] { Core.UndoClear(); }},
                                 TIdleKeyRow{QKeySequence::Open, [this] { OpenKernelLibraryClick(); }},
                                 TIdleKeyRow{QKeySequence(Qt::CTRL | Qt::Key_R), [this] { Core.ReloadKernelLibraries(); }}}) {
        auto* shortcut = new QShortcut(k.Key, this);
        connect(shortcut, &QShortcut::activated, this, [this, h = k.Handler] {
            if (commandDepth_ == 0)
                RunCommand(h);
        });
    }
}

void TMainForm::OpenKernelLibraryClick()
{
    openDialog_->setNameFilter(KernelLibraryFilter);
    const QString path = RunOpenDialog(*openDialog_);
    if (path.isEmpty())
        return;
    Core.LoadKernelLibrary(QFile::encodeName(path).toStdString());
}

void TMainForm::setTabOrderOfTable()
{
    const char* order[] = {"BenchmarkAllButton", "ValidateAllButton", "BenchTestButton", "BenchmarkExtendedButton",
                           "ValidateExtendedButton", "BitBtn1", "ExtendedFunctionSelectionRadioGroup", "ClearButton",
                           "AlignFunctionName1Edit", "AlignFunctionName2Edit", "AlignMaxSpreadBenchPercentageEdit",
                           "CleanResultsButton", "DoubleFunctionSelectionRadioGroup", "SingleFunctionSelectionRadioGroup",
                           "ValidateDoubleButton", "ValidateSingleButton", "BenchmarkDoubleButton", "BenchmarkSingleButton",
                           "Set8087PrecisionRadioGroup", "SetRoundModeRadioGroup"};
    QWidget* previous = nullptr;
    const auto chain = [&previous](QWidget* w) {
        if (previous)
            QWidget::setTabOrder(previous, w);
        previous = w;
    };
    for (const char* name : order) {
        QWidget* w = findChild<QWidget*>(name);
        // A radio group is one stop: its items stand in its place in the
        // chain, and only the selected one takes the Tab focus.
        if (auto* group = dynamic_cast<TRadioGroupBox*>(w)) {
            for (int i = 0; i < group->Count(); ++i)
                chain(group->Item(i));
        } else {
            chain(w);
        }
    }
}

void TMainForm::applyReportTabStops()
{
    QList<QTextOption::Tab> tabs;
    for (int points : ReportTabStopsPoints)
        tabs.append(QTextOption::Tab(points * PixelsPerPoint, QTextOption::LeftTab));
    QTextBlockFormat format;
    format.setTabPositions(tabs);
    QTextCursor cursor(reportRichEdit_->document());
    cursor.select(QTextCursor::Document);
    cursor.mergeBlockFormat(format);
}

namespace {
// The tooltip an edit was made with, kept on the edit.
constexpr const char* OwnToolTipProperty = "r2pOwnToolTip";
} // namespace

void TMainForm::SyncFromCore()
{
    if (std::any_of(functionGroups_.begin(), functionGroups_.end(), [](const TRadioGroupBox* g) { return !g->ShowsItsItems(); }))
        rebuildFunctionGroups();
    for (auto& [edit, state] : edits_) {
        const QString text = QString::fromStdString(state->Text);
        if (edit->text() != text) {
            edit->setText(text);
            edit->setCursorPosition(0); // show the start of a long text, as the classic edit does
        }
        // What a failed run failed on stands in for the edit's own tooltip
        // while the core has it.
        if (!edit->property(OwnToolTipProperty).isValid())
            edit->setProperty(OwnToolTipProperty, edit->toolTip());
        const QString hint =
            state->Hint.empty() ? edit->property(OwnToolTipProperty).toString() : QString::fromStdString(state->Hint);
        if (edit->toolTip() != hint)
            edit->setToolTip(hint);
        QPalette palette = edit->palette();
        if (palette.color(QPalette::Base) != ColorOf(state->Color)) {
            palette.setColor(QPalette::Base, ColorOf(state->Color));
            edit->setPalette(palette);
        }
    }
    for (auto& [button, state] : buttons_) {
        const QString caption = QString::fromStdString(state->Caption);
        if (button->text() != caption)
            button->setText(caption);
    }
    for (TRadioGroupBox* group : groups_)
        group->Sync();
    if (shownReportVersion_ != Core.Report.Version()) {
        QStringList lines;
        for (const auto& line : Core.Report.Lines())
            lines << QString::fromStdString(line);
        reportRichEdit_->setPlainText(lines.join('\n'));
        applyReportTabStops();
        shownReportVersion_ = Core.Report.Version();
    }
}

void TMainForm::ShowException(const std::string& message)
{
    ShowErrorMessage(QApplication::applicationName(), QString::fromStdString(MessageWithFullStop(message)));
}

namespace {
// Runs the handler; the message of an exception that escapes it, if any.
std::optional<std::string> FailureOf(const std::function<void()>& handler)
{
    try {
        handler();
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "Unknown exception";
    }
    return std::nullopt;
}
} // namespace

void TMainForm::Guarded(const std::function<void()>& handler)
{
    const std::optional<std::string> failure = FailureOf(handler);
    SyncFromCore();
    if (failure)
        ShowException(*failure);
    SyncFromCore();
    showPendingNotice();
}

void TMainForm::OnKernelFault(const std::string& message)
{
    onWindowThread([this, &message] { kernelFaults_.push_back(message); });
    TCoreHostRelay::OnKernelFault(message);
}

void TMainForm::RunCoreCommand(const std::function<void()>& command, const std::string& name, int runs)
{
    if (coreCommandRunning_ || commandThread_->IsCurrent()) {
        // Started from inside a running command: it runs in its place.
        RunCommand(command);
        return;
    }
    coreCommandRunning_ = true;
    stopRequested_ = false;
    Core.ClearStop();
    progressState_ = {name, runs, 0, {}, false};
    QTimer showTimer;
    showTimer.setSingleShot(true);
    connect(&showTimer, &QTimer::timeout, this, [this] { showProgress(); });
    showTimer.start(ProgressDelayMs);
    RunCommand([this, &command, &showTimer] {
        std::optional<std::string> failure;
        bool done = false;
        QEventLoop loop;
        commandThread_->Post([&] {
            try {
                command();
            } catch (const std::exception& e) {
                failure = e.what();
            } catch (...) {
                failure = "Unknown exception";
            }
            QMetaObject::invokeMethod(&loop, [&] {
                done = true;
                loop.quit();
            }, Qt::QueuedConnection);
        });
        while (!done)
            loop.exec();
        showTimer.stop();
        coreCommandRunning_ = false;
        if (progress_) {
            progress_->hide();
            progress_->deleteLater();
            progress_ = nullptr;
        }
        if (failure)
            throw std::runtime_error(*failure);
    });
    coreCommandRunning_ = false;
    if (stopRequested_)
        tellStopped();
    if (pendingSignal_ != 0) {
        const int signal = std::exchange(pendingSignal_, 0);
        OnTerminationSignal(signal);
    }
}

void TMainForm::showProgress()
{
    // A batch command, or a loaded kernel's run, that is still running.
    if (!coreCommandRunning_ || progress_ || (progressState_.Runs <= 1 && !progressState_.Loaded))
        return;
    progress_ = new QProgressDialog(this, Qt::Dialog);
    progress_->setObjectName("ProgressWindow");
    progress_->setWindowTitle(QApplication::applicationName());
    progress_->setWindowModality(Qt::NonModal);
    progress_->setCancelButtonText("Stop");
    progress_->setAutoClose(false);
    progress_->setAutoReset(false);
    progress_->setMinimumDuration(0);
    progress_->setRange(0, std::max(progressState_.Runs, 1));
    connect(progress_, &QProgressDialog::canceled, this, [this] { stopCommand(); });
    updateProgress();
    progress_->show();
    // Beside the main window, not over it, where its screen has room.
    if (const QScreen* screen = this->screen()) {
        const QRect area = screen->availableGeometry();
        const QRect frame = frameGeometry();
        QPoint at(frame.right() + 8, frame.top());
        if (at.x() + progress_->width() > area.right())
            at = QPoint(std::max(area.left(), frame.left() - progress_->width() - 8), frame.top());
        progress_->move(at);
    }
}

void TMainForm::updateProgress()
{
    if (!progress_ || stopRequested_)
        return;
    const TProgressState& p = progressState_;
    QString text = QString::fromStdString(p.Name);
    if (p.Runs > 1)
        text += QString(": %1 of %2").arg(p.Started).arg(p.Runs);
    if (!p.Kernel.empty())
        text += (p.Runs > 1 ? ", " : ": ") + QString::fromStdString(p.Kernel);
    progress_->setLabelText(text);
    progress_->setValue(std::max(0, std::min(p.Started - 1, p.Runs)));
}

void TMainForm::stopCommand()
{
    if (!coreCommandRunning_ || stopRequested_)
        return;
    stopRequested_ = true;
    Core.RequestStop();
    // A loaded kernel's worker is ended at once; a built-in kernel's run ends by itself.
    EndRunningKernelWorkers();
    if (progress_)
        progress_->setLabelText(QString::fromStdString(progressState_.Name) + ": stopping");
}

void TMainForm::tellStopped()
{
    const TProgressState& p = progressState_;
    QString text = QString::fromStdString(p.Name) + " was stopped";
    const QString kernel = QString::fromStdString(p.Kernel);
    if (p.Runs > 1)
        text += QString(" at kernel run %1 of %2").arg(p.Started).arg(p.Runs) + (kernel.isEmpty() ? "" : " (" + kernel + ")");
    else if (!kernel.isEmpty())
        text += " at " + kernel;
    text += "; the report keeps the runs that ended.";
    ShowNotice(QApplication::applicationName(), text);
}

void TMainForm::RunCommand(const std::function<void()>& command)
{
    if (commandDepth_ == 0)
        kernelOutput_.clear();
    ++commandDepth_;
    const std::optional<std::string> failure = FailureOf(command);
    SyncFromCore();
    // Before any message box: its own loop would take the queued keys.
    if (commandDepth_ == 1)
        dropQueuedInput();
    --commandDepth_;
    if (failure)
        ShowException(*failure);
    SyncFromCore();
    showPendingNotice();
    if (commandDepth_ == 0)
        answerCloseRequest();
}

void TMainForm::dropQueuedInput()
{
    // The clicks and keys given while the command held the event loop wait
    // in the window system's queue: the event loop delivers them now, into
    // the filter that drops them. Everything else (paints, timers, a close
    // request) takes its ordinary course.
    droppingInput_ = true;
    QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance();
    for (int round = 0; round < InputClearingRounds; ++round) {
        QCoreApplication::sendPostedEvents();
        if (!dispatcher || !dispatcher->processEvents(QEventLoop::AllEvents))
            break;
    }
    droppingInput_ = false;
}

void TMainForm::answerCloseRequest()
{
    if (!closeRequested_)
        return;
    closeRequested_ = false;
    if (AskQuestion(QApplication::applicationName(), CloseDuringCommandQuestion))
        close();
}

void TMainForm::WatchTerminationSignals(TTerminationSignals& termination)
{
    signals_ = &termination;
    delete signalNotifier_;
    signalNotifier_ = new QSocketNotifier(termination.Descriptor(), QSocketNotifier::Read, this);
    connect(signalNotifier_, &QSocketNotifier::activated, this, [this] { takeTerminationSignal(); });
}

void TMainForm::takeTerminationSignal()
{
    if (!signals_)
        return;
    if (const int signal = signals_->TakePending(); signal != 0) {
        if (coreCommandRunning_) {
            // Taken when the running kernel's run has ended: the command stops there.
            if (pendingSignal_ == 0)
                pendingSignal_ = signal;
            Core.RequestStop();
            return;
        }
        OnTerminationSignal(signal);
    }
}

void TMainForm::showPendingNotice()
{
    if (!kernelFaults_.empty()) {
        QStringList lines;
        for (const std::string& fault : kernelFaults_)
            lines << QString::fromStdString(MessageWithFullStop(fault));
        kernelFaults_.clear();
        QStringList printed;
        for (const std::string& line : kernelOutput_)
            printed << QString::fromStdString(line);
        kernelOutput_.clear();
        if (printed.isEmpty())
            ShowErrorMessage(QApplication::applicationName(), lines.join('\n'));
        else
            ShowFaultMessage(QApplication::applicationName(), lines.join('\n'), printed.join('\n'));
    }
    kernelOutput_.clear();
    if (!priorityRefusalPending_)
        return;
    priorityRefusalPending_ = false;
    priorityRefusalTold_ = true;
    ShowNotice(QApplication::applicationName(), PriorityRefusedNotice);
}

void TMainForm::SaveReportSpeedButtonClick()
{
    saveDialog_->setNameFilter(ReportFileFilter);
    saveDialog_->setDirectory(SaveDialogFolder(ProgramFolder));
    saveDialog_->selectFile(ReportFileName);
    const QString path = RunSaveDialog(*saveDialog_);
    if (path.isEmpty())
        return;
    Core.SaveReport(path.toStdString());
}

void TMainForm::PrintReportSpeedButtonClick()
{
    std::unique_ptr<QPrinter> printer = MakePrinter();
    if (!printer)
        throw std::runtime_error("No default printer is installed");
    printer->setDocName(ReportJobTitle);
    // The window's bitmap face does not scale to a printer: the printed copy
    // (same text, same tab stops) uses a scalable sans-serif face at 8 points.
    std::unique_ptr<QTextDocument> copy(reportRichEdit_->document()->clone());
    copy->setDefaultFont(PrintFont());
    copy->print(printer.get());
}

void TMainForm::ChartReportSpeedButtonClick()
{
    if (!chartWindow_) {
        chartWindow_ = new TChartWindow(Core.Report, this);
        chartWindow_->ProgramFolder = ProgramFolder;
        chartWindow_->ReportReadable = [this] { return !coreCommandRunning_; };
        // Beside the main window where its screen has room, else over as
        // little of the report as it can.
        chartWindow_->PlaceBeside(frameGeometry(), QRect(reportRichEdit_->mapToGlobal(QPoint(0, 0)), reportRichEdit_->size()));
    }
    chartWindow_->Refresh();
    chartWindow_->show();
    chartWindow_->raise();
}

void TMainForm::closeEvent(QCloseEvent* event)
{
    // A close request that arrives while a command runs is answered when it
    // has ended.
    if (commandDepth_ > 0) {
        closeRequested_ = true;
        event->ignore();
        return;
    }
    Guarded([this] { Core.FormClose(); });
    event->accept();
}

bool TMainForm::eventFilter(QObject* watched, QEvent* event)
{
    if ((droppingInput_ || (coreCommandRunning_ && !InProgressWindow(watched, progress_))) && IsUserInput(event))
        return true;
    if (watched == reportRichEdit_->viewport() && event->type() == QEvent::ToolTip)
        return showReportLineTip(*static_cast<QHelpEvent*>(event));
    if (watched == maxSpreadEdit_ && event->type() == QEvent::MouseButtonRelease)
        RunCoreCommand([this] { Core.MaxSpreadBenchPercentageEditClick(); });
    return QWidget::eventFilter(watched, event);
}

bool TMainForm::showReportLineTip(const QHelpEvent& event)
{
    // The pane shows the core's lines one block each, once it is in step;
    // while a command changes them on its thread they are not read here.
    QWidget* viewport = reportRichEdit_->viewport();
    if (coreCommandRunning_) {
        QToolTip::hideText();
        return true;
    }
    const QTextBlock block = reportRichEdit_->cursorForPosition(event.pos()).block();
    QRectF lineBox = reportRichEdit_->document()->documentLayout()->blockBoundingRect(block);
    lineBox.translate(-reportRichEdit_->horizontalScrollBar()->value(), -reportRichEdit_->verticalScrollBar()->value());
    const int line = block.blockNumber();
    const bool inStep = shownReportVersion_ == Core.Report.Version();
    if (!inStep || !block.isValid() || !lineBox.contains(event.pos()) || line >= Core.Report.Count() ||
        Core.Report.Note(line).empty()) {
        QToolTip::hideText();
        return true;
    }
    QToolTip::showText(event.globalPos(), QString::fromStdString(MessageWithFullStop(Core.Report.Note(line))), viewport,
                       lineBox.toAlignedRect());
    return true;
}

void TMainForm::resizeEvent(QResizeEvent* event)
{
    // Panel1 spans the top edge; every other control keeps its place.
    if (auto* panel = findChild<QFrame*>("Panel1"))
        panel->setGeometry(0, 0, width(), panel->height());
    QWidget::resizeEvent(event);
}

} // namespace r2p
