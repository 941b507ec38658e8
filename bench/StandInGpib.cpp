// The system's GPIB library as velkcontrol loads it, standing in for board 0 with the simulated
// stage controller at address 7, so that the program's start-up is timed on the path that a
// working instrument takes. Every call is served at once by the simulated bus.
#include "SimBus.h"
#include "SimController.h"
#include "WallClock.h"

#define STANDIN_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

struct StandIn
{
    StandIn()
    {
        bus.SetCallLog(false);
        bus.AddBoard(0);
        bus.Attach(0, 7, controller);
    }

    WallClock clock;
    SimBus bus{clock};
    SimController controller{clock};
};

SimBus &Bus()
{
    static StandIn standIn;
    return standIn.bus;
}

} // namespace

STANDIN_EXPORT int ibfind(const char *strName)
{
    return Bus().ibfind(strName);
}

STANDIN_EXPORT int ibconfig(int ud, int iOption, int iValue)
{
    return Bus().ibconfig(ud, iOption, iValue);
}

STANDIN_EXPORT int ibdev(int iBoardIndex, int iPad, int iSad, int iTimeout, int iSendEoi, int iEos)
{
    return Bus().ibdev(iBoardIndex, iPad, iSad, iTimeout, iSendEoi, iEos);
}

STANDIN_EXPORT int ibln(int ud, int iPad, int iSad, short *pListener)
{
    return Bus().ibln(ud, iPad, iSad, pListener);
}

STANDIN_EXPORT int ibonl(int ud, int iOnline)
{
    return Bus().ibonl(ud, iOnline);
}

STANDIN_EXPORT int ibwrt(int ud, const void *pData, long lCount)
{
    return Bus().ibwrt(ud, pData, lCount);
}

STANDIN_EXPORT int ibrd(int ud, void *pBuffer, long lCount)
{
    return Bus().ibrd(ud, pBuffer, lCount);
}

STANDIN_EXPORT int ibrsp(int ud, char *pPollByte)
{
    return Bus().ibrsp(ud, pPollByte);
}

STANDIN_EXPORT int ibwait(int ud, int iMask)
{
    return Bus().ibwait(ud, iMask);
}

STANDIN_EXPORT int ThreadIbsta()
{
    return Bus().ibsta();
}

STANDIN_EXPORT int ThreadIberr()
{
    return Bus().iberr();
}
