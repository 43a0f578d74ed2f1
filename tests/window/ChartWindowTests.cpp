// The chart under the offscreen platform: the PNG render and its colours,
// the axis label, the tool button after Print and its window following the
// report, on the screen and no taller than it, saving as PNG and SVG, and
// the headless --chart path of rect2polar-bench with its failures.
#include "kernels/X87Primitives.h"
#include "platform/FloatEnvironment.h"
#include "window/ChartWindow.h"
#include "window/MainForm.h"

#include <QFileDialog>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSvgRenderer>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest/QtTest>

#include <csignal>
#include <fstream>
#include <sstream>
#include <sys/resource.h>

using namespace r2p;

namespace {
const std::vector<std::string> Report = {
    "RegtToPolMQSPas1\tDouble\t4\t41\t39\t80",  "RegtToPolMQSPas1\tDouble\t4\t42\t40\t82", // 2.5 %: yellow
    "RectToPol_WEV_PAS\tSingle\t8\t30\t33\t63",                                               // one run: grey
    "K\tExtended\t8\t50\t50\t100",              "K\tExtended\t8\t55\t55\t110",              // 9.5 %: red
    "Kq\tExtended\t8\t50\t50\t100",             "Kq\tExtended\t8\t50\t51\t101",             // 1.0 %: green
};

// A pixel inside the bar, clear of the whisker line through its middle.
QColor BarPixel(const QImage& image, const TChartRow& row)
{
    return image.pixelColor(row.BarBox.X + 2, row.BarBox.Y + 2);
}

std::string Bytes(const QString& path)
{
    std::ifstream in(path.toStdString(), std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

void WriteReport(const QString& path, const std::vector<std::string>& lines)
{
    std::ofstream out(path.toStdString(), std::ios::binary);
    for (const auto& line : lines)
        out << line << "\r\n";
}

// Result lines of `kernels` kernels, one run each.
std::vector<std::string> ManyKernels(int kernels)
{
    std::vector<std::string> lines;
    for (int k = 0; k < kernels; ++k)
        lines.push_back("K" + std::to_string(k) + "\tDouble\t0\t40\t40\t80");
    return lines;
}
} // namespace

class ChartWindowTest : public QObject {
    Q_OBJECT

private slots:
    void rendersBarsInTheirSpreadColours()
    {
        const TChartLayout layout = LayOutChart(ChartBars(Report));
        const QImage image = RenderChart(Report);
        QCOMPARE(image.size(), QSize(layout.Width, layout.Height));
        QCOMPARE(layout.Rows.size(), std::size_t{4});
        const QColor expected[] = {QColor(255, 255, 0), QColor(192, 192, 192), QColor(255, 0, 0), QColor(0, 128, 0)};
        for (std::size_t i = 0; i < 4; ++i) {
            const TChartRow& row = layout.Rows[i];
            QCOMPARE(BarPixel(image, row), expected[i]);
            // Just right of the bar end (and off the whisker) the background shows.
            QCOMPARE(image.pixelColor(row.BarBox.X + row.BarBox.Width + 2, row.BarBox.Y + 2), QColor(Qt::white));
        }
        // The whisker of K runs from 100 to 110 at the bar's middle, in black.
        const TChartRow& k = layout.Rows[2];
        QVERIFY(k.WhiskerRight > k.BarBox.X + k.BarBox.Width + 2);
        QCOMPARE(image.pixelColor(k.WhiskerRight - 1, k.WhiskerY), QColor(Qt::black));
    }

    // The x axis says what it shows and in which unit, below its numbers.
    void theAxisIsLabelled()
    {
        const TChartLayout layout = LayOutChart(ChartBars(Report));
        const QString label = ChartAxisLabel;
        QVERIFY(label.contains("Runtime") && label.contains("Bench1 + Bench2 score") && label.contains("1/300 s"));
        const TChartRect& box = layout.AxisLabelBox;
        QVERIFY(box.Y > layout.Plot.Y + layout.Plot.Height + 16); // below the tick numbers
        QVERIFY(box.Y + box.Height <= layout.Height);
        const QImage image = RenderChart(Report);
        int ink = 0;
        for (int y = box.Y; y < box.Y + box.Height; ++y)
            for (int x = box.X; x < box.X + box.Width; ++x)
                ink += image.pixelColor(x, y).lightness() < 128;
        QVERIFY2(ink > 200, qPrintable(QString::number(ink)));
        // In the SVG the label is text.
        QTemporaryDir dir;
        QString error;
        QVERIFY(SaveChart(Report, dir.filePath("chart.svg"), TChartFormat::Svg, error));
        QVERIFY(QString::fromStdString(Bytes(dir.filePath("chart.svg"))).contains(label.toHtmlEscaped()));
    }

    void savesAPng()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("chart.png");
        QString error;
        QVERIFY(SaveChartPng(Report, path, error));
        QImage read(path, "PNG");
        QCOMPARE(read.size(), RenderChart(Report).size());
        QCOMPARE(read.pixelColor(0, 0), QColor(Qt::white));
        QCOMPARE(BarPixel(read, LayOutChart(ChartBars(Report)).Rows[2]), QColor(255, 0, 0));
        QVERIFY(!SaveChartPng(Report, dir.filePath("no/such/folder/chart.png"), error));
        QVERIFY(error.contains("no/such/folder/chart.png"));
    }

    void chartButtonSitsAfterPrintAndOpensAFollowingWindow()
    {
        TMainCore core;
        TMainForm form(core);
        form.ShowErrorMessage = [](const QString&, const QString&) { QFAIL("no message expected"); };
        auto* print = form.findChild<QToolButton*>("PrintReportSpeedButton");
        auto* chart = form.findChild<QToolButton*>("ChartReportSpeedButton");
        QVERIFY(print && chart);
        QCOMPARE(print->geometry(), QRect(48, 8, 23, 22)); // Print keeps its place
        QCOMPARE(chart->geometry(), QRect(80, 8, 23, 22));
        QCOMPARE(chart->parentWidget(), print->parentWidget());
        QVERIFY(!chart->icon().isNull());
        QVERIFY(!form.findChild<TChartWindow*>("ChartWindow"));
        QTest::mouseClick(chart, Qt::LeftButton);
        auto* window = form.findChild<TChartWindow*>("ChartWindow");
        QVERIFY(window);
        QVERIFY(window->isVisible());
        QVERIFY(window->isWindow());
        QCOMPARE(window->windowTitle(), QString("Chart"));
        QCOMPARE(window->Layout().Rows.size(), std::size_t{0});
        // Lines that arrive are picked up by the window's own timer...
        core.Report.Add(Report[0]);
        QTRY_COMPARE(window->Layout().Rows.size(), std::size_t{1});
        // ...and at once on the repaints a running command asks for.
        core.Report.Add(Report[2]);
        core.DoRepaint();
        QCOMPARE(window->Layout().Rows.size(), std::size_t{2});
        QCOMPARE(window->grab().toImage().pixelColor(window->Layout().Rows[1].BarBox.X + 2,
                                                     window->Layout().Rows[1].BarBox.Y + 2),
                 QColor(192, 192, 192));
        // A second click reuses the window.
        QTest::mouseClick(chart, Qt::LeftButton);
        QCOMPARE(form.findChildren<TChartWindow*>().size(), 1);
        WriteX87ControlWord(X87StartControlWord);
    }

    // Beside the main window where there is room, on the screen in any case;
    // no taller than the screen, the rest of the chart scrolls.
    void theWindowOpensOnTheScreenAndScrollsWhatIsTaller()
    {
        const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
        TMainCore core;
        TMainForm form(core);
        const std::vector<std::string> lines = ManyKernels(60);
        for (const auto& line : lines)
            core.Report.Add(line);
        form.show();
        QTest::mouseClick(form.findChild<QToolButton*>("ChartReportSpeedButton"), Qt::LeftButton);
        auto* window = form.findChild<TChartWindow*>("ChartWindow");
        QVERIFY(window);
        QVERIFY2(screen.contains(window->frameGeometry()), qPrintable(QString("%1,%2 %3x%4 on %5x%6")
            .arg(window->x()).arg(window->y()).arg(window->width()).arg(window->height()).arg(screen.width()).arg(screen.height())));
        QCOMPARE(int(window->Layout().Rows.size()), 60);
        QVERIFY(window->Layout().Height > screen.height());
        auto* scroll = window->findChild<QScrollArea*>("ChartScrollArea");
        QVERIFY(scroll);
        QVERIFY(scroll->verticalScrollBar()->isVisible());
        // The chart is as wide as the area that shows it; scrolled to the
        // end, its last bar shows.
        QCOMPARE(window->Layout().Width, scroll->viewport()->width());
        scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
        const TChartRow& last = window->Layout().Rows.back();
        const QPoint at = scroll->widget()->mapTo(scroll->viewport(), QPoint(last.BarBox.X + 2, last.BarBox.Y + 2));
        QVERIFY(scroll->viewport()->rect().contains(at));
        QCOMPARE(scroll->viewport()->grab().toImage().pixelColor(at), QColor(192, 192, 192));
        // A main window with room to its right has the chart beside it.
        TMainCore small;
        TMainForm left(small);
        left.move(screen.topLeft());
        left.resize(100, 100);
        TChartWindow beside(small.Report, &left);
        beside.resize(300, 200);
        beside.PlaceBeside(QRect(screen.left(), screen.top(), 100, 100), QRect(screen.left() + 50, screen.top(), 40, 90));
        QCOMPARE(beside.pos(), QPoint(screen.left() + 99 + 8, screen.top()));
        WriteX87ControlWord(X87StartControlWord);
    }

    // The chart goes to the right of the main window, else to its left,
    // else below it, never over it; where no side has room it covers less of
    // the report pane than any other place on the screen.
    void theChartIsPlacedBesideTheMainWindow()
    {
        const QRect wide(0, 0, 1600, 1000), square(0, 0, 1280, 1024);
        const struct {
            const char* Case;
            QRect Area, Main;
            QSize Chart;
            QPoint Expected; // (-1, -1): no side has room
        } cases[] = {
            {"right", wide, {0, 0, 846, 620}, {600, 500}, {853, 0}},
            {"right, slid up onto the screen", wide, {0, 700, 846, 200}, {600, 500}, {853, 500}},
            {"left", wide, {700, 100, 846, 620}, {600, 500}, {93, 100}},
            {"below", square, {217, 0, 846, 600}, {700, 380}, {217, 607}},
            {"no room", square, {217, 200, 846, 620}, {700, 600}, {-1, -1}},
            {"no room, taller than the screen", square, {217, 100, 846, 620}, {700, 1100}, {-1, -1}},
        };
        for (const auto& c : cases) {
            const QRect report(c.Main.left() + 312, c.Main.top() + 86, 385, 425);
            const QPoint at = ChartPlacement(c.Main, report, c.Chart, c.Area);
            const QRect placed(at, c.Chart);
            auto covered = [&report](const QRect& r) { return (r & report).isEmpty() ? 0 : (r & report).width() * (r & report).height(); };
            if (c.Expected != QPoint(-1, -1)) {
                QCOMPARE(at, c.Expected);
                QVERIFY2(!placed.intersects(c.Main) && c.Area.contains(placed), c.Case);
                continue;
            }
            QVERIFY2(c.Area.contains(QRect(at, c.Chart.boundedTo(c.Area.size()))), c.Case);
            QVERIFY2(placed.intersects(report), c.Case);
            for (int x = c.Area.left(); x + std::min(c.Chart.width(), c.Area.width()) <= c.Area.right() + 1; x += 4)
                for (int y = c.Area.top(); y + std::min(c.Chart.height(), c.Area.height()) <= c.Area.bottom() + 1; y += 4)
                    QVERIFY2(covered(QRect(QPoint(x, y), c.Chart)) >= covered(placed),
                             qPrintable(QString("%1: %2,%3 covers less than %4,%5").arg(c.Case).arg(x).arg(y).arg(at.x()).arg(at.y())));
        }
    }

    // The Save button and Ctrl+S save the chart as the window shows it: as
    // PNG, or SVG by the name or the chosen file type.
    void saveButtonAndCtrlSSavePngAndSvg()
    {
        TMainCore core;
        TMainForm form(core);
        for (const auto& line : Report)
            core.Report.Add(line);
        QTest::mouseClick(form.findChild<QToolButton*>("ChartReportSpeedButton"), Qt::LeftButton);
        auto* window = form.findChild<TChartWindow*>("ChartWindow");
        QVERIFY(window);
        QTemporaryDir dir;
        std::vector<QString> messages;
        window->ShowErrorMessage = [&](const QString&, const QString& text) { messages.push_back(text); };
        QString reply;
        QString proposed, filterToChoose;
        QStringList filters;
        window->RunSaveDialog = [&](QFileDialog& d) {
            proposed = QFileInfo(d.selectedFiles().value(0)).fileName();
            filters = d.nameFilters();
            if (!filterToChoose.isEmpty())
                d.selectNameFilter(filterToChoose);
            return reply;
        };
        auto* save = window->findChild<QPushButton*>("ChartSaveButton");
        QVERIFY(save && save->isVisible());
        // The button: PNG by the name.
        reply = dir.filePath("chart.png");
        QTest::mouseClick(save, Qt::LeftButton);
        QCOMPARE(proposed, QString(ChartFileName));
        QCOMPARE(filters, (QStringList{"PNG image (*.png)", "SVG image (*.svg)"}));
        const QImage png(dir.filePath("chart.png"), "PNG");
        QCOMPARE(png.size(), QSize(window->Layout().Width, window->Layout().Height));
        QCOMPARE(BarPixel(png, window->Layout().Rows[2]), QColor(255, 0, 0));
        // Ctrl+S: a name without a suffix gets the chosen type's.
        reply = dir.filePath("chart");
        filterToChoose = "SVG image (*.svg)";
        window->show();
        window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window));
        QTest::keyClick(window, Qt::Key_S, Qt::ControlModifier);
        QVERIFY(QFileInfo::exists(dir.filePath("chart.svg")));
        QSvgRenderer svg(dir.filePath("chart.svg"));
        QVERIFY(svg.isValid());
        QCOMPARE(svg.viewBox(), QRect(0, 0, window->Layout().Width, window->Layout().Height));
        // The report was not saved by the window's Ctrl+S.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), (QStringList{"chart.png", "chart.svg"}));
        // A save that fails says why and leaves nothing; cancel saves nothing.
        reply = dir.filePath("no/such/folder/chart.png");
        QTest::mouseClick(save, Qt::LeftButton);
        QCOMPARE(int(messages.size()), 1);
        QVERIFY2(messages[0].contains("no/such/folder/chart.png") && messages[0].contains("No such file or directory"),
                 qPrintable(messages[0]));
        reply.clear();
        QTest::mouseClick(save, Qt::LeftButton);
        QCOMPARE(int(messages.size()), 1);
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), (QStringList{"chart.png", "chart.svg"}));
        WriteX87ControlWord(X87StartControlWord);
    }

    void headlessChartCommand()
    {
        QTemporaryDir dir;
        const QString report = dir.filePath("report.txt"), png = dir.filePath("chart.png");
        WriteReport(report, Report);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove("DISPLAY");
        env.remove("WAYLAND_DISPLAY");
        env.remove("QT_QPA_PLATFORM");
        QProcess run;
        run.setProcessEnvironment(env);
        run.start(R2P_BENCH, {"--chart", report, "--output", png});
        QVERIFY(run.waitForFinished(30000));
        QCOMPARE(run.exitCode(), 0);
        const QImage image(png, "PNG");
        QCOMPARE(image.size(), RenderChart(Report).size());
        QCOMPARE(BarPixel(image, LayOutChart(ChartBars(Report)).Rows[3]), QColor(0, 128, 0));

        // An SVG for a name ending in .svg.
        QProcess svg;
        svg.setProcessEnvironment(env);
        svg.start(R2P_BENCH, {"--chart", report, "--output", dir.filePath("chart.SVG")});
        QVERIFY(svg.waitForFinished(30000));
        QCOMPARE(svg.exitCode(), 0);
        QVERIFY(QSvgRenderer(dir.filePath("chart.SVG")).isValid());

        QFile::link(report, dir.filePath("link-to-report.txt"));
        const std::string oldPng = Bytes(png), reportBytes = Bytes(report);
        const struct {
            QStringList Args;
            int Exit;
            const char* Says;
            bool SmallFileLimit = false;
        } failures[] = {
            {{"--chart", dir.filePath("missing.txt"), "--output", png}, 1, "missing.txt"},
            {{"--chart", report}, 2, "usage: rect2polar-bench --chart"},
            {{"--chart", report, "--output"}, 2, "usage:"},
            {{"--chart", report, "--output", png, "--bogus"}, 2, "usage:"},
            {{"--chart", report, "--output", report}, 2, "--output names the report"},
            {{"--chart", report, "--output", dir.filePath("link-to-report.txt")}, 2, "--output names the report"},
            {{"--chart", report, "--output", "/dev/full"}, 4, "Cannot write file \"/dev/full\". No space left on device"},
            {{"--chart", report, "--output", dir.filePath("no/such/folder/c.png")}, 4, "No such file or directory"},
            // A disk that fills up is a file size limit here: the old PNG stays.
            {{"--chart", report, "--output", png}, 4, "File too large", true},
        };
        for (const auto& f : failures) {
            QProcess bad;
            bad.setProcessEnvironment(env);
            if (f.SmallFileLimit)
                bad.setChildProcessModifier([] {
                    std::signal(SIGXFSZ, SIG_IGN);
                    const rlimit limit{100, 100};
                    setrlimit(RLIMIT_FSIZE, &limit);
                });
            bad.start(R2P_BENCH, f.Args);
            QVERIFY(bad.waitForFinished(30000));
            const QByteArray said = bad.readAllStandardError();
            QVERIFY2(said.contains(f.Says), said.constData());
            QCOMPARE(bad.exitCode(), f.Exit);
            QCOMPARE(Bytes(png), oldPng);
            QCOMPARE(Bytes(report), reportBytes);
            QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden),
                     (QStringList{"chart.png", "chart.SVG", "link-to-report.txt", "report.txt"}));
        }
    }
};

QTEST_MAIN(ChartWindowTest)
#include "ChartWindowTests.moc"
