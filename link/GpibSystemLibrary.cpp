#include "GpibSystemLibrary.h"

#include "GpibSetup.h"

#include <dlfcn.h>
#include <link.h>

#include <string>
#include <string_view>

namespace {

// Leaves pFunction null when the library does not export the name, which is how optional entry
// points are recognised later.
template <typename Fn>
bool Symbol(void *pLibrary, const char *strName, Fn &pFunction)
{
    pFunction = reinterpret_cast<Fn>(dlsym(pLibrary, strName));
    return pFunction != nullptr;
}

constexpr int iMinPad = 0;

// The path of a loaded object, as the loader found it.
std::string LoadedPath(void *pLibrary)
{
    // The map belongs to the loader, so the name is copied out while the library is still open.
    link_map *pMap = nullptr;
    if (dlinfo(pLibrary, RTLD_DI_LINKMAP, &pMap) != 0 || pMap == nullptr || pMap->l_name == nullptr)
        return {};
    return pMap->l_name;
}

} // namespace

GpibSystemLibrary::GpibSystemLibrary(const char *strLibrary, const Velk::DiagnosticFunction &fnDiagnostic)
{
    m_pLibrary = dlopen(strLibrary, RTLD_NOW | RTLD_LOCAL);
    if (m_pLibrary == nullptr) {
        const char *strError = dlerror();
        const std::string_view strWhy = strError ? strError : "";
        m_strFailure = std::string("cannot load the GPIB library: ") + (strError ? strError : strLibrary);
        // glibc names a file it found and refused by its path, before the reason; one it never
        // found by the name it was given, followed by this.
        if (strWhy.starts_with(std::string(strLibrary) + ": cannot open shared object file")) {
            m_eOutcome = LoadOutcome::NotFound;
        } else {
            m_eOutcome = LoadOutcome::Unusable;
            const std::string_view strPath = strWhy.substr(0, strWhy.find(": "));
            if (strPath.find('/') != std::string_view::npos && strPath.size() < strWhy.size())
                m_strFile = strPath;
        }
    } else if (const char *strMissing = Resolve()) {
        m_eOutcome = LoadOutcome::LacksCall;
        m_strFile = LoadedPath(m_pLibrary);
        m_strFailure = std::string("the GPIB library ") + strLibrary + " is not usable: it has no " + strMissing;
        dlclose(m_pLibrary);
        m_pLibrary = nullptr;
    } else {
        m_strFile = LoadedPath(m_pLibrary);
        m_strBuiltInConfiguration = Velk::BuiltInConfiguration(m_strFile);
    }
    if (m_pLibrary == nullptr) {
        m_iStatus = Gpib::ERR;
        if (fnDiagnostic)
            fnDiagnostic(m_strFailure);
    }
}

GpibSystemLibrary::~GpibSystemLibrary()
{
    if (m_pLibrary != nullptr)
        dlclose(m_pLibrary);
}

const char *GpibSystemLibrary::Resolve()
{
    if (!Symbol(m_pLibrary, "ibfind", m_pIbfind))
        return "ibfind";
    if (!Symbol(m_pLibrary, "ibconfig", m_pIbconfig))
        return "ibconfig";
    if (!Symbol(m_pLibrary, "ibdev", m_pIbdev))
        return "ibdev";
    if (!Symbol(m_pLibrary, "ibln", m_pIbln))
        return "ibln";
    if (!Symbol(m_pLibrary, "ibonl", m_pIbonl))
        return "ibonl";
    if (!Symbol(m_pLibrary, "ibwrt", m_pIbwrt))
        return "ibwrt";
    if (!Symbol(m_pLibrary, "ibrd", m_pIbrd))
        return "ibrd";
    if (!Symbol(m_pLibrary, "ibrsp", m_pIbrsp))
        return "ibrsp";
    if (!Symbol(m_pLibrary, "ibwait", m_pIbwait))
        return "ibwait";
    Symbol(m_pLibrary, "VelkStandInClaimDirectory", m_pClaimDirectory);
    Symbol(m_pLibrary, "VelkStandInDeviceNode", m_pDeviceNode);
    // The globals are left stale when a call fails early, so they are read only where the
    // thread's own status and error are not exported.
    if (!Symbol(m_pLibrary, "ThreadIbsta", m_pThreadIbsta))
        m_pGlobalIbsta = static_cast<const volatile int *>(dlsym(m_pLibrary, "ibsta"));
    if (!Symbol(m_pLibrary, "ThreadIberr", m_pThreadIberr))
        m_pGlobalIberr = static_cast<const volatile int *>(dlsym(m_pLibrary, "iberr"));
    if (!Symbol(m_pLibrary, "ThreadIbcnt", m_pThreadIbcnt))
        m_pGlobalIbcntl = static_cast<const volatile long *>(dlsym(m_pLibrary, "ibcntl"));
    if (m_pThreadIbsta == nullptr && m_pGlobalIbsta == nullptr)
        return "status word (neither ThreadIbsta nor ibsta)";
    return nullptr;
}

bool GpibSystemLibrary::Loaded() const
{
    return m_pLibrary != nullptr;
}

GpibSystemLibrary::LoadOutcome GpibSystemLibrary::Outcome() const
{
    return m_eOutcome;
}

const std::string &GpibSystemLibrary::File() const
{
    return m_strFile;
}

const std::string &GpibSystemLibrary::Failure() const
{
    return m_strFailure;
}

// Has to run straight after the call and on the same thread, since the thread's own status
// describes that thread's last call. After a success only m_iStatus is new; m_iError and m_lCount
// still belong to the last failure.
int GpibSystemLibrary::Finish(int iResult)
{
    const int iSta = m_pThreadIbsta != nullptr ? m_pThreadIbsta() : *m_pGlobalIbsta;
    // Keeps the low 16 bits: 0x12100 becomes 0x2100.
    m_iStatus = static_cast<uint16_t>(iSta & 0xFFFF);
    // Read only after a failure: a move wait's SRQ test runs hundreds of thousands of times a second.
    if (m_iStatus & Gpib::ERR) {
        if (m_pThreadIberr != nullptr)
            m_iError = m_pThreadIberr();
        else
            m_iError = m_pGlobalIberr != nullptr ? *m_pGlobalIberr : Gpib::ENONE;
        if (m_pThreadIbcnt != nullptr)
            m_lCount = m_pThreadIbcnt();
        else
            m_lCount = m_pGlobalIbcntl != nullptr ? *m_pGlobalIbcntl : 0;
    }
    return iResult;
}

// Leaves the same traces as a call that failed in the library, so callers need no separate check
// for it.
int GpibSystemLibrary::Fail(int iErr)
{
    m_iStatus = Gpib::ERR;
    m_iError = iErr;
    m_lCount = 0;
    return -1;
}

// Tests Loaded() before touching pFunction, which may be null or out of date without a library.
// The result is the library's own return value, or -1 with ENOLIB.
template <typename Fn, typename... Args>
int GpibSystemLibrary::Forward(Fn pFunction, Args... args)
{
    return Loaded() ? Finish(pFunction(args...)) : Fail(Gpib::ENOLIB);
}

int GpibSystemLibrary::ibfind(const char *strName)
{
    return Forward(m_pIbfind, strName);
}

int GpibSystemLibrary::ibconfig(int ud, int iOption, int iValue)
{
    return Forward(m_pIbconfig, ud, iOption, iValue);
}

int GpibSystemLibrary::ibdev(int iBoardIndex, int iPad, int iSad, int iTimeout, int iSendEoi, int iEos)
{
    // The library takes -1 as an address and crashes on 31, so it never sees either.
    if (iPad < iMinPad || iPad > Gpib::kLastPrimaryAddress)
        return Fail(Gpib::EARG);
    return Forward(m_pIbdev, iBoardIndex, iPad, iSad, iTimeout, iSendEoi, iEos);
}

// Without a library *pListener is not written, so the result must be checked before it is used.
int GpibSystemLibrary::ibln(int ud, int iPad, int iSad, short *pListener)
{
    return Forward(m_pIbln, ud, iPad, iSad, pListener);
}

int GpibSystemLibrary::ibonl(int ud, int iOnline)
{
    return Forward(m_pIbonl, ud, iOnline);
}

int GpibSystemLibrary::ibwrt(int ud, const void *pData, long lCount)
{
    return Forward(m_pIbwrt, ud, pData, lCount);
}

int GpibSystemLibrary::ibrd(int ud, void *pBuffer, long lCount)
{
    return Forward(m_pIbrd, ud, pBuffer, lCount);
}

// As with ibln, the poll byte stays as the caller left it when no library is loaded.
int GpibSystemLibrary::ibrsp(int ud, char *pPollByte)
{
    return Forward(m_pIbrsp, ud, pPollByte);
}

int GpibSystemLibrary::ibwait(int ud, int iMask)
{
    return Forward(m_pIbwait, ud, iMask);
}

// Returns the copy taken by the last call through this object, not the library's present value.
uint16_t GpibSystemLibrary::ibsta() const
{
    return m_iStatus;
}

int GpibSystemLibrary::iberr() const
{
    return m_iError;
}

long GpibSystemLibrary::ibcntl() const
{
    return m_lCount;
}

bool GpibSystemLibrary::ReadsIbConfig() const
{
    return true;
}

// Three cases: no such export gives the system directory, an export that returns null means no
// directory at all, and otherwise its string is copied.
std::optional<std::string> GpibSystemLibrary::ClaimDirectory() const
{
    if (m_pClaimDirectory == nullptr)
        return std::string("/run/lock");
    const char *strDirectory = m_pClaimDirectory();
    if (strDirectory == nullptr)
        return std::nullopt;
    return std::string(strDirectory);
}

std::string GpibSystemLibrary::DeviceNode(int iMinor) const
{
    // A stand-in library for tests may keep its nodes elsewhere.
    if (const char *strNode = m_pDeviceNode != nullptr ? m_pDeviceNode(iMinor) : nullptr)
        return strNode;
    return "/dev/gpib" + std::to_string(iMinor);
}

std::optional<std::string> GpibSystemLibrary::BuiltInConfigurationFile() const
{
    return m_strBuiltInConfiguration;
}
