/*
 * Keeps a lock file open for as long as a controller is claimed: Take opens or creates the file,
 * tries to lock it without waiting, writes the process's name into it and hands the descriptor
 * over in the returned object. The lock lives with that open descriptor, so closing it in the
 * destructor or in a move assignment gives the claim up, while the file stays for the next holder.
 * When Take fails, the object has no descriptor and carries the reason as text.
 */
#include "ControllerClaim.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace Velk {

namespace {

// Opened without O_CREAT first: in a sticky directory such as /run/lock the kernel refuses to
// create-open a file another user made, which every user must be able to lock.
int OpenClaimFile(const std::string &strPath)
{
    // Two programs may both find the file missing. O_EXCL lets one of them create it; the other
    // gets EEXIST and goes round again to open the file just made.
    for (;;) {
        const int iFile = ::open(strPath.c_str(), O_RDWR | O_CLOEXEC);
        if (iFile >= 0 || errno != ENOENT)
            return iFile;
        const int iMade = ::open(strPath.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (iMade >= 0) {
            // Whatever the umask: the next holder may be another user, who must write its name.
            ::fchmod(iMade, 0666);
            return iMade;
        }
        if (errno != EEXIST)
            return -1;
    }
}

std::string HolderNamed(int iFile)
{
    char aText[256] = {};
    const ssize_t iRead = ::pread(iFile, aText, sizeof aText - 1, 0);
    std::string strHolder(aText, iRead > 0 ? static_cast<size_t>(iRead) : 0);
    while (!strHolder.empty() && (strHolder.back() == '\n' || strHolder.back() == '\0'))
        strHolder.pop_back();
    // The holder locks before it writes its name, so a file read between the two can be empty.
    return strHolder.empty() ? std::string("another program") : strHolder;
}

} // namespace

ControllerClaim::~ControllerClaim()
{
    if (m_iFile >= 0)
        ::close(m_iFile);
}

ControllerClaim::ControllerClaim(ControllerClaim &&other) noexcept
    : m_iFile(std::exchange(other.m_iFile, -1)), m_strRefusal(std::move(other.m_strRefusal))
{
}

ControllerClaim &ControllerClaim::operator=(ControllerClaim &&other) noexcept
{
    if (this != &other) {
        // The claim held so far ends here, so assigning an empty claim is a way to release one.
        if (m_iFile >= 0)
            ::close(m_iFile);
        m_iFile = std::exchange(other.m_iFile, -1);
        m_strRefusal = std::move(other.m_strRefusal);
    }
    return *this;
}

ControllerClaim ControllerClaim::Take(const std::string &strDirectory, int iBoardNo, int iAddress)
{
    ControllerClaim claim;
    const std::string strPath =
        strDirectory + "/velkcontrol-gpib" + std::to_string(iBoardNo) + "-" + std::to_string(iAddress) + ".lock";
    const int iFile = OpenClaimFile(strPath);
    if (iFile < 0) {
        claim.m_strRefusal = "its claim file " + strPath + " cannot be opened: " + std::strerror(errno);
        return claim;
    }
    // The lock goes with the open, not the process: a second Take for the same controller within
    // one program is refused too.
    if (::flock(iFile, LOCK_EX | LOCK_NB) != 0) {
        // The text is made before the close, because HolderNamed reads through this descriptor and
        // close may change errno.
        claim.m_strRefusal = errno == EWOULDBLOCK
                                 ? HolderNamed(iFile) + " drives it"
                                 : "its claim file " + strPath + " cannot be locked: " + std::strerror(errno);
        ::close(iFile);
        return claim;
    }
    const std::string strHolder =
        std::string(program_invocation_short_name) + " (process " + std::to_string(::getpid()) + ")\n";
    // Emptied first, or a shorter name would leave the tail of a longer one behind. A failure here
    // does not cost the claim, since the text only serves refusals.
    if (::ftruncate(iFile, 0) == 0) {
        const ssize_t iWritten = ::pwrite(iFile, strHolder.data(), strHolder.size(), 0);
        static_cast<void>(iWritten);
    }
    claim.m_iFile = iFile;
    return claim;
}

bool ControllerClaim::Held() const
{
    return m_iFile >= 0;
}

const std::string &ControllerClaim::Refusal() const
{
    return m_strRefusal;
}

} // namespace Velk
