#include "GpibSystemLibrary.h"

#include <dlfcn.h>

namespace {

template <typename Fn>
bool Symbol(void *pLibrary, const char *strName, Fn &pFunction)
{
    pFunction = reinterpret_cast<Fn>(dlsym(pLibrary, strName));
    return pFunction != nullptr;
}

constexpr int iMinPad = 0;
constexpr int iMaxPad = 30;

} // namespace

GpibSystemLibrary::GpibSystemLibrary(const char *strLibrary)
{
    pLibrary = dlopen(strLibrary, RTLD_NOW | RTLD_LOCAL);
    if (pLibrary != nullptr && !Resolve()) {
        dlclose(pLibrary);
        pLibrary = nullptr;
    }
    if (pLibrary == nullptr)
        iStatus = Gpib::ERR;
}

GpibSystemLibrary::~GpibSystemLibrary()
{
    if (pLibrary != nullptr)
        dlclose(pLibrary);
}

bool GpibSystemLibrary::Resolve()
{
    const bool bCalls = Symbol(pLibrary, "ibfind", pIbfind) && Symbol(pLibrary, "ibconfig", pIbconfig)
                        && Symbol(pLibrary, "ibdev", pIbdev) && Symbol(pLibrary, "ibln", pIbln)
                        && Symbol(pLibrary, "ibonl", pIbonl) && Symbol(pLibrary, "ibwrt", pIbwrt)
                        && Symbol(pLibrary, "ibrd", pIbrd) && Symbol(pLibrary, "ibrsp", pIbrsp)
                        && Symbol(pLibrary, "ibwait", pIbwait);
    // The global is left stale when a call fails early, so it is read only where the
    // thread's own status is not exported.
    if (!Symbol(pLibrary, "ThreadIbsta", pThreadIbsta))
        pGlobalIbsta = static_cast<const volatile int *>(dlsym(pLibrary, "ibsta"));
    return bCalls && (pThreadIbsta != nullptr || pGlobalIbsta != nullptr);
}

bool GpibSystemLibrary::Loaded() const
{
    return pLibrary != nullptr;
}

int GpibSystemLibrary::Finish(int iResult)
{
    const int iSta = pThreadIbsta != nullptr ? pThreadIbsta() : *pGlobalIbsta;
    iStatus = static_cast<uint16_t>(iSta & 0xFFFF);
    return iResult;
}

int GpibSystemLibrary::Fail()
{
    iStatus = Gpib::ERR;
    return -1;
}

template <typename Fn, typename... Args>
int GpibSystemLibrary::Forward(Fn pFunction, Args... args)
{
    return Loaded() ? Finish(pFunction(args...)) : Fail();
}

int GpibSystemLibrary::ibfind(const char *strName)
{
    return Forward(pIbfind, strName);
}

int GpibSystemLibrary::ibconfig(int ud, int iOption, int iValue)
{
    return Forward(pIbconfig, ud, iOption, iValue);
}

int GpibSystemLibrary::ibdev(int iBoardIndex, int iPad, int iSad, int iTimeout, int iSendEoi, int iEos)
{
    // The library takes -1 as an address and crashes on 31, so it never sees either.
    if (iPad < iMinPad || iPad > iMaxPad)
        return Fail();
    return Forward(pIbdev, iBoardIndex, iPad, iSad, iTimeout, iSendEoi, iEos);
}

int GpibSystemLibrary::ibln(int ud, int iPad, int iSad, short *pListener)
{
    return Forward(pIbln, ud, iPad, iSad, pListener);
}

int GpibSystemLibrary::ibonl(int ud, int iOnline)
{
    return Forward(pIbonl, ud, iOnline);
}

int GpibSystemLibrary::ibwrt(int ud, const void *pData, long lCount)
{
    return Forward(pIbwrt, ud, pData, lCount);
}

int GpibSystemLibrary::ibrd(int ud, void *pBuffer, long lCount)
{
    return Forward(pIbrd, ud, pBuffer, lCount);
}

int GpibSystemLibrary::ibrsp(int ud, char *pPollByte)
{
    return Forward(pIbrsp, ud, pPollByte);
}

int GpibSystemLibrary::ibwait(int ud, int iMask)
{
    return Forward(pIbwait, ud, iMask);
}

uint16_t GpibSystemLibrary::ibsta() const
{
    return iStatus;
}
