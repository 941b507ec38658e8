#include "WaylandDesktop.h"

#include <QLibraryInfo>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// A loaded machine may take long to start a compositor; a failed one says so well before this.
constexpr auto kStartPatience = 30s;
constexpr auto kMessagePatience = 15s;
constexpr char kSetpriv[] = "/usr/bin/setpriv";

std::optional<std::string> OnPath(const std::string &strProgram)
{
    const char *strPath = std::getenv("PATH");
    std::stringstream folders(strPath != nullptr ? strPath : "/usr/bin:/bin");
    for (std::string strFolder; std::getline(folders, strFolder, ':');)
        if (access((fs::path(strFolder) / strProgram).c_str(), X_OK) == 0)
            return (fs::path(strFolder) / strProgram).string();
    return std::nullopt;
}

// A loopback port that nothing listens on now.
int FreePort()
{
    const int iSocket = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t nLength = sizeof address;
    int iPort = 0;
    if (bind(iSocket, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0
        && getsockname(iSocket, reinterpret_cast<sockaddr *>(&address), &nLength) == 0)
        iPort = ntohs(address.sin_port);
    close(iSocket);
    return iPort;
}

bool Listening(int iPort)
{
    const int iSocket = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(iPort));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool bListening = connect(iSocket, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0;
    close(iSocket);
    return bListening;
}

} // namespace

std::string WaylandDesktop::Missing()
{
    std::string strMissing;
    for (const char *strProgram : {"sway", "swaymsg", "wayvnc"})
        if (!OnPath(strProgram))
            strMissing += std::string(strMissing.empty() ? "" : ", ") + strProgram;
    // Without it Qt has no Wayland platform to put the panel on.
    const std::string strPlugin =
        QLibraryInfo::path(QLibraryInfo::PluginsPath).toStdString() + "/platforms/libqwayland-generic.so";
    if (access(strPlugin.c_str(), R_OK) != 0)
        strMissing += std::string(strMissing.empty() ? "" : ", ") + "Qt's Wayland platform (qt6-wayland)";
    if (geteuid() == 0 && (getpwnam("nobody") == nullptr || access(kSetpriv, X_OK) != 0))
        strMissing += std::string(strMissing.empty() ? "" : ", ") + "the user nobody and " + kSetpriv;
    return strMissing;
}

WaylandDesktop::WaylandDesktop()
{
    if (const std::string strMissing = Missing(); !strMissing.empty()) {
        m_strFailure = strMissing + " not installed";
        return;
    }
    if (geteuid() == 0) {
        const passwd *pNobody = getpwnam("nobody");
        if (pNobody == nullptr) {
            m_strFailure = "no user nobody to run the compositor as";
            return;
        }
        m_user = std::pair{pNobody->pw_uid, pNobody->pw_gid};
    }
    char aTemplate[] = "/tmp/velk-wayland-XXXXXX";
    if (mkdtemp(aTemplate) == nullptr) {
        m_strFailure = "no runtime folder";
        return;
    }
    m_strFolder = aTemplate;
    if (m_user && chown(m_strFolder.c_str(), m_user->first, m_user->second) != 0) {
        m_strFailure = "the runtime folder could not be given to nobody";
        return;
    }
    chmod(m_strFolder.c_str(), 0700);
    const std::string strConfig = PathOf("sway.config");
    // Without borders and title bars a window's client area is where the compositor lists it
    // from the start, before a title bar's offset would come.
    std::ofstream(strConfig) << "xwayland disable\noutput HEADLESS-1 resolution 1280x1024\n"
                                "default_border none\ndefault_floating_border none\n";
    // The socket's path is sway's own choice unless SWAYSOCK names one, and a name inherited
    // from another session would be taken for it.
    ProgramProcess::Environment aEnvironment = DesktopEnvironment();
    aEnvironment.insert(aEnvironment.end(),
                        {{"WLR_BACKENDS", "headless"}, {"WLR_RENDERER", "pixman"}, {"WLR_LIBINPUT_NO_DEVICES", "1"}});
    m_pCompositor = std::make_unique<ProgramProcess>(m_user ? kSetpriv : *OnPath("sway"),
                                                     AsUser(*OnPath("sway"), {"-c", strConfig}), aEnvironment);
    if (!AwaitCompositor())
        return;
    m_iRfbPort = FreePort();
    m_pRfbServer = Start(*OnPath("wayvnc"), {"127.0.0.1", std::to_string(m_iRfbPort)});
    AwaitRfbServer();
}

WaylandDesktop::~WaylandDesktop()
{
    for (ProgramProcess *pProcess : {m_pRfbServer.get(), m_pCompositor.get()}) {
        if (pProcess == nullptr)
            continue;
        pProcess->Signal(SIGTERM);
        pProcess->Wait(10s);
    }
    m_pRfbServer.reset();
    m_pCompositor.reset();
    if (!m_strFolder.empty()) {
        std::error_code error;
        fs::remove_all(m_strFolder, error);
    }
}

bool WaylandDesktop::AwaitCompositor()
{
    const auto tGiveUp = std::chrono::steady_clock::now() + kStartPatience;
    while (std::chrono::steady_clock::now() < tGiveUp) {
        if (m_pCompositor->Wait(0ms).eKind != ProgramProcess::Outcome::Kind::Running) {
            m_strFailure = "sway ended at its start: " + m_pCompositor->Output();
            return false;
        }
        std::error_code error;
        for (const fs::directory_entry &entry : fs::directory_iterator(m_strFolder, error)) {
            const std::string strName = entry.path().filename().string();
            if (strName.starts_with("wayland-") && !strName.ends_with(".lock") && fs::exists(PathOf("sway.sock")))
                m_strWaylandDisplay = strName;
        }
        if (!m_strWaylandDisplay.empty())
            return true;
        std::this_thread::sleep_for(10ms);
    }
    m_strFailure = "sway opened no Wayland socket: " + m_pCompositor->Output();
    return false;
}

bool WaylandDesktop::AwaitRfbServer()
{
    const auto tGiveUp = std::chrono::steady_clock::now() + kStartPatience;
    while (std::chrono::steady_clock::now() < tGiveUp) {
        if (m_pRfbServer->Wait(0ms).eKind != ProgramProcess::Outcome::Kind::Running) {
            m_strFailure = "wayvnc ended at its start: " + m_pRfbServer->Output();
            return false;
        }
        // Its virtual pointer is the seat's once the seat says it can point.
        if (Listening(m_iRfbPort)) {
            const std::optional<std::string> strSeats = Message({"-t", "get_seats"});
            if (strSeats && strSeats->find("virtual_pointer") != std::string::npos)
                return true;
        }
        std::this_thread::sleep_for(10ms);
    }
    m_strFailure = "wayvnc did not come up on port " + std::to_string(m_iRfbPort) + ": " + m_pRfbServer->Output();
    return false;
}

const std::string &WaylandDesktop::Failure() const
{
    return m_strFailure;
}

int WaylandDesktop::RfbPort() const
{
    return m_iRfbPort;
}

ProgramProcess &WaylandDesktop::Compositor() const
{
    return *m_pCompositor;
}

ProgramProcess &WaylandDesktop::RfbServer() const
{
    return *m_pRfbServer;
}

std::vector<std::string> WaylandDesktop::AsUser(const std::string &strProgram,
                                                const std::vector<std::string> &aArgs) const
{
    if (!m_user)
        return aArgs;
    std::vector<std::string> aWords = {"--reuid=" + std::to_string(m_user->first),
                                       "--regid=" + std::to_string(m_user->second), "--clear-groups", "--", strProgram};
    aWords.insert(aWords.end(), aArgs.begin(), aArgs.end());
    return aWords;
}

ProgramProcess::Environment WaylandDesktop::DesktopEnvironment() const
{
    return {{"XDG_RUNTIME_DIR", m_strFolder},
            {"HOME", m_strFolder},
            {"SWAYSOCK", PathOf("sway.sock")},
            {"WAYLAND_DISPLAY", m_strWaylandDisplay},
            {"DISPLAY", ""}};
}

std::unique_ptr<ProgramProcess> WaylandDesktop::Start(const std::string &strProgram,
                                                      const std::vector<std::string> &aArgs,
                                                      const ProgramProcess::Environment &aEnvironment) const
{
    ProgramProcess::Environment aAll = DesktopEnvironment();
    aAll.insert(aAll.end(), aEnvironment.begin(), aEnvironment.end());
    return std::make_unique<ProgramProcess>(m_user ? kSetpriv : strProgram, AsUser(strProgram, aArgs), aAll);
}

std::optional<std::string> WaylandDesktop::Message(const std::vector<std::string> &aArgs) const
{
    const std::unique_ptr<ProgramProcess> pMessage = Start(*OnPath("swaymsg"), aArgs);
    if (pMessage->Wait(kMessagePatience) != ProgramProcess::Outcome{ProgramProcess::Outcome::Kind::Exited, 0})
        return std::nullopt;
    return pMessage->Output();
}

std::string WaylandDesktop::PathOf(const std::string &strName) const
{
    return (fs::path(m_strFolder) / strName).string();
}

std::string WaylandDesktop::Copied(const std::string &strPath) const
{
    std::string strCopy = PathOf(fs::path(strPath).filename());
    std::error_code error;
    fs::copy_file(strPath, strCopy, fs::copy_options::overwrite_existing, error);
    chmod(strCopy.c_str(), 0755);
    return strCopy;
}
