/*
 * Runs other programs as child processes, blocks until they end and turns their output or the
 * kernel's accounting into numbers. Where the moment of the start counts, posix_spawn is used with
 * the clock read right before it; the rest goes through QProcess and parses what the child prints.
 * Both routes add the given variables to this process's own environment. A missing tool or an
 * unusable result comes back as an empty optional or empty lists, so that a failure is not taken
 * for a measured zero.
 */
#include "ChildRuns.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <sstream>

// POSIX has the program declare this variable itself.
extern char **environ;

namespace {

// Bounds the whole start-up, counted from the spawn, and not a single read.
constexpr int kStartupTimeoutMs = 30'000;

// A monotonic clock, so setting the system time does not disturb a measurement. TimeStartup
// subtracts this reading from a time the child reports, so both must count from the same origin.
int64_t SteadyNanoseconds()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// This process's environment with the given variables set.
std::vector<std::string> EnvironmentWith(const ChildEnvironment &aSet)
{
    std::vector<std::string> aEnvironment;
    for (char **ppVariable = environ; *ppVariable; ++ppVariable) {
        const std::string strVariable(*ppVariable);
        // The "=" belongs to the comparison: without it, setting DISPLAY would also drop a
        // variable whose name merely begins with DISPLAY. Inherited entries are left out first, so
        // that no name stands twice with two values.
        const bool bReplaced = std::any_of(aSet.begin(), aSet.end(),
                                           [&](const auto &set) { return strVariable.rfind(set.first + "=", 0) == 0; });
        if (!bReplaced)
            aEnvironment.push_back(strVariable);
    }
    for (const auto &[strName, strValue] : aSet)
        aEnvironment.push_back(std::string(strName).append("=").append(strValue));
    return aEnvironment;
}

// What exec takes: the texts' own storage, then a null pointer.
std::vector<char *> NullTerminated(const std::vector<std::string> &aTexts)
{
    // The pointers borrow from aTexts, which must stay alive and unchanged until the spawn has
    // returned. Callers therefore keep it in a named variable.
    std::vector<char *> aPointers;
    aPointers.reserve(aTexts.size() + 1);
    for (const std::string &strText : aTexts)
        aPointers.push_back(const_cast<char *>(strText.c_str()));
    aPointers.push_back(nullptr);
    return aPointers;
}

// Everything the child writes until it closes its output, or until the deadline.
std::string ReadUntilClosed(int iFd, int64_t iDeadlineNs, bool &bTimedOut)
{
    std::string strOutput;
    char aBuffer[4096];
    for (;;) {
        // Worked out anew on each pass, so a child that keeps writing a little cannot push the
        // deadline back.
        const int64_t iLeftMs = (iDeadlineNs - SteadyNanoseconds()) / 1'000'000;
        pollfd fd{iFd, POLLIN, 0};
        // Less than a whole millisecond left counts as over. A failing poll is treated like a
        // time-out, which makes the caller kill the child before waiting for it.
        if (iLeftMs <= 0 || poll(&fd, 1, static_cast<int>(iLeftMs)) <= 0) {
            bTimedOut = true;
            return strOutput;
        }
        const ssize_t n = read(iFd, aBuffer, sizeof aBuffer);
        // Zero means that the last write end of the pipe was closed, normally by the child's exit.
        if (n <= 0)
            return strOutput;
        strOutput.append(aBuffer, static_cast<size_t>(n));
    }
}

// The counterpart of EnvironmentWith for QProcess; insert replaces an inherited value of the same
// name.
QProcessEnvironment ProcessEnvironment(const ChildEnvironment &aSet)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const auto &[strName, strValue] : aSet)
        environment.insert(QString::fromStdString(strName), QString::fromStdString(strValue));
    return environment;
}

} // namespace

// An empty display name selects the offscreen platform; any other text is used as the X display.
ChildEnvironment DisplayEnvironment(const std::string &strDisplay)
{
    if (strDisplay.empty())
        return {{"QT_QPA_PLATFORM", "offscreen"}};
    return {{"QT_QPA_PLATFORM", "xcb"}, {"DISPLAY", strDisplay}};
}

// Starts the program with the timing plugin loaded, collects its output until it closes and looks
// there for the plugin's line.
std::optional<StartupRun> TimeStartup(const StartupCommand &command, const std::string &strPluginDir,
                                      const ChildEnvironment &aEnvironment)
{
    const std::string &strProgram = command.strProgram;
    ChildEnvironment aSet = aEnvironment;
    aSet.emplace_back("QT_PLUGIN_PATH", strPluginDir);
    // Qt loads the plugin named before the colon and hands it the text after it, here the name of
    // the window to watch.
    aSet.emplace_back("QT_QPA_GENERIC_PLUGINS", "velkfirstpaint:" + command.strWindowName);
    const std::vector<std::string> aVariables = EnvironmentWith(aSet);
    std::vector<char *> aEnvp = NullTerminated(aVariables);
    std::vector<std::string> aWords = {strProgram};
    aWords.insert(aWords.end(), command.aArgs.begin(), command.aArgs.end());
    std::vector<char *> aArgv = NullTerminated(aWords);

    int aPipe[2];
    if (pipe(aPipe) != 0)
        return std::nullopt;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Both output streams go into the one pipe, so the line is found whichever of them carries it.
    // The child then drops the two original descriptors.
    posix_spawn_file_actions_adddup2(&actions, aPipe[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, aPipe[1], STDERR_FILENO);
    posix_spawn_file_actions_addclose(&actions, aPipe[0]);
    posix_spawn_file_actions_addclose(&actions, aPipe[1]);

    pid_t pid = 0;
    // Read after the argument and environment lists are built, so their cost stays out of the
    // figure.
    const int64_t iStartNs = SteadyNanoseconds();
    const int iSpawn = posix_spawn(&pid, strProgram.c_str(), &actions, nullptr, aArgv.data(), aEnvp.data());
    posix_spawn_file_actions_destroy(&actions);
    // The parent must give up its own write end, or the pipe would stay open after the child's
    // exit and the read would run to the deadline.
    close(aPipe[1]);
    if (iSpawn != 0) {
        close(aPipe[0]);
        return std::nullopt;
    }
    bool bTimedOut = false;
    const std::string strOutput = ReadUntilClosed(aPipe[0], iStartNs + kStartupTimeoutMs * 1'000'000LL, bTimedOut);
    close(aPipe[0]);
    // Without the kill, the wait below could block for good on a program that hangs.
    if (bTimedOut)
        kill(pid, SIGKILL);
    int iStatus = 0;
    // Reaps the child. Its status is not used: the result depends on the reported line alone.
    waitpid(pid, &iStatus, 0);

    std::istringstream lines(strOutput);
    // Other output may surround the line, so each one is tried. With a start at 5000000000000 ns,
    // "velk-first-paint 5000250000000 51200" gives 250 ms and 50 MiB.
    for (std::string strLine; std::getline(lines, strLine);) {
        std::istringstream fields(strLine);
        std::string strTag;
        long long iPaintNs = 0;
        long iPeakKb = 0;
        if (fields >> strTag >> iPaintNs >> iPeakKb && strTag == "velk-first-paint")
            return StartupRun{static_cast<double>(iPaintNs - iStartNs) / 1e6, static_cast<double>(iPeakKb) / 1024.0};
    }
    return std::nullopt;
}

RefreshTimes TimeRefreshes(const std::string &strProgram, int iRepetitions, const ChildEnvironment &aEnvironment)
{
    QProcess process;
    process.setProcessEnvironment(ProcessEnvironment(aEnvironment));
    process.start(QString::fromStdString(strProgram),
                  {QStringLiteral("--benchmark_format=json"), QStringLiteral("--benchmark_min_time=0.3"),
                   QStringLiteral("--benchmark_repetitions=%1").arg(iRepetitions)});
    // A negative time-out waits without limit.
    process.waitForFinished(-1);
    RefreshTimes times;
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return times;
    const QJsonArray aRuns =
        QJsonDocument::fromJson(process.readAllStandardOutput())[QLatin1String("benchmarks")].toArray();
    for (const auto &run : aRuns) {
        // With repetitions the benchmark also lists aggregates such as mean and median. They are
        // skipped, since counting them as samples would distort the spread.
        if (run[QLatin1String("run_type")].toString() != QLatin1String("iteration"))
            continue;
        const double dNs = run[QLatin1String("cpu_time")].toDouble();
        const QString strName = run[QLatin1String("run_name")].toString();
        // The names must match the benchmark functions. A prefix is enough, because a run's name
        // may carry arguments after it.
        if (strName.startsWith(QLatin1String("BM_PanelTick")))
            times.aPanelNs.push_back(dNs);
        else if (strName.startsWith(QLatin1String("BM_LineEditTick")))
            times.aFloorNs.push_back(dNs);
    }
    return times;
}

// Counts what the chosen function executes under callgrind and divides by the ticks. Without
// valgrind there is no result.
std::optional<double> CountInstructions(const std::string &strProgram, const std::string &strWhich, int iCount)
{
    const QString strValgrind = QStandardPaths::findExecutable(QStringLiteral("valgrind"));
    // The directory and its contents go away when the function returns, so the output has to be
    // read before that.
    QTemporaryDir dir;
    if (strValgrind.isEmpty() || !dir.isValid())
        return std::nullopt;
    const QString strOut = dir.filePath(QStringLiteral("callgrind.out"));
    QProcess process;
    process.setProcessEnvironment(ProcessEnvironment(DisplayEnvironment("")));
    // Collection is off at the start and toggles on entering and leaving velk_bench_panel_ticks or
    // velk_bench_floor_ticks, so start-up and shutdown are not counted.
    process.start(strValgrind,
                  {QStringLiteral("--tool=callgrind"), QStringLiteral("--collect-atstart=no"),
                   QStringLiteral("--toggle-collect=velk_bench_%1_ticks").arg(QString::fromStdString(strWhich)),
                   QStringLiteral("--callgrind-out-file=") + strOut, QString::fromStdString(strProgram),
                   QStringLiteral("--instructions"), QString::fromStdString(strWhich), QString::number(iCount)});
    process.waitForFinished(-1);
    QFile file(strOut);
    if (process.exitCode() != 0 || !file.open(QIODevice::ReadOnly))
        return std::nullopt;
    while (!file.atEnd()) {
        const QByteArray line = file.readLine().trimmed();
        // Skips the seven characters of the tag: "totals: 5000000" over 500 ticks gives 10000 per
        // tick.
        if (line.startsWith("totals:"))
            return line.mid(7).trimmed().toDouble() / iCount;
    }
    return std::nullopt;
}

// Measures one whole run from spawn to exit. Success is left to the caller, who has to look at
// iExitStatus.
std::optional<ChildRun> RunChild(const std::string &strProgram, const std::vector<std::string> &aArgs,
                                 const ChildEnvironment &aEnvironment)
{
    const std::vector<std::string> aVariables = EnvironmentWith(aEnvironment);
    std::vector<char *> aEnvp = NullTerminated(aVariables);
    std::vector<std::string> aWords = {strProgram};
    aWords.insert(aWords.end(), aArgs.begin(), aArgs.end());
    std::vector<char *> aArgv = NullTerminated(aWords);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Output is thrown away, so the child cannot stall on a full pipe and the parent has nothing
    // to drain while it times.
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int64_t iStartNs = SteadyNanoseconds();
    const int iSpawn = posix_spawn(&pid, strProgram.c_str(), &actions, nullptr, aArgv.data(), aEnvp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (iSpawn != 0)
        return std::nullopt;
    int iStatus = 0;
    rusage usage{};
    // Gives the usage of this one child, whereas getrusage would add up all the children waited
    // for so far.
    wait4(pid, &iStatus, 0, &usage);
    const int64_t iEndNs = SteadyNanoseconds();
    const auto Ms = [](const timeval &time) { return static_cast<double>(time.tv_sec) * 1e3 + time.tv_usec / 1e3; };
    // A child ended by a signal reports -1, so it fails a test for status 0.
    return ChildRun{static_cast<double>(iEndNs - iStartNs) / 1e6, Ms(usage.ru_utime) + Ms(usage.ru_stime),
                    WIFEXITED(iStatus) ? WEXITSTATUS(iStatus) : -1};
}

TangoReadTimes TimeTangoReads(const std::string &strProgram, const std::string &strFloorServer, int iRepetitions)
{
    QProcess process;
    process.start(QString::fromStdString(strProgram),
                  {QString::fromStdString(strFloorServer), QString::number(iRepetitions)});
    process.waitForFinished(-1);
    TangoReadTimes times;
    std::istringstream output(process.readAllStandardOutput().toStdString());
    std::string strAxis, strFloor;
    double dAxis = 0.0, dFloor = 0.0;
    // Expects label, number, label, number, with the axis first. Order alone decides which list a
    // number joins, as the labels are not compared, and reading stops at the first group that does
    // not fit.
    while (output >> strAxis >> dAxis >> strFloor >> dFloor) {
        times.aAxisUs.push_back(dAxis);
        times.aFloorUs.push_back(dFloor);
    }
    return times;
}

std::vector<double> NumbersFromChildren(const std::string &strProgram,
                                        const std::vector<std::vector<std::string>> &aArgLists)
{
    // QProcess can be neither copied nor moved, so the vector holds pointers.
    std::vector<std::unique_ptr<QProcess>> aProcesses;
    // All children are started in this loop before the next one waits for any, which is what makes
    // them run side by side.
    for (const std::vector<std::string> &aArgs : aArgLists) {
        QStringList aArguments;
        for (const std::string &strArg : aArgs)
            aArguments << QString::fromStdString(strArg);
        aProcesses.push_back(std::make_unique<QProcess>());
        // The children's messages go straight to this process's stderr, leaving stdout for the
        // numbers.
        aProcesses.back()->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        aProcesses.back()->start(QString::fromStdString(strProgram), aArguments);
    }
    std::vector<double> aNumbers;
    for (const std::unique_ptr<QProcess> &pProcess : aProcesses) {
        pProcess->waitForFinished(-1);
        // A failed child is left out as a whole, including numbers it had already printed.
        if (pProcess->exitStatus() != QProcess::NormalExit || pProcess->exitCode() != 0)
            continue;
        for (const QByteArray &line : pProcess->readAllStandardOutput().split('\n')) {
            bool bNumber = false;
            // Lines that are no numbers are dropped, among them the empty piece after the last
            // line break.
            const double dValue = line.trimmed().toDouble(&bNumber);
            if (bNumber)
                aNumbers.push_back(dValue);
        }
    }
    return aNumbers;
}
