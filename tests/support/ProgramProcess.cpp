#include "ProgramProcess.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

extern char **environ;

namespace {

// What exec takes: the texts' own storage, then a null pointer.
std::vector<char *> NullTerminated(std::vector<std::string> &aTexts)
{
    // The pointers lead into aTexts, so it must stay alive and unchanged until the spawn.
    std::vector<char *> aPointers;
    aPointers.reserve(aTexts.size() + 1);
    for (std::string &strText : aTexts)
        aPointers.push_back(strText.data());
    aPointers.push_back(nullptr);
    return aPointers;
}

} // namespace

ProgramProcess::ProgramProcess(const std::string &strProgram, const std::vector<std::string> &aArgs,
                               const Environment &aEnvironment, int iStandardError)
{
    char aTemplate[] = "/tmp/velk-program-XXXXXX";
    const int iOutput = mkstemp(aTemplate);
    m_strOutput = aTemplate;

    std::vector<std::string> aVariables;
    aVariables.reserve(aEnvironment.size() + 64);
    for (char **ppVariable = environ; *ppVariable != nullptr; ++ppVariable) {
        const std::string strVariable(*ppVariable);
        bool bReplaced = false;
        // The '=' check keeps longer names apart: setting PATH replaces "PATH=/bin" but leaves
        // "PATH_EXTRA=1", whose character at index 4 is '_'.
        for (const auto &[strName, strValue] : aEnvironment)
            bReplaced = bReplaced || (strVariable.starts_with(strName) && strVariable[strName.size()] == '=');
        if (!bReplaced)
            aVariables.push_back(strVariable);
    }
    for (const auto &[strName, strValue] : aEnvironment)
        aVariables.push_back(std::string(strName).append("=").append(strValue));
    std::vector<char *> aEnv = NullTerminated(aVariables);
    std::vector<std::string> aWords = {strProgram};
    aWords.insert(aWords.end(), aArgs.begin(), aArgs.end());
    std::vector<char *> aArgv = NullTerminated(aWords);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, iOutput, STDOUT_FILENO);
    // Both streams then share one file offset, so neither overwrites what the other wrote.
    posix_spawn_file_actions_adddup2(&actions, iStandardError >= 0 ? iStandardError : iOutput, STDERR_FILENO);
    // The program gets the dispositions and mask a shell gives it, whatever the test's are.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t setNone;
    sigemptyset(&setNone);
    sigset_t setAll;
    sigfillset(&setAll);
    posix_spawnattr_setsigmask(&attributes, &setNone);
    posix_spawnattr_setsigdefault(&attributes, &setAll);
    // Without these flags the mask and the default signals set above would be ignored.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    // posix_spawn returns an error number and may leave the pid unspecified, hence the reset to 0.
    if (posix_spawn(&m_iPid, strProgram.c_str(), &actions, &attributes, aArgv.data(), aEnv.data()) != 0)
        m_iPid = 0;
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    // The program holds its own duplicates; Output() reopens the file by name.
    close(iOutput);
}

ProgramProcess::~ProgramProcess()
{
    if (m_iPid > 0 && !m_bEnded) {
        kill(m_iPid, SIGKILL);
        // Reaps the killed process, so that no zombie stays behind.
        waitpid(m_iPid, nullptr, 0);
    }
    unlink(m_strOutput.c_str());
}

bool ProgramProcess::Started() const
{
    return m_iPid > 0;
}

pid_t ProgramProcess::Pid() const
{
    return m_iPid;
}

void ProgramProcess::Signal(int iSignal)
{
    if (m_iPid > 0 && !m_bEnded)
        kill(m_iPid, iSignal);
}

ProgramProcess::Outcome ProgramProcess::Wait(std::chrono::milliseconds tLimit)
{
    // A wait after the end was already reported gives the default outcome, Running with 0.
    if (m_iPid <= 0 || m_bEnded)
        return {};
    const auto tGiveUp = std::chrono::steady_clock::now() + tLimit;
    for (;;) {
        int iStatus = 0;
        // WNOHANG keeps the limit in force, and WUNTRACED reports stops as well. A stopped process
        // is not marked ended, so it can be continued with SIGCONT and waited for again.
        if (waitpid(m_iPid, &iStatus, WNOHANG | WUNTRACED) == m_iPid) {
            if (WIFSTOPPED(iStatus))
                return {Outcome::Kind::Stopped, WSTOPSIG(iStatus)};
            m_bEnded = true;
            if (WIFSIGNALED(iStatus))
                return {Outcome::Kind::Killed, WTERMSIG(iStatus)};
            return {Outcome::Kind::Exited, WEXITSTATUS(iStatus)};
        }
        // Checked after the poll, so even a limit of 0 looks at the process once.
        if (std::chrono::steady_clock::now() >= tGiveUp)
            return {};
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

std::string ProgramProcess::Output() const
{
    std::ifstream file(m_strOutput);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

void PrintTo(const ProgramProcess::Outcome &outcome, std::ostream *pStream)
{
    // In the order of Outcome::Kind, whose value is the index.
    static const char *const aKinds[] = {"running", "exited with", "killed by", "stopped by"};
    *pStream << aKinds[static_cast<int>(outcome.eKind)] << " " << outcome.iValue;
}

std::vector<std::string> FileLines(const std::string &strPath)
{
    std::ifstream file(strPath);
    std::stringstream text;
    text << file.rdbuf();
    // A last line without its end is one that a running program is still writing.
    std::string strText = text.str();
    const size_t iEnd = strText.find_last_of('\n');
    strText.erase(iEnd == std::string::npos ? 0 : iEnd + 1);
    std::vector<std::string> aLines;
    std::istringstream lines(strText);
    for (std::string strLine; std::getline(lines, strLine);)
        aLines.push_back(strLine);
    return aLines;
}

std::optional<size_t> AwaitLoggedWrite(const std::string &strLog, size_t iFrom, const std::string &strEnd,
                                       std::chrono::milliseconds tPatience)
{
    const auto tGiveUp = std::chrono::steady_clock::now() + tPatience;
    while (std::chrono::steady_clock::now() < tGiveUp) {
        const std::vector<std::string> aLog = FileLines(strLog);
        for (size_t i = iFrom; i < aLog.size(); ++i)
            if (aLog[i].starts_with("ibwrt ") && aLog[i].ends_with(strEnd))
                return i;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return std::nullopt;
}
