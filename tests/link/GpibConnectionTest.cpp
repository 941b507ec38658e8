#include "GpibLibrary.h"
#include "GpibLink.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Velk::GpibOpenOutcome;

// A library whose answers the test sets, logging each call as text.
class ScriptedGpib final : public GpibLibrary
{
public:
    int iFindResult = 16;
    bool bFindFails = false;
    bool bDevFails = false;
    int iListenerFromTry = 0; // 0: no listener ever
    bool bLastListenFails = false;
    std::vector<std::string> aLog;

    int ibfind(const char *strName) override
    {
        Log("ibfind(" + std::string(strName) + ")");
        return Result(bFindFails, iFindResult);
    }
    int ibconfig(int ud, int iOption, int iValue) override
    {
        Log(Call("ibconfig", {ud, iOption, iValue}));
        return Result(false, 0);
    }
    int ibdev(int iBoardIndex, int iPad, int iSad, int iTimeout, int iSendEoi, int iEos) override
    {
        Log(Call("ibdev", {iBoardIndex, iPad, iSad, iTimeout, iSendEoi, iEos}));
        return Result(bDevFails, 17);
    }
    int ibln(int ud, int iPad, int iSad, short *pListener) override
    {
        ++iListenTries;
        Log(Call("ibln", {ud, iPad, iSad}));
        *pListener = (iListenerFromTry > 0 && iListenTries >= iListenerFromTry) ? 1 : 0;
        return Result(bLastListenFails && *pListener, 0);
    }
    int ibonl(int ud, int iOnline) override
    {
        Log(Call("ibonl", {ud, iOnline}));
        return Result(false, 0);
    }
    int ibwrt(int, const void *, long) override { return Unexpected("ibwrt"); }
    int ibrd(int, void *, long) override { return Unexpected("ibrd"); }
    int ibrsp(int, char *) override { return Unexpected("ibrsp"); }
    int ibwait(int, int) override { return Unexpected("ibwait"); }
    uint16_t ibsta() const override { return iSta; }

private:
    static std::string Call(const char *strName, std::initializer_list<int> aArgs)
    {
        std::string strCall = std::string(strName) + "(";
        for (int iArg : aArgs)
            strCall += std::to_string(iArg) + ",";
        strCall.back() = ')';
        return strCall;
    }
    void Log(std::string strCall) { aLog.push_back(std::move(strCall)); }
    int Result(bool bFails, int iValue)
    {
        iSta = bFails ? Gpib::ERR : Gpib::CMPL;
        return bFails ? -1 : iValue;
    }
    int Unexpected(const char *strName)
    {
        ADD_FAILURE() << strName << " is not part of opening or closing";
        return Result(true, 0);
    }

    uint16_t iSta = 0;
    int iListenTries = 0;
};

struct Link
{
    ScriptedGpib gpib;
    std::vector<int> aSleeps;
    Velk::GpibLink link{gpib, [this](int iMs) { aSleeps.push_back(iMs); }};

    GpibOpenOutcome Open(int16_t iBoardNo, int16_t iAddress) { return link.GpibOpen(iBoardNo, iAddress); }
    void Close() { link.GpibClose(); }
    int16_t Board() const { return link.Board(); }
    int16_t Device() const { return link.Device(); }
};

std::vector<std::string> Tries(int iCount, const std::string &strTry)
{
    return std::vector<std::string>(static_cast<size_t>(iCount), strTry);
}

TEST(GpibOpen, ConnectsWithTheFixedDeviceSettings)
{
    Link link;
    link.gpib.iListenerFromTry = 1;
    EXPECT_EQ(link.Open(3, 7), GpibOpenOutcome::Connected);
    EXPECT_EQ(link.gpib.aLog, (std::vector<std::string>{"ibfind(GPIB3)", "ibconfig(16,7,0)", "ibdev(3,7,0,11,1,5130)",
                                                        "ibln(17,7,0)"}));
    EXPECT_EQ(link.Board(), 16);
    EXPECT_EQ(link.Device(), 17);
    EXPECT_TRUE(link.aSleeps.empty());
}

TEST(GpibOpen, NoBoardStopsAfterTheSearch)
{
    Link link;
    link.gpib.bFindFails = true;
    EXPECT_EQ(link.Open(0, 7), GpibOpenOutcome::BoardNotFound);
    EXPECT_EQ(link.gpib.aLog, (std::vector<std::string>{"ibfind(GPIB0)"}));
    EXPECT_EQ(link.Board(), 0);
    EXPECT_EQ(link.Device(), 0);
}

TEST(GpibOpen, RefusedAddressKeepsTheBoardOpen)
{
    Link link;
    link.gpib.bDevFails = true;
    EXPECT_EQ(link.Open(0, -1), GpibOpenOutcome::ConnectionError);
    EXPECT_EQ(link.gpib.aLog.back(), "ibdev(0,-1,0,11,1,5130)");
    EXPECT_EQ(link.Board(), 16);
    EXPECT_EQ(link.Device(), 0);
}

TEST(GpibOpen, AbsentDeviceCostsTenTriesAndTenSleepsThenGoesOffline)
{
    Link link;
    EXPECT_EQ(link.Open(0, 7), GpibOpenOutcome::DeviceNotFound);
    std::vector<std::string> aExpected = {"ibfind(GPIB0)", "ibconfig(16,7,0)", "ibdev(0,7,0,11,1,5130)"};
    for (const std::string &strTry : Tries(10, "ibln(17,7,0)"))
        aExpected.push_back(strTry);
    aExpected.emplace_back("ibonl(17,0)");
    EXPECT_EQ(link.gpib.aLog, aExpected);
    EXPECT_EQ(link.aSleeps, std::vector<int>(10, 20));
    EXPECT_EQ(link.Board(), 16);
    EXPECT_EQ(link.Device(), 0);
}

TEST(GpibOpen, DeviceAnsweringAtTheThirdTryCostsTwoSleeps)
{
    Link link;
    link.gpib.iListenerFromTry = 3;
    EXPECT_EQ(link.Open(0, 7), GpibOpenOutcome::Connected);
    EXPECT_EQ(link.aSleeps, (std::vector<int>{20, 20}));
    EXPECT_EQ(link.gpib.aLog.back(), "ibln(17,7,0)");
    EXPECT_EQ(link.Device(), 17);
}

TEST(GpibOpen, ListenerFlagWithErrOnTheLastTryIsNoDevice)
{
    Link link;
    link.gpib.iListenerFromTry = 1;
    link.gpib.bLastListenFails = true;
    EXPECT_EQ(link.Open(0, 7), GpibOpenOutcome::DeviceNotFound);
    EXPECT_EQ(link.gpib.aLog.back(), "ibonl(17,0)");
    EXPECT_EQ(link.Device(), 0);
}

TEST(GpibOpen, ClosesDeviceThenBoardBeforeOpeningAgain)
{
    Link link;
    link.gpib.iListenerFromTry = 1;
    link.Open(0, 7);
    link.gpib.aLog.clear();
    link.gpib.bFindFails = true;
    EXPECT_EQ(link.Open(1, 7), GpibOpenOutcome::BoardNotFound);
    EXPECT_EQ(link.gpib.aLog, (std::vector<std::string>{"ibonl(17,0)", "ibonl(16,0)", "ibfind(GPIB1)"}));
    EXPECT_EQ(link.Device(), 0);
    EXPECT_EQ(link.Board(), 0);
}

TEST(GpibClose, BoardDescriptorZeroCountsAsNoBoard)
{
    Link link;
    link.gpib.iFindResult = 0;
    link.gpib.iListenerFromTry = 1;
    EXPECT_EQ(link.Open(0, 7), GpibOpenOutcome::Connected);
    link.gpib.aLog.clear();
    link.Close();
    EXPECT_EQ(link.gpib.aLog, (std::vector<std::string>{"ibonl(17,0)"}));
}

TEST(GpibClose, CallsNothingWhenNothingIsOpenAndOnlyOnceOtherwise)
{
    Link link;
    link.Close();
    EXPECT_TRUE(link.gpib.aLog.empty());

    link.gpib.iListenerFromTry = 1;
    link.Open(0, 7);
    link.gpib.aLog.clear();
    link.Close();
    link.Close();
    EXPECT_EQ(link.gpib.aLog, (std::vector<std::string>{"ibonl(17,0)", "ibonl(16,0)"}));
}

} // namespace
