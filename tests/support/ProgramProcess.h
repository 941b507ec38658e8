#pragma once

#include <chrono>
#include <optional>
#include <ostream>
#include <string>
#include <sys/types.h>
#include <utility>
#include <vector>

// A program a test starts in a process of its own: this process's environment with some
// variables set, its output collected in a file, ended with SIGKILL if still running at the end.
class ProgramProcess
{
public:
    using Environment = std::vector<std::pair<std::string, std::string>>;

    // How a wait for the process ended.
    struct Outcome
    {
        enum class Kind { Running, Exited, Killed, Stopped };
        Kind eKind = Kind::Running;
        int iValue = 0; // the exit status, or the signal that killed or stopped it

        bool operator==(const Outcome &other) const = default;
    };

    // iStandardError: a descriptor for the program's standard error, which otherwise goes to
    // the output file with its standard output.
    ProgramProcess(const std::string &strProgram, const std::vector<std::string> &aArgs,
                   const Environment &aEnvironment, int iStandardError = -1);
    ~ProgramProcess();

    ProgramProcess(const ProgramProcess &) = delete;
    ProgramProcess &operator=(const ProgramProcess &) = delete;

    bool Started() const;
    pid_t Pid() const;
    void Signal(int iSignal);
    // Waits until the process ends or stops, at most tLimit.
    Outcome Wait(std::chrono::milliseconds tLimit);
    // What it wrote on standard output and standard error so far.
    std::string Output() const;

private:
    pid_t m_iPid = 0;
    bool m_bEnded = false;
    std::string m_strOutput;
};

// As a test failure shows it: "exited with 0", "killed by 11".
void PrintTo(const ProgramProcess::Outcome &outcome, std::ostream *pStream);

// The whole lines of a text file, which a program may be writing; a missing file has none.
std::vector<std::string> FileLines(const std::string &strPath);

// Waits up to tPatience for a line written to the device, in the stand-in library's call log at
// strLog from line iFrom on, that ends with strEnd; its place in the log.
std::optional<size_t> AwaitLoggedWrite(const std::string &strLog, size_t iFrom, const std::string &strEnd,
                                       std::chrono::milliseconds tPatience);
