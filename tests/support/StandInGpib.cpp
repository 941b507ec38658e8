// The system's GPIB library as the programs load it (libgpib.so.0), for the tests and benchmarks
// that start a program: board 0 with the simulated stage controller at address 7 on a simulated
// bus that runs on the wall clock, so that nothing a test starts depends on the host's library.
//
// VELK_STANDIN_SETUP picks what the library presents:
//   controller   (default) board 0, the controller listening at address 7
//   no-board     no board: every ibfind fails
//   no-node      no board, as linux-gpib without /dev/gpib0: ibfind ends with EDVR and ENOENT
//   no-listener  board 0 and nothing at address 7
//   silent       the controller at address 7 listens but never answers
//   no-stage     as controller, but axis 1 has no stage connected
//   stop-hangs   as controller, but a write of the stop line never returns
//   drive-write-fails  as controller, but a write of a line that drives (a step or continuous
//                drive, ending in UG or DG, or an origin return, ending in O) reaches the
//                controller and then ends with ERR, TIMO and EABO, as a write that timed out
//                after its last byte
//   crash-in-drive  as controller, but a write of a line that drives reaches the controller
//                and then the program gets SIGSEGV before the call returns, as a crash while
//                the line goes out
// VELK_STANDIN_CLAIMS names the directory where a program claims the controllers it opens
// through this library; without it nothing is claimed, so that tests side by side do not
// refuse each other.
// It reads its configuration as linux-gpib does, from IB_CONFIG (an empty one too) or else from the
// file built into it (VELK_STANDIN_CONFIG, beside it in the build), and fails ibfind as linux-gpib
// does, after its messages on standard error: EDVR with the error number of a file it cannot
// open, EDVR for one that does not parse or names no such section; it ends the program on a
// directory, and where linux-gpib's assertion would.
// VELK_STANDIN_NODES names a folder that holds the boards' device nodes (gpib0 for minor 0), which
// ibfind then opens as linux-gpib opens /dev/gpibN: a failed open leaves EDVR and EBADF, a node
// that is no character device EDVR and ENOTTY, and a character device that opens stands for the
// board's driver. Without it no node is looked at.
// VELK_STANDIN_LOG names a file that every call but ibwait is appended to as one line, as
// "ibwrt 17 A1L100R200F1000P8000000UG" (a written line without its CR LF), "ibonl 17",
// "ibfind GPIB0", "ibdev 0 7", each written at once, so a test sees them even when the
// program dies right after. Written bytes that do not end in one CR LF are logged in double
// quotes with C escapes, as ibwrt 17 "E\r", so that a line without its end shows.
#include "GpibConfiguration.h"
#include "SimBus.h"
#include "SimController.h"
#include "WallClock.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#define STANDIN_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// A string constant of the library's file, where a program that looks for it finds it.
constexpr char kBuiltInConfiguration[] = VELK_STANDIN_CONFIG;

// The status of a call that failed before the bus saw it.
struct OwnFailure
{
    int iSta = 0;
    int iErr = 0;
    int iCnt = 0;
};

struct StandIn
{
    StandIn()
    {
        bus.SetCallLog(false);
        const char *strSetupVariable = std::getenv("VELK_STANDIN_SETUP");
        const std::string_view strSetup = strSetupVariable != nullptr ? strSetupVariable : "controller";
        const bool bNoBoard = strSetup == "no-board" || strSetup == "no-node";
        bNoNode = strSetup == "no-node";
        if (!bNoBoard)
            bus.AddBoard(0);
        if (!bNoBoard && strSetup != "no-listener")
            bus.Attach(0, 7, controller);
        controller.SetSilent(strSetup == "silent");
        controller.SetStageConnected(1, strSetup != "no-stage");
        bStopHangs = strSetup == "stop-hangs";
        bDriveWriteFails = strSetup == "drive-write-fails";
        bCrashInDrive = strSetup == "crash-in-drive";
        if (const char *strLog = std::getenv("VELK_STANDIN_LOG"))
            iLog = ::open(strLog, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    }

    // Why ibfind cannot find strName before it asks the bus: the configuration or the device node.
    std::optional<OwnFailure> FindFailure(const char *strName) const
    {
        const char *strConfig = std::getenv("IB_CONFIG");
        const std::string strPath = strConfig != nullptr ? strConfig : kBuiltInConfiguration;
        struct stat info = {};
        if (stat(strPath.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
            std::fputs("input in flex scanner failed\n", stderr);
            std::exit(2);
        }
        std::ifstream file(strPath);
        if (!file) {
            const int iErrno = errno;
            std::fputs("failed to open configuration file\n", stderr);
            return OwnFailure{Gpib::ERR, Gpib::EDVR, iErrno};
        }
        const std::string strText((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        const Velk::ConfigurationReading reading = Velk::ReadConfiguration(strText, strName);
        if (reading.fault && reading.fault->bEndsProgram) {
            std::fputs("interfaceBoard: Assertion failed.\n", stderr);
            std::abort();
        }
        if (reading.fault) {
            std::fputs("syntax error\nlibgpib: failed to parse configuration file\n", stderr);
            return OwnFailure{Gpib::ERR, Gpib::EDVR, 0};
        }
        const Velk::ConfigurationSection *pSection = reading.Find(strName);
        if (pSection == nullptr)
            return OwnFailure{Gpib::ERR, Gpib::EDVR, 0};
        if (bNoNode)
            return OwnFailure{Gpib::ERR, Gpib::EDVR, ENOENT};
        return NodeFailure(pSection->iMinor.value_or(0));
    }

    // linux-gpib's open of the board's node, when the nodes are the test's.
    static std::optional<OwnFailure> NodeFailure(int iMinor)
    {
        const std::optional<std::string> strNode = NodePath(iMinor);
        if (!strNode)
            return std::nullopt;
        const int iNode = ::open(strNode->c_str(), O_RDWR | O_CLOEXEC);
        if (iNode < 0) {
            const std::string strWords = std::strerror(errno);
            std::fprintf(stderr,
                         "libgpib: ibBoardOpen failed to open device file %s\nlibgpib: %s\n"
                         "libgpib: ibfind failed to get descriptor\n",
                         strNode->c_str(), strWords.c_str());
            return OwnFailure{Gpib::ERR, Gpib::EDVR, EBADF};
        }
        struct stat info = {};
        const bool bDevice = fstat(iNode, &info) == 0 && S_ISCHR(info.st_mode);
        ::close(iNode);
        if (bDevice)
            return std::nullopt;
        std::fputs("libgpib: IBOPENDEV ioctl failed\nlibgpib: ibfind failed to get descriptor\n", stderr);
        return OwnFailure{Gpib::ERR, Gpib::EDVR, ENOTTY};
    }

    static std::optional<std::string> NodePath(int iMinor)
    {
        const char *strNodes = std::getenv("VELK_STANDIN_NODES");
        if (strNodes == nullptr)
            return std::nullopt;
        return std::string(strNodes) + "/gpib" + std::to_string(iMinor);
    }

    // fnLine builds the line only when there is a log to write it to.
    template <class TLine>
    void Log(TLine fnLine)
    {
        if (iLog < 0)
            return;
        std::string strLine = fnLine();
        strLine += '\n';
        const ssize_t iWritten = ::write(iLog, strLine.data(), strLine.size());
        static_cast<void>(iWritten);
    }

    // The server's threads call in turn under its own lock; the lock here keeps the log whole.
    // Recursive, since a crash handler's last stop may interrupt a call on the same thread.
    std::recursive_mutex mutex;
    WallClock clock;
    SimBus bus{clock};
    SimController controller{clock};
    int iLog = -1;
    // The last node path handed out, which the caller reads after the call.
    std::string strNode;
    bool bNoNode = false;
    bool bStopHangs = false;
    bool bDriveWriteFails = false;
    bool bCrashInDrive = false;
    // Set by a call that failed in the library rather than on the bus, cleared by the next call.
    std::optional<OwnFailure> ownFailure;
};

StandIn &Library()
{
    // Never destroyed: made at the first call, it would go before exit handlers registered
    // earlier, such as the panel's stop when the X display is lost, which still call it.
    static StandIn &standIn = *new StandIn;
    return standIn;
}

// The written bytes as the log shows them: a line without its CR LF, anything else quoted.
std::string Line(const void *pData, long lCount)
{
    const std::string_view strBytes(static_cast<const char *>(pData), lCount > 0 ? static_cast<size_t>(lCount) : 0);
    const std::string_view strLine = strBytes.substr(0, strBytes.size() >= 2 ? strBytes.size() - 2 : 0);
    if (strBytes.ends_with("\r\n") && strLine.find_first_of("\r\n") == std::string_view::npos)
        return std::string(strLine);
    std::string strQuoted = "\"";
    for (const char c : strBytes) {
        char aByte[8] = {c, '\0'};
        if (c == '\r' || c == '\n')
            std::snprintf(aByte, sizeof aByte, "\\%c", c == '\r' ? 'r' : 'n');
        else if (c == '"' || c == '\\')
            std::snprintf(aByte, sizeof aByte, "\\%c", c);
        else if (std::isprint(static_cast<unsigned char>(c)) == 0)
            std::snprintf(aByte, sizeof aByte, "\\x%02X", static_cast<unsigned char>(c));
        strQuoted += aByte;
    }
    return strQuoted + "\"";
}

// Whether a written line starts a move: a step or continuous drive, or an origin return.
bool Drives(std::string_view strLine)
{
    return strLine.ends_with("UG") || strLine.ends_with("DG") || strLine.ends_with("O");
}

} // namespace

STANDIN_EXPORT int ibfind(const char *strName)
{
    StandIn &library = Library();
    const std::lock_guard lock(library.mutex);
    library.ownFailure.reset();
    library.Log([&] { return std::string("ibfind ") + strName; });
    library.ownFailure = library.FindFailure(strName);
    return library.ownFailure ? -1 : library.bus.ibfind(strName);
}

STANDIN_EXPORT int ibconfig(int ud, int iOption, int iValue)
{
    StandIn &library = Library();
    const std::lock_guard lock(library.mutex);
    library.ownFailure.reset();
    library.Log([&] {
        return "ibconfig " + std::to_string(ud) + " " + std::to_string(iOption) + " " + std::to_string(iValue);
    });
    return library.bus.ibconfig(ud, iOption, iValue);
}

STANDIN_EXPORT int ibdev(int iBoardIndex, int iPad, int iSad, int iTimeout, int iSendEoi, int iEos)
{
    StandIn &library = Library();
    const std::lock_guard lock(library.mutex);
    library.ownFailure.reset();
    library.Log([&] { return "ibdev " + std::to_string(iBoardIndex) + " " + std::to_string(iPad); });
    return library.bus.ibdev(iBoardIndex, iPad, iSad, iTimeout, iSendEoi, iEos);
}

STANDIN_EXPORT int ibln(int ud, int iPad, int iSad, short *pListener)
{
    StandIn &library = Library();
    const std::lock_guard lock(library.mutex);
    library.ownFailure.reset();
    library.Log([&] { return "ibln " + std::to_string(ud) + " " + std::to_string(iPad); });
    return library.bus.ibln(ud, iPad, iSad, pListener);
}

STANDIN_EXPORT int ibonl(int ud, int iOnline)
{
    StandIn &library = Library();
    const std::lock_guard lock(library.mutex);
    library.ownFailure.reset();
    library.Log([&] { return "ibonl " + std::to_string(ud); });
    return library.bus.ibonl(ud, iOnline);
}

STANDIN_EXPORT int ibwrt(int ud, const void *pData, long lCount)
{
    StandIn &library = Library();
    const std::lock_guard lock(library.mutex);
    library.ownFailure.reset();
    library.Log([&] { return "ibwrt " + std::to_string(ud) + " " + Line(pData, lCount); });
    while (library.bStopHangs && Line(pData, lCount) == "E")
        ::pause();
    const int iStatus = library.bus.ibwrt(ud, pData, lCount);
    if (library.bCrashInDrive && Drives(Line(pData, lCount)))
        std::raise(SIGSEGV);
    if (!library.bDriveWriteFails || !Drives(Line(pData, lCount)))
        return iStatus;
    library.ownFailure = OwnFailure{Gpib::ERR | Gpib::TIMO, Gpib::EABO, static_cast<int>(lCount)};
    return library.ownFailure->iSta;
}

STANDIN_EXPORT int ibrd(int ud, void *pBuffer, long lCount)
{
    StandIn &library = Library();
    const std::lock_guard lock(library.mutex);
    library.ownFailure.reset();
    library.Log([&] { return "ibrd " + std::to_string(ud); });
    return library.bus.ibrd(ud, pBuffer, lCount);
}

STANDIN_EXPORT int ibrsp(int ud, char *pPollByte)
{
    StandIn &library = Library();
    const std::lock_guard lock(library.mutex);
    library.ownFailure.reset();
    library.Log([&] { return "ibrsp " + std::to_string(ud); });
    return library.bus.ibrsp(ud, pPollByte);
}

// Not logged: a move wait calls it hundreds of thousands of times a second.
STANDIN_EXPORT int ibwait(int ud, int iMask)
{
    StandIn &library = Library();
    const std::lock_guard lock(library.mutex);
    library.ownFailure.reset();
    return library.bus.ibwait(ud, iMask);
}

STANDIN_EXPORT int ThreadIbsta()
{
    const StandIn &library = Library();
    return library.ownFailure ? library.ownFailure->iSta : library.bus.ibsta();
}

STANDIN_EXPORT int ThreadIberr()
{
    const StandIn &library = Library();
    return library.ownFailure ? library.ownFailure->iErr : library.bus.iberr();
}

STANDIN_EXPORT int ThreadIbcnt()
{
    const StandIn &library = Library();
    return library.ownFailure ? library.ownFailure->iCnt : static_cast<int>(library.bus.ibcntl());
}

STANDIN_EXPORT const char *VelkStandInClaimDirectory()
{
    return std::getenv("VELK_STANDIN_CLAIMS");
}

// Where ibfind looks for the node of minor iMinor when the nodes are the test's; else nothing.
STANDIN_EXPORT const char *VelkStandInDeviceNode(int iMinor)
{
    StandIn &library = Library();
    const std::lock_guard lock(library.mutex);
    const std::optional<std::string> strPath = StandIn::NodePath(iMinor);
    if (!strPath)
        return nullptr;
    library.strNode = *strPath;
    return library.strNode.c_str();
}
