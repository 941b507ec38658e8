/*
 * Starts Xvfb as a child process and learns from a pipe which display number it chose. The
 * constructor waits for that number and builds the name from it; the destructor ends the child
 * whether or not a name was obtained.
 */
#include "VirtualDisplay.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <vector>

extern char **environ;

namespace {

constexpr int kReadyTimeoutMs = 10'000;
// The server writes its display number to this descriptor once it accepts clients.
constexpr int kDisplayFd = 3;

} // namespace

VirtualDisplay::VirtualDisplay()
{
    int aPipe[2];
    if (pipe2(aPipe, O_CLOEXEC) != 0)
        return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The pipe's own descriptors close on exec; the duplicate made here does not, so the server
    // inherits just this end.
    posix_spawn_file_actions_adddup2(&actions, aPipe[1], kDisplayFd);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    // The panel's twips are pixels at 96 dpi, as on the offscreen platform.
    std::vector<std::string> aArgs = {
        "Xvfb",      "-displayfd", std::to_string(kDisplayFd), "-screen", "0", "1280x1024x24", "-dpi", "96",
        "-nolisten", "tcp"};
    std::vector<char *> aArgv;
    aArgv.reserve(aArgs.size() + 1);
    // The argument pointers point into the strings of aArgs, which must stay unchanged until the
    // spawn.
    for (std::string &strArg : aArgs)
        aArgv.push_back(strArg.data());
    aArgv.push_back(nullptr);
    const int iSpawn = posix_spawnp(&m_iPid, "Xvfb", &actions, nullptr, aArgv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // With the parent's write end closed, read returns 0 if the server exits early, instead of
    // leaving the loop to wait for the time-out.
    close(aPipe[1]);
    if (iSpawn != 0) {
        // Zero marks that there is no child for the destructor to signal.
        m_iPid = 0;
        close(aPipe[0]);
        return;
    }
    std::string strNumber;
    pollfd fd{aPipe[0], POLLIN, 0};
    char aBuffer[16];
    while (poll(&fd, 1, kReadyTimeoutMs) > 0) {
        const ssize_t n = read(aPipe[0], aBuffer, sizeof aBuffer);
        if (n <= 0)
            break;
        strNumber.append(aBuffer, static_cast<size_t>(n));
        // The number may come in pieces, so only the newline completes it: "12" and then "\n" give
        // ":12".
        if (strNumber.find('\n') != std::string::npos)
            break;
    }
    close(aPipe[0]);
    if (strNumber.find('\n') != std::string::npos)
        m_strName = ":" + strNumber.substr(0, strNumber.find('\n'));
}

VirtualDisplay::~VirtualDisplay()
{
    if (m_iPid == 0)
        return;
    kill(m_iPid, SIGTERM);
    int iStatus = 0;
    // Reaps the child, so that it does not remain as a zombie.
    waitpid(m_iPid, &iStatus, 0);
}

const std::string &VirtualDisplay::Name() const
{
    return m_strName;
}
