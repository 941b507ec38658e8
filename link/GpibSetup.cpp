#include "GpibSetup.h"

#include "GpibConfiguration.h"
#include "PlainText.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

namespace Velk {

namespace {

// A library file is a few hundred KiB; nothing sensible is larger.
constexpr std::streamsize kMaxLibraryBytes = 64 << 20;

// "ENOENT, No such file or directory".
std::string ErrorWords(int iErrno)
{
    const char *strName = strerrorname_np(iErrno);
    const char *strWords = strerrordesc_np(iErrno);
    if (strName == nullptr || strWords == nullptr)
        return "error number " + std::to_string(iErrno);
    return std::string(strName) + ", " + strWords;
}

const char *KindOf(mode_t iMode)
{
    if (S_ISDIR(iMode))
        return "a directory";
    if (S_ISFIFO(iMode))
        return "a FIFO";
    if (S_ISCHR(iMode))
        return "a character device";
    if (S_ISBLK(iMode))
        return "a block device";
    if (S_ISSOCK(iMode))
        return "a socket";
    return "no regular file";
}

std::string UserName()
{
    const passwd *pUser = getpwuid(geteuid());
    return pUser != nullptr ? pUser->pw_name : std::to_string(geteuid());
}

std::string GroupName(gid_t iGroup)
{
    const group *pGroup = getgrgid(iGroup);
    return pGroup != nullptr ? pGroup->gr_name : std::to_string(iGroup);
}

// "crw------- root root", as ls -l shows the node.
std::string ModeText(const struct stat &info)
{
    std::string strMode = S_ISCHR(info.st_mode) ? "c" : "-";
    const char *strLetters = "rwxrwxrwx";
    for (int i = 0; i < 9; ++i)
        strMode += (info.st_mode & (0400 >> i)) ? strLetters[i] : '-';
    const passwd *pOwner = getpwuid(info.st_uid);
    return strMode + " " + (pOwner != nullptr ? pOwner->pw_name : std::to_string(info.st_uid)) + " "
           + GroupName(info.st_gid);
}

bool InGroupDatabase(gid_t iGroup, const std::string &strUser)
{
    const group *pGroup = getgrgid(iGroup);
    if (pGroup == nullptr)
        return false;
    for (char **ppMember = pGroup->gr_mem; *ppMember != nullptr; ++ppMember)
        if (strUser == *ppMember)
            return true;
    return false;
}

// The fix for a node this user may not open, by its group: root's (no udev rule gave it another),
// one this user belongs to but not in this login, or another.
std::string AccessFix(const struct stat &info, const std::string &strNode)
{
    const std::string strUser = UserName();
    const bool bGroupMayUse = (info.st_mode & (S_IRGRP | S_IWGRP)) == (S_IRGRP | S_IWGRP);
    if (info.st_gid == 0 || !bGroupMayUse)
        return "linux-gpib's udev rule gives the nodes to group gpib with mode 0660: sudo groupadd gpib (before udev "
               "loads the rule), copy its 98-gpib-generic.rules to /etc/udev/rules.d, then sudo udevadm control "
               "--reload and sudo udevadm trigger; add this user to the group (sudo usermod -a -G gpib "
               + strUser + ") and log in again";
    const std::string strGroup = GroupName(info.st_gid);
    if (InGroupDatabase(info.st_gid, strUser))
        return strUser + " is in group " + strGroup + ", but this login is not yet: log in again";
    return "join group " + strGroup + ", to which " + strNode + " belongs (sudo usermod -a -G " + strGroup + " "
           + strUser + "), and log in again";
}

std::string LoadFix(int16_t iMinor)
{
    return "load the kernel module of your board's driver (sudo modprobe with the name linux-gpib's documentation "
           "gives for the board), which brings gpib_common with it, then run sudo gpib_config --minor "
           + std::to_string(iMinor);
}

} // namespace

ConfigurationCheck CheckConfiguration(const std::optional<std::string> &strBuiltIn, int16_t iBoardNo)
{
    const std::string strMinor = std::to_string(iBoardNo);
    const std::string strName = BoardName(iBoardNo);
    const std::string strSection =
        "with an interface section that starts with minor = " + strMinor + " and is named " + Quoted(strName);
    ConfigurationCheck check;
    const char *strConfig = std::getenv("IB_CONFIG");
    std::string strPath;
    if (strConfig != nullptr && *strConfig == '\0') {
        check.strWhere = "IB_CONFIG is set but empty";
        check.fault = SetUpFault{"IB_CONFIG is set but empty, and linux-gpib takes it as it stands: it opens a file "
                                 "of no name, which cannot be, instead of its built-in one",
                                 "unset IB_CONFIG (unset IB_CONFIG), or set it to the path of your gpib.conf"};
        return check;
    }
    if (strConfig != nullptr) {
        strPath = strConfig;
        check.strWhere = "IB_CONFIG names " + strPath;
    } else if (strBuiltIn) {
        strPath = *strBuiltIn;
        check.strWhere = strPath + ", the library's built-in path (IB_CONFIG is not set)";
    } else {
        check.strWhere = "IB_CONFIG is not set";
        check.fault = SetUpFault{"IB_CONFIG is not set, and the library's file names no built-in path",
                                 "point IB_CONFIG at your gpib.conf"};
        return check;
    }
    const std::string strOrElse =
        strConfig != nullptr ? ", or point IB_CONFIG at yours" : ", or point IB_CONFIG at one";

    struct stat info = {};
    if (stat(strPath.c_str(), &info) != 0) {
        const int iErrno = errno;
        check.fault = iErrno == ENOENT
                          ? SetUpFault{check.strWhere + ", which does not exist",
                                       "create " + strPath + " " + strSection + strOrElse}
                          : SetUpFault{check.strWhere + ", which this user cannot reach (" + ErrorWords(iErrno) + ")",
                                       "let every user reach it: sudo chmod a+x on the directories above it"};
        return check;
    }
    if (!S_ISREG(info.st_mode)) {
        // linux-gpib's scanner ends the program on a directory and waits for a writer on a FIFO.
        check.fault = SetUpFault{check.strWhere + ", which is " + KindOf(info.st_mode) + ", not a configuration file",
                                 strConfig != nullptr ? std::string("point it at a gpib.conf or unset it")
                                                      : "put a gpib.conf in its place" + strOrElse,
                                 true};
        return check;
    }
    std::ifstream file(strPath);
    if (!file) {
        check.fault = SetUpFault{check.strWhere + ", which this user may not read (" + ErrorWords(errno) + ")",
                                 "let every user read it: sudo chmod a+r " + strPath};
        return check;
    }
    const std::string strText((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());

    const ConfigurationReading reading = ReadConfiguration(strText, strName);
    if (const std::optional<ConfigurationFault> &fault = reading.fault) {
        check.fault = SetUpFault{check.strWhere + ", which linux-gpib does not take: line "
                                     + std::to_string(fault->iLine) + ": " + fault->strWhat,
                                 fault->strFix + ", on line " + std::to_string(fault->iLine) + " of " + strPath,
                                 fault->bEndsProgram};
        return check;
    }
    const ConfigurationSection *pSection = reading.Find(strName);
    if (pSection == nullptr) {
        std::string strNames;
        for (const ConfigurationSection &section : reading.aSections)
            if (section.bInterface)
                strNames.append(strNames.empty() ? "" : ", ").append(Quoted(section.strName));
        check.fault = SetUpFault{
            check.strWhere + ": no interface is named " + Quoted(strName)
                + (strNames.empty() ? " (it has no interface section)" : " (its interfaces: " + strNames + ")"),
            "name the interface section of board " + strMinor + " " + Quoted(strName) + ", with minor = " + strMinor};
        return check;
    }
    if (!pSection->bInterface) {
        check.fault = SetUpFault{check.strWhere + ": the first section named " + Quoted(strName) + ", on line "
                                     + std::to_string(pSection->iLine) + ", is a device section, not an interface",
                                 "name the interface section of board " + strMinor + " " + Quoted(strName)
                                     + ", and give the device section another name"};
        return check;
    }
    if (*pSection->iMinor != iBoardNo) {
        check.fault = SetUpFault{check.strWhere + ": its interface " + Quoted(strName)
                                     + " has minor = " + std::to_string(*pSection->iMinor),
                                 "set minor = " + strMinor + " in that section (the programs open the device on board "
                                     + "index " + strMinor + "), then run sudo gpib_config --minor " + strMinor};
        return check;
    }
    check.iMinor = pSection->iMinor;
    return check;
}

std::optional<SetUpFault> NodeFault(const std::string &strNode, int16_t iMinor, long lLibraryErrno)
{
    if (strNode.empty())
        return std::nullopt;
    struct stat info = {};
    if (stat(strNode.c_str(), &info) != 0) {
        const int iErrno = errno;
        if (iErrno == ENOENT)
            return SetUpFault{"there is no " + strNode + " (" + ErrorWords(iErrno)
                                  + "): the device nodes come with linux-gpib's kernel module gpib_common, which is "
                                    "not loaded",
                              LoadFix(iMinor)};
        return SetUpFault{strNode + " cannot be looked at (" + ErrorWords(iErrno) + ")", LoadFix(iMinor)};
    }
    if (!S_ISCHR(info.st_mode))
        return SetUpFault{strNode + " is " + (S_ISREG(info.st_mode) ? "a plain file" : KindOf(info.st_mode))
                              + ", not a device node",
                          "remove it (sudo rm " + strNode + "), then " + LoadFix(iMinor)};
    // The library's own open failed already; this one tells why, with this process's rights.
    const int iNode = open(strNode.c_str(), O_RDWR | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (iNode < 0) {
        const int iErrno = errno;
        if (iErrno == ENXIO || iErrno == ENODEV)
            return SetUpFault{"no driver answers " + strNode + " (" + ErrorWords(iErrno)
                                  + "): linux-gpib's kernel module gpib_common is not loaded",
                              LoadFix(iMinor)};
        if (iErrno == EACCES || iErrno == EPERM)
            return SetUpFault{"this user may not open " + strNode + " (" + ErrorWords(iErrno) + "; " + ModeText(info)
                                  + ")",
                              AccessFix(info, strNode)};
        return SetUpFault{strNode + " does not open (" + ErrorWords(iErrno) + ")", LoadFix(iMinor)};
    }
    close(iNode);
    if (lLibraryErrno == ENODEV)
        return SetUpFault{"no board is configured on " + strNode + " (" + ErrorWords(ENODEV) + ")",
                          "run sudo gpib_config --minor " + std::to_string(iMinor)
                              + " once the board's driver module is loaded"};
    return std::nullopt;
}

std::optional<std::string> BuiltInConfiguration(const std::string &strLibraryFile)
{
    std::ifstream file(strLibraryFile, std::ios::binary);
    if (!file)
        return std::nullopt;
    std::string strBytes;
    strBytes.resize(static_cast<size_t>(kMaxLibraryBytes));
    file.read(strBytes.data(), kMaxLibraryBytes);
    // Cuts the buffer to what was really read, as a file shorter than the limit ends the read
    // early.
    strBytes.resize(static_cast<size_t>(file.gcount()));

    // The path is a string constant: the NUL before it, the path, the NUL after it.
    static constexpr std::string_view kEnd("/gpib.conf\0", 11);
    for (size_t iEnd = strBytes.find(kEnd); iEnd != std::string::npos; iEnd = strBytes.find(kEnd, iEnd + 1)) {
        // Walks back over printable characters to where the string begins. For NUL,
        // "/etc/gpib.conf", NUL from offset 0, iEnd is 5 and iStart ends at 1, so 5 + 11 - 1 - 1 =
        // 14 characters are returned.
        size_t iStart = iEnd;
        while (iStart > 0 && std::isgraph(static_cast<unsigned char>(strBytes[iStart - 1])))
            --iStart;
        // Accepts only a string that is a path from its first character: "etc/gpib.conf" and
        // "file=/etc/gpib.conf" are passed over and the search goes on.
        if (strBytes[iStart] == '/' && (iStart == 0 || strBytes[iStart - 1] == '\0'))
            return strBytes.substr(iStart, iEnd + kEnd.size() - 1 - iStart);
    }
    return std::nullopt;
}

} // namespace Velk
