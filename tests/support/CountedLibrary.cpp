#include "CountedLibrary.h"

CountedLibrary::CountedLibrary(GpibLibrary &gpib) : m_gpib(gpib) {}

int64_t CountedLibrary::Calls() const
{
    return m_iCalls;
}

int CountedLibrary::ibfind(const char *strName)
{
    ++m_iCalls;
    return m_gpib.ibfind(strName);
}

int CountedLibrary::ibconfig(int ud, int iOption, int iValue)
{
    ++m_iCalls;
    return m_gpib.ibconfig(ud, iOption, iValue);
}

int CountedLibrary::ibdev(int iBoardIndex, int iPad, int iSad, int iTimeout, int iSendEoi, int iEos)
{
    ++m_iCalls;
    return m_gpib.ibdev(iBoardIndex, iPad, iSad, iTimeout, iSendEoi, iEos);
}

int CountedLibrary::ibln(int ud, int iPad, int iSad, short *pListener)
{
    ++m_iCalls;
    return m_gpib.ibln(ud, iPad, iSad, pListener);
}

int CountedLibrary::ibonl(int ud, int iOnline)
{
    ++m_iCalls;
    return m_gpib.ibonl(ud, iOnline);
}

int CountedLibrary::ibwrt(int ud, const void *pData, long lCount)
{
    ++m_iCalls;
    return m_gpib.ibwrt(ud, pData, lCount);
}

int CountedLibrary::ibrd(int ud, void *pBuffer, long lCount)
{
    ++m_iCalls;
    return m_gpib.ibrd(ud, pBuffer, lCount);
}

int CountedLibrary::ibrsp(int ud, char *pPollByte)
{
    ++m_iCalls;
    return m_gpib.ibrsp(ud, pPollByte);
}

int CountedLibrary::ibwait(int ud, int iMask)
{
    ++m_iCalls;
    return m_gpib.ibwait(ud, iMask);
}

uint16_t CountedLibrary::ibsta() const
{
    return m_gpib.ibsta();
}

int CountedLibrary::iberr() const
{
    return m_gpib.iberr();
}

long CountedLibrary::ibcntl() const
{
    return m_gpib.ibcntl();
}

bool CountedLibrary::ReadsIbConfig() const
{
    return m_gpib.ReadsIbConfig();
}

std::string CountedLibrary::DeviceNode(int iMinor) const
{
    return m_gpib.DeviceNode(iMinor);
}
