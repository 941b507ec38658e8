// A stand-in for the system's GPIB library: the same C calls, a log of what they
// were given, and knobs that make a call fail. Plain buffers only, so the library
// can be unloaded again.
#include <cstdarg>
#include <cstdio>
#include <cstring>

#define FAKEGPIB_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

char aLog[4096];
std::size_t iLogLength = 0;
char strFailing[32];
int iSuccessStatus = 0;
int iStatus = 0;
int iError = 0;
int iCount = 0;
// The error code and the count a failing call leaves: ENEB, and 6.
constexpr int kFailureError = 7;
constexpr int kFailureCount = 6;

constexpr int iErr = 0x8000;

void Log(const char *strFormat, ...)
{
    va_list args;
    va_start(args, strFormat);
    const int iWritten = std::vsnprintf(aLog + iLogLength, sizeof aLog - iLogLength, strFormat, args);
    va_end(args);
    if (iWritten > 0)
        iLogLength += static_cast<std::size_t>(iWritten);
    if (iLogLength >= sizeof aLog)
        iLogLength = sizeof aLog - 1;
}

} // namespace

#ifdef FAKEGPIB_GLOBAL_STATUS
extern "C" {
__attribute__((visibility("default"))) int ibsta = 0;
__attribute__((visibility("default"))) int iberr = 0;
__attribute__((visibility("default"))) long ibcntl = 0;
}
#endif

#ifdef FAKEGPIB_THREAD_STATUS
FAKEGPIB_EXPORT int ThreadIbsta(void)
{
    return iStatus;
}

FAKEGPIB_EXPORT int ThreadIberr(void)
{
    return iError;
}

FAKEGPIB_EXPORT int ThreadIbcnt(void)
{
    return iCount;
}
#endif

namespace {

// Sets the status of the call; true when the call is to go on as a success.
bool Outcome(const char *strCall)
{
    const bool bFail = std::strcmp(strCall, strFailing) == 0;
    iStatus = bFail ? iErr : iSuccessStatus;
    if (bFail) {
        iError = kFailureError;
        iCount = kFailureCount;
    }
#ifdef FAKEGPIB_GLOBAL_STATUS
#ifdef FAKEGPIB_THREAD_STATUS
    // Like the library with a thread status, an early failure leaves the globals as they were.
    if (bFail)
        return false;
#endif
    ibsta = iStatus;
    iberr = iError;
    ibcntl = iCount;
#endif
    return !bFail;
}

} // namespace

FAKEGPIB_EXPORT const char *FakeGpibCalls(void)
{
    return aLog;
}

FAKEGPIB_EXPORT void FakeGpibReset(void)
{
    iLogLength = 0;
    aLog[0] = '\0';
    strFailing[0] = '\0';
    iSuccessStatus = 0;
    iStatus = 0;
    iError = 0;
    iCount = 0;
#ifdef FAKEGPIB_GLOBAL_STATUS
    ibsta = 0;
    iberr = 0;
    ibcntl = 0;
#endif
}

FAKEGPIB_EXPORT void FakeGpibFail(const char *strCall)
{
    std::snprintf(strFailing, sizeof strFailing, "%s", strCall);
}

FAKEGPIB_EXPORT void FakeGpibSetStatus(int iSuccess)
{
    iSuccessStatus = iSuccess;
}

FAKEGPIB_EXPORT int ibfind(const char *strName)
{
    Log("ibfind(%s);", strName);
    return Outcome("ibfind") ? 3 : -1;
}

FAKEGPIB_EXPORT int ibconfig(int ud, int iOption, int iValue)
{
    Log("ibconfig(%d,%d,%d);", ud, iOption, iValue);
    Outcome("ibconfig");
    return iStatus;
}

FAKEGPIB_EXPORT int ibdev(int iBoardIndex, int iPad, int iSad, int iTimeout, int iSendEoi, int iEos)
{
    Log("ibdev(%d,%d,%d,%d,%d,%d);", iBoardIndex, iPad, iSad, iTimeout, iSendEoi, iEos);
    return Outcome("ibdev") ? 16 + iPad : -1;
}

FAKEGPIB_EXPORT int ibln(int ud, int iPad, int iSad, short *pListener)
{
    Log("ibln(%d,%d,%d);", ud, iPad, iSad);
    if (Outcome("ibln"))
        *pListener = 1;
    return iStatus;
}

FAKEGPIB_EXPORT int ibonl(int ud, int iOnline)
{
    Log("ibonl(%d,%d);", ud, iOnline);
    Outcome("ibonl");
    return iStatus;
}

FAKEGPIB_EXPORT int ibwrt(int ud, const void *pData, long lCount)
{
    Log("ibwrt(%d,%.*s,%ld);", ud, static_cast<int>(lCount), static_cast<const char *>(pData), lCount);
    Outcome("ibwrt");
    return iStatus;
}

FAKEGPIB_EXPORT int ibrd(int ud, void *pBuffer, long lCount)
{
    Log("ibrd(%d,%ld);", ud, lCount);
    if (Outcome("ibrd")) {
        static const char strReply[] = "42\n";
        const long lStored = lCount < 3 ? lCount : 3;
        std::memcpy(pBuffer, strReply, static_cast<std::size_t>(lStored));
    }
    return iStatus;
}

FAKEGPIB_EXPORT int ibrsp(int ud, char *pPollByte)
{
    Log("ibrsp(%d);", ud);
    if (Outcome("ibrsp"))
        *pPollByte = static_cast<char>(0xC1);
    return iStatus;
}

#ifndef FAKEGPIB_WITHOUT_IBWAIT
FAKEGPIB_EXPORT int ibwait(int ud, int iMask)
{
    Log("ibwait(%d,%d);", ud, iMask);
    Outcome("ibwait");
    return iStatus;
}
#endif
