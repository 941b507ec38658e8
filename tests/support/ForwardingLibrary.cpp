#include "ForwardingLibrary.h"

// Keeps a reference only: the inner library must outlive this object.
ForwardingLibrary::ForwardingLibrary(GpibLibrary &gpib) : m_gpib(gpib) {}

int ForwardingLibrary::ibfind(const char *strName)
{
    // The hook comes before the forwarded call, so it has run even when that call fails.
    Calling();
    return m_gpib.ibfind(strName);
}

int ForwardingLibrary::ibconfig(int ud, int iOption, int iValue)
{
    Calling();
    return m_gpib.ibconfig(ud, iOption, iValue);
}

int ForwardingLibrary::ibdev(int iBoardIndex, int iPad, int iSad, int iTimeout, int iSendEoi, int iEos)
{
    Calling();
    return m_gpib.ibdev(iBoardIndex, iPad, iSad, iTimeout, iSendEoi, iEos);
}

int ForwardingLibrary::ibln(int ud, int iPad, int iSad, short *pListener)
{
    Calling();
    return m_gpib.ibln(ud, iPad, iSad, pListener);
}

int ForwardingLibrary::ibonl(int ud, int iOnline)
{
    Calling();
    return m_gpib.ibonl(ud, iOnline);
}

int ForwardingLibrary::ibwrt(int ud, const void *pData, long lCount)
{
    Calling();
    return m_gpib.ibwrt(ud, pData, lCount);
}

int ForwardingLibrary::ibrd(int ud, void *pBuffer, long lCount)
{
    Calling();
    return m_gpib.ibrd(ud, pBuffer, lCount);
}

int ForwardingLibrary::ibrsp(int ud, char *pPollByte)
{
    Calling();
    return m_gpib.ibrsp(ud, pPollByte);
}

int ForwardingLibrary::ibwait(int ud, int iMask)
{
    Calling();
    return m_gpib.ibwait(ud, iMask);
}

// No hook from here on: reading the outcome of a call must not look like another call.
uint16_t ForwardingLibrary::ibsta() const
{
    return m_gpib.ibsta();
}

int ForwardingLibrary::iberr() const
{
    return m_gpib.iberr();
}

long ForwardingLibrary::ibcntl() const
{
    return m_gpib.ibcntl();
}

bool ForwardingLibrary::ReadsIbConfig() const
{
    return m_gpib.ReadsIbConfig();
}

std::string ForwardingLibrary::DeviceNode(int iMinor) const
{
    return m_gpib.DeviceNode(iMinor);
}

std::optional<std::string> ForwardingLibrary::ClaimDirectory() const
{
    return m_gpib.ClaimDirectory();
}

// Lets a subclass reach the wrapped library directly, without running Calling.
GpibLibrary &ForwardingLibrary::Inner() const
{
    return m_gpib;
}

std::optional<std::string> ForwardingLibrary::BuiltInConfigurationFile() const
{
    return m_gpib.BuiltInConfigurationFile();
}
