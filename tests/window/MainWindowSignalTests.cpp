// SIGINT, SIGTERM and SIGHUP: blocked in every thread before Qt starts its
// own and taken on one thread through a descriptor, so that none can end the
// program in the middle of a save; the window program ends by the signal,
// and one that was ignored when it started stays ignored. This program
// blocks them in main as rect2polar-bench does.
#include "FakeHost.h"
#include "platform/FloatEnvironment.h"
#include "platform/TerminationSignals.h"
#include "report/ReportFile.h"
#include "window/MainForm.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QRunnable>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QPushButton>
#include <QToolButton>
#include <QtTest/QtTest>

#include <atomic>
#include <csignal>
#include <fstream>
#include <optional>
#include <spawn.h>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace r2p;

extern char** environ;

namespace {
TTerminationSignals* ProgramSignals = nullptr;

// The blocked signals of every thread of a process: (thread name, mask).
std::vector<std::pair<std::string, uint64_t>> BlockedMasks(pid_t pid)
{
    std::vector<std::pair<std::string, uint64_t>> masks;
    const QDir tasks(QString("/proc/%1/task").arg(pid));
    for (const QString& task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        std::ifstream status(tasks.filePath(task + "/status").toStdString());
        std::string line, name;
        while (std::getline(status, line)) {
            if (line.rfind("Name:", 0) == 0)
                name = line.substr(6);
            if (line.rfind("SigBlk:", 0) == 0)
                masks.emplace_back(name, std::stoull(line.substr(8), nullptr, 16));
        }
    }
    return masks;
}

uint64_t BitOf(int signal) { return uint64_t{1} << (signal - 1); }

// Starts a program with the default action of every signal and none
// blocked, as from an interactive shell, through `sh -c SCRIPT`.
pid_t Spawn(const std::string& script, const std::vector<std::string>& environment)
{
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    std::vector<std::string> env = environment;
    for (char** e = environ; *e; ++e)
        env.emplace_back(*e);
    std::vector<char*> envp;
    for (std::string& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string sh = "/bin/sh", c = "-c", s = script;
    char* argv[] = {sh.data(), c.data(), s.data(), nullptr};
    pid_t pid = -1;
    if (posix_spawn(&pid, "/bin/sh", nullptr, &attributes, argv, envp.data()) != 0)
        pid = -1;
    posix_spawnattr_destroy(&attributes);
    return pid;
}
} // namespace

class MainWindowSignalTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(ProgramSignals); }

    // Qt's threads (the file dialog's folder reader, the thread pool's)
    // block the three signals, as the main thread does.
    void theSignalsAreBlockedInEveryThread()
    {
        TFakeHostedCore core;
        TMainForm form(core);
        form.RunSaveDialog = [](QFileDialog& dialog) {
            dialog.setDirectory(QDir::tempPath());
            dialog.show();
            QCoreApplication::processEvents();
            dialog.hide();
            return QString();
        };
        QTest::mouseClick(form.findChild<QToolButton*>("SaveReportSpeedButton"), Qt::LeftButton);
        std::atomic<bool> ran = false;
        QThreadPool::globalInstance()->start([&ran] { ran = true; });
        QThreadPool::globalInstance()->waitForDone();
        QVERIFY(ran);
        const auto masks = BlockedMasks(getpid());
        QVERIFY2(masks.size() >= 3, qPrintable(QString::number(masks.size())));
        for (const auto& [name, mask] : masks)
            for (int signal : {SIGINT, SIGTERM, SIGHUP})
                QVERIFY2(mask & BitOf(signal), (name + " does not block " + strsignal(signal)).c_str());
        WriteX87ControlWord(X87StartControlWord);
    }

    // Signals sent to the program as a save starts and while it runs wait
    // until it is over: the file is complete, no temporary file is left, and
    // then the window takes them.
    void aSignalDuringASaveWaitsUntilTheFileIsComplete()
    {
        TFakeHostedCore core;
        TMainForm form(core);
        std::vector<int> taken;
        form.OnTerminationSignal = [&taken](int signal) { taken.push_back(signal); };
        form.WatchTerminationSignals(*ProgramSignals);
        QTemporaryDir dir;
        const QString path = dir.filePath("report.txt");
        std::vector<std::string> lines(40'000, "RegtToPolMQSPas1\tDouble\t0\t42\t42\t84");
        for (const auto& line : lines)
            core.Report.Add(line);
        std::atomic<bool> saving = true;
        std::optional<std::thread> sender;
        form.RunSaveDialog = [&](QFileDialog&) {
            kill(getpid(), SIGTERM);
            sender.emplace([&saving] {
                while (saving)
                    kill(getpid(), SIGHUP);
            });
            return path;
        };
        QTest::mouseClick(form.findChild<QToolButton*>("SaveReportSpeedButton"), Qt::LeftButton);
        saving = false;
        sender->join();
        QCOMPARE(LoadReportFile(path.toStdString()), lines);
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"report.txt"});
        QTRY_VERIFY(std::count(taken.begin(), taken.end(), SIGTERM) == 1 &&
                    std::count(taken.begin(), taken.end(), SIGHUP) >= 1);
        WriteX87ControlWord(X87StartControlWord);
    }

    // A signal that comes while a command runs is taken when the running
    // kernel's run has ended, not at the end of the whole batch: the batch
    // stops there (the line of the run that was going on stays), and then
    // the signal's action runs.
    void aSignalDuringACommandIsTakenWhenTheKernelsRunEnds()
    {
        TFakeHostedCore core;
        core.host.Fake.Pause = [](int) {};
        core.host.Fake.RaisePriority = [] { return TPriorityRaise::Raised; };
        TMainForm form(core);
        std::vector<int> taken, linesWhenTaken;
        form.OnTerminationSignal = [&](int signal) {
            taken.push_back(signal);
            linesWhenTaken.push_back(core.Report.Count());
        };
        form.WatchTerminationSignals(*ProgramSignals);
        int runs = 0;
        bool sent = false;
        core.host.Fake.OnKernelRunStart = [&](TPrecision, int) { ++runs; };
        core.host.Fake.Bench[TTiming::Bench1] = [&](TPrecision) {
            if (runs == 2 && !sent) {
                sent = true;
                kill(getpid(), SIGTERM);
                // The window's thread takes it while this run goes on.
                for (int waited = 0; waited < 1000 && !core.StopRequested(); ++waited)
                    usleep(10'000);
            }
            return TBenchMeasurement{10, {1}, 1, 1};
        };
        core.host.Fake.Bench[TTiming::Bench2] = [](TPrecision) { return TBenchMeasurement{10, {1}, 1, 1}; };
        QTest::mouseClick(form.findChild<QPushButton*>("BenchmarkAllButton"), Qt::LeftButton);
        QCOMPARE(runs, 2);
        QCOMPARE(taken, std::vector<int>{SIGTERM});
        QCOMPARE(linesWhenTaken, std::vector<int>{2});
        QCOMPARE(form.findChild<QPushButton*>("BenchmarkAllButton")->text(), QString("Benchmark All"));
        WriteX87ControlWord(X87StartControlWord);
    }

    // The program ends by the signal it gets; a signal ignored when it
    // started (nohup) stays ignored.
    void theProgramEndsByTheSignal()
    {
        const struct {
            const char* Script;
            std::vector<int> Sent;
            int EndedBy;
        } rows[] = {
            {"exec \"$R2P_BENCH\"", {SIGTERM}, SIGTERM},
            {"exec \"$R2P_BENCH\"", {SIGINT}, SIGINT},
            {"exec \"$R2P_BENCH\"", {SIGHUP}, SIGHUP},
            {"trap '' HUP; exec \"$R2P_BENCH\"", {SIGHUP, SIGTERM}, SIGTERM},
        };
        for (const auto& row : rows) {
            const pid_t pid = Spawn(row.Script, {"QT_QPA_PLATFORM=offscreen", std::string("R2P_BENCH=") + R2P_BENCH});
            QVERIFY(pid > 0);
            // Once its threads run, every one blocks SIGINT and SIGTERM.
            bool blocked = false;
            for (int waited = 0; waited < 300 && !blocked; ++waited) {
                const auto masks = BlockedMasks(pid);
                blocked = masks.size() >= 2 && std::all_of(masks.begin(), masks.end(), [](const auto& m) {
                              return (m.second & BitOf(SIGINT)) && (m.second & BitOf(SIGTERM));
                          });
                if (!blocked)
                    QTest::qWait(100);
            }
            for (int signal : row.Sent)
                kill(pid, signal);
            int status = 0;
            QCOMPARE(waitpid(pid, &status, 0), pid);
            QVERIFY2(blocked, row.Script);
            QVERIFY2(WIFSIGNALED(status), row.Script);
            QCOMPARE(WTERMSIG(status), row.EndedBy);
        }
    }
};

int main(int argc, char** argv)
{
    // As the window program does: before Qt starts any thread.
    TTerminationSignals termination;
    ProgramSignals = &termination;
    QApplication app(argc, argv);
    MainWindowSignalTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "MainWindowSignalTests.moc"
