// The chart under the offscreen platform: the PNG render and its colours,
// the tool button after Print and its window following the report, and the
// headless --chart path of rect2polar-bench.
#include "app/ChartWindow.h"
#include "app/MainForm.h"
#include "kernels/X87Primitives.h"
#include "platform/FloatEnvironment.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest/QtTest>

#include <fstream>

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
        TMainFormCore core;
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

    void headlessChartCommand()
    {
        QTemporaryDir dir;
        const QString report = dir.filePath("report.txt"), png = dir.filePath("chart.png");
        {
            std::ofstream out(report.toStdString(), std::ios::binary);
            for (const auto& line : Report)
                out << line << "\r\n";
        }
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

        const struct {
            QStringList Args;
            int Exit;
            const char* Says;
        } failures[] = {
            {{"--chart", dir.filePath("missing.txt"), "--output", png}, 1, "missing.txt"},
            {{"--chart", report}, 2, "usage: rect2polar-bench --chart"},
            {{"--chart", report, "--output"}, 2, "usage:"},
            {{"--chart", report, "--output", png, "--bogus"}, 2, "usage:"},
        };
        for (const auto& f : failures) {
            QProcess bad;
            bad.setProcessEnvironment(env);
            bad.start(R2P_BENCH, f.Args);
            QVERIFY(bad.waitForFinished(30000));
            QCOMPARE(bad.exitCode(), f.Exit);
            QVERIFY2(bad.readAllStandardError().contains(f.Says), f.Says);
        }
    }
};

QTEST_MAIN(ChartWindowTest)
#include "ChartWindowTests.moc"
