#pragma once

#include "ProgramProcess.h"

#include <sys/types.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

// A Wayland desktop of a test's own, started with the object and ended with it: sway on its
// headless backend with the pixman renderer and without XWayland (so that Qt cannot fall back to
// X11), one output of 1280x1024, windows without borders or title bars, and wayvnc sharing it on
// a free loopback port, whose virtual pointer and keyboard are the seat's only input devices.
// sway refuses to run as root: as root the compositor, wayvnc and every program started here run
// as the user nobody, in a runtime folder of mode 0700 that it owns.
class WaylandDesktop
{
public:
    WaylandDesktop();
    ~WaylandDesktop();

    WaylandDesktop(const WaylandDesktop &) = delete;
    WaylandDesktop &operator=(const WaylandDesktop &) = delete;

    // What this machine lacks for such a desktop, for a test's skip; empty when nothing.
    static std::string Missing();

    // Empty once the compositor and wayvnc are up, else what failed.
    const std::string &Failure() const;
    int RfbPort() const;
    // For a test that ends them.
    ProgramProcess &Compositor() const;
    ProgramProcess &RfbServer() const;

    // strProgram as the desktop's user on the desktop, with aEnvironment over this process's.
    std::unique_ptr<ProgramProcess> Start(const std::string &strProgram, const std::vector<std::string> &aArgs,
                                          const ProgramProcess::Environment &aEnvironment = {}) const;
    // swaymsg with aArgs: what it printed, nothing when it failed.
    std::optional<std::string> Message(const std::vector<std::string> &aArgs) const;
    // A path in the desktop's runtime folder, where its user may write, for a log.
    std::string PathOf(const std::string &strName) const;
    // strPath copied into the runtime folder under its own name, readable and executable there: a
    // build tree under a private home is out of nobody's reach.
    std::string Copied(const std::string &strPath) const;

private:
    bool AwaitCompositor();
    bool AwaitRfbServer();
    std::vector<std::string> AsUser(const std::string &strProgram, const std::vector<std::string> &aArgs) const;
    ProgramProcess::Environment DesktopEnvironment() const;

    std::optional<std::pair<uid_t, gid_t>> m_user; // nobody's, when this process is root
    std::string m_strFolder;
    std::string m_strWaylandDisplay;
    int m_iRfbPort = 0;
    std::string m_strFailure;
    std::unique_ptr<ProgramProcess> m_pCompositor;
    std::unique_ptr<ProgramProcess> m_pRfbServer;
};
