#include "GpibSystemLibrary.h"

#include <dlfcn.h>

namespace {

template <typename Fn>
bool Symbol(void *m_pLibrary, const char *strName, Fn &pFunction)
{
    pFunction = reinterpret_cast<Fn>(dlsym(m_pLibrary, strName));
    return pFunction != nullptr;
}

constexpr int iMinPad = 0;
constexpr int iMaxPad = 30;

} // namespace

GpibSystemLibrary::GpibSystemLibrary(const char *strLibrary)
{
    m_pLibrary = dlopen(strLibrary, RTLD_NOW | RTLD_LOCAL);
    if (m_pLibrary != nullptr && !Resolve()) {
        dlclose(m_pLibrary);
        m_pLibrary = nullptr;
    }
    if (m_pLibrary == nullptr)
        m_iStatus = Gpib::ERR;
}

GpibSystemLibrary::~GpibSystemLibrary()
{
    if (m_pLibrary != nullptr)
        dlclose(m_pLibrary);
}

bool GpibSystemLibrary::Resolve()
{
    const bool bCalls = Symbol(m_pLibrary, "ibfind", m_pIbfind) && Symbol(m_pLibrary, "ibconfig", m_pIbconfig)
                        && Symbol(m_pLibrary, "ibdev", m_pIbdev) && Symbol(m_pLibrary, "ibln", m_pIbln)
                        && Symbol(m_pLibrary, "ibonl", m_pIbonl) && Symbol(m_pLibrary, "ibwrt", m_pIbwrt)
                        && Symbol(m_pLibrary, "ibrd", m_pIbrd) && Symbol(m_pLibrary, "ibrsp", m_pIbrsp)
                        && Symbol(m_pLibrary, "ibwait", m_pIbwait);
    // The global is left stale when a call fails early, so it is read only where the
    // thread's own status is not exported.
    if (!Symbol(m_pLibrary, "ThreadIbsta", m_pThreadIbsta))
        m_pGlobalIbsta = static_cast<const volatile int *>(dlsym(m_pLibrary, "ibsta"));
    return bCalls && (m_pThreadIbsta != nullptr || m_pGlobalIbsta != nullptr);
}

bool GpibSystemLibrary::Loaded() const
{
    return m_pLibrary != nullptr;
}

int GpibSystemLibrary::Finish(int iResult)
{
    const int iSta = m_pThreadIbsta != nullptr ? m_pThreadIbsta() : *m_pGlobalIbsta;
    m_iStatus = static_cast<uint16_t>(iSta & 0xFFFF);
    return iResult;
}

int GpibSystemLibrary::Fail()
{
    m_iStatus = Gpib::ERR;
    return -1;
}

template <typename Fn, typename... Args>
int GpibSystemLibrary::Forward(Fn pFunction, Args... args)
{
    return Loaded() ? Finish(pFunction(args...)) : Fail();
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
    if (iPad < iMinPad || iPad > iMaxPad)
        return Fail();
    return Forward(m_pIbdev, iBoardIndex, iPad, iSad, iTimeout, iSendEoi, iEos);
}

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

int GpibSystemLibrary::ibrsp(int ud, char *pPollByte)
{
    return Forward(m_pIbrsp, ud, pPollByte);
}

int GpibSystemLibrary::ibwait(int ud, int iMask)
{
    return Forward(m_pIbwait, ud, iMask);
}

uint16_t GpibSystemLibrary::ibsta() const
{
    return m_iStatus;
}
