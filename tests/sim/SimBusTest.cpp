/*
 * Exercises the simulated GPIB bus through its library-style calls, with a scripted device at one
 * address and a test clock that stands still unless a call spends time. The tests cover the life
 * of descriptors, what a call refuses, how transfers end, what time-outs cost, service requests
 * and the call log. Apart from the returned status they look at the bytes the device received and
 * at the clock, so a call that fails with the right code but has a side effect is noticed as well.
 */
#include "SimBus.h"
#include "ScriptedDevice.h"
#include "TestClock.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

namespace {
constexpr int kPad = 7;
// Reads end at a line feed, compared over all eight bits.
constexpr int kEosLf = Gpib::BIN | Gpib::REOS | 0x0A;

class SimBusTest : public ::testing::Test
{
protected:
    // The board has to exist before a device is attached to it. No descriptor is opened here, so a
    // test's first one is 16.
    void SetUp() override
    {
        bus.AddBoard(0);
        bus.Attach(0, kPad, device);
    }

    // The defaults are a read that ends at LF, a one-second time-out and END sent with the last
    // byte of a write.
    int OpenDevice(int iEos = kEosLf, int iTimeout = Gpib::T1s, int iSendEoi = 1)
    {
        return bus.ibdev(0, kPad, 0, iTimeout, iSendEoi, iEos);
    }

    // Declared before the bus, which is constructed with it.
    TestClock clock;
    SimBus bus{clock};
    ScriptedDevice device;
};
} // namespace

// Descriptors of boards and devices come from the same pool, and a new one takes the lowest free
// number. After 17 and 16 are closed, the next two opens give 16 and then 17, while 18 and 19 stay
// as they are. Closing a descriptor twice is an error.
TEST_F(SimBusTest, DescriptorsStartAt16AndReuseTheLowestFreed)
{
    EXPECT_EQ(bus.ibfind("GPIB0"), 16);
    EXPECT_EQ(bus.ibsta(), Gpib::CMPL);
    EXPECT_EQ(OpenDevice(), 17);
    EXPECT_EQ(OpenDevice(), 18);
    EXPECT_EQ(bus.ibfind("GPIB0"), 19);

    EXPECT_EQ(bus.ibonl(17, 0), Gpib::CMPL);
    EXPECT_EQ(bus.ibonl(16, 0), Gpib::CMPL);
    EXPECT_EQ(bus.OpenDescriptors(), (std::vector<int>{18, 19}));
    EXPECT_EQ(OpenDevice(), 16);
    EXPECT_EQ(bus.ibfind("GPIB0"), 17);
    EXPECT_EQ(bus.ibonl(17, 0), Gpib::CMPL);
    EXPECT_EQ(bus.ibonl(17, 0), Gpib::ERR);
}

// Such a call must neither reach the device nor cost time, not even a read, which would otherwise
// wait out its time-out.
TEST_F(SimBusTest, EveryCallOnAnUnknownOrFreedDescriptorEndsWithErr)
{
    const int ud = OpenDevice();
    bus.ibonl(ud, 0);
    char aBuffer[4] = {};
    char iPoll = 0;
    short iFlag = 0;
    const std::function<int(int)> aCalls[] = {
        [&](int u) { return bus.ibconfig(u, Gpib::IbcAUTOPOLL, 0); },
        [&](int u) { return bus.ibln(u, kPad, 0, &iFlag); },
        [&](int u) { return bus.ibonl(u, 0); },
        [&](int u) { return bus.ibwrt(u, "A1\r\n", 4); },
        [&](int u) { return bus.ibrd(u, aBuffer, 4); },
        [&](int u) { return bus.ibrsp(u, &iPoll); },
        [&](int u) { return bus.ibwait(u, 0); },
    };
    // A freed descriptor, one never given out, a number below 16 for which there is no board, and
    // the value a failed open returns.
    for (const int u : {ud, 99, 3, -1}) {
        for (const auto &fnCall : aCalls) {
            EXPECT_EQ(fnCall(u), Gpib::ERR) << "descriptor " << u;
            EXPECT_EQ(bus.ibsta(), Gpib::ERR);
        }
    }
    EXPECT_TRUE(device.aReceived.empty());
    EXPECT_EQ(clock.NowMicroseconds(), 0);
}

TEST_F(SimBusTest, FindsOnlyExactBoardNames)
{
    // With board 12 present, "GPIB012" is refused for its leading zero and not for want of a
    // board.
    bus.AddBoard(12);
    struct Case
    {
        const char *strName;
        int iResult;
    };
    const Case aCases[] = {
        {"GPIB0", 16},  {"GPIB12", 16}, {"GPIB1", -1},  {"GPIB00", -1}, {"GPIB012", -1},
        {"GPIB 0", -1}, {" GPIB0", -1}, {"GPIB0 ", -1}, {"gpib0", -1},  {"GPIB", -1},
        {"GPIB+0", -1}, {"GPIB-1", -1}, {"GPIB0x", -1}, {"", -1},       {nullptr, -1},
    };
    for (const Case &c : aCases) {
        const int ud = bus.ibfind(c.strName);
        EXPECT_EQ(ud, c.iResult) << (c.strName ? c.strName : "(null)");
        EXPECT_EQ(bus.ibsta(), c.iResult < 0 ? Gpib::ERR : Gpib::CMPL);
        // Closed at once so that the next name found gets 16 again, as the table expects.
        if (ud >= 0)
            bus.ibonl(ud, 0);
    }
}

TEST_F(SimBusTest, DeviceOpeningRefusesWhatTheLibraryRefuses)
{
    struct Case
    {
        int iBoard, iPad, iSad, iTimeout, iEos;
        bool bAccepted;
    };
    // The rows mark the edges: primary address 0 to 30, secondary address 0 or 0x60 to 0x7E,
    // time-out code 0 to 17, and end-of-string bits up to 0x1CFF. The board must exist, but the
    // address need not have a device: 0, 3 and 30 are accepted with none attached.
    const Case aCases[] = {
        {0, kPad, 0, 11, kEosLf, true},  {0, 0, 0, 11, kEosLf, true},      {0, 30, 0, 11, kEosLf, true},
        {0, 3, 0, 11, kEosLf, true},     {0, kPad, 0x60, 0, 0, true},      {0, kPad, 0x7E, 17, 0x1CFF, true},
        {1, kPad, 0, 11, kEosLf, false}, {-1, kPad, 0, 11, kEosLf, false}, {0, 31, 0, 11, kEosLf, false},
        {0, -1, 0, 11, kEosLf, false},   {0, kPad, 1, 11, kEosLf, false},  {0, kPad, 0x7F, 11, kEosLf, false},
        {0, kPad, 0, -1, kEosLf, false}, {0, kPad, 0, 18, kEosLf, false},  {0, kPad, 0, 11, 0x2000, false},
    };
    for (const Case &c : aCases) {
        const int ud = bus.ibdev(c.iBoard, c.iPad, c.iSad, c.iTimeout, 1, c.iEos);
        const std::string strCase = "board " + std::to_string(c.iBoard) + " pad " + std::to_string(c.iPad) + " sad "
                                    + std::to_string(c.iSad) + " tmo " + std::to_string(c.iTimeout);
        // Together with the next check this rules out a result from 0 to 15, which would be
        // neither a descriptor nor a failure.
        EXPECT_EQ(ud >= 16, c.bAccepted) << strCase;
        EXPECT_EQ(ud < 0, !c.bAccepted) << strCase;
        EXPECT_EQ(bus.ibsta(), c.bAccepted ? Gpib::CMPL : Gpib::ERR) << strCase;
        if (ud >= 0)
            bus.ibonl(ud, 0);
    }
}

TEST_F(SimBusTest, ListenerCheckSeesOnlyAListeningDeviceAtThePad)
{
    const int ud = OpenDevice();
    const int iBoard = bus.ibfind("GPIB0");
    // Neither 0 nor 1, so an answer that was never stored would show.
    short iFlag = 5;
    EXPECT_EQ(bus.ibln(ud, kPad, 0, &iFlag), Gpib::CMPL);
    EXPECT_EQ(iFlag, 1);
    // The check may be made through a board descriptor as well as a device descriptor.
    EXPECT_EQ(bus.ibln(iBoard, kPad, 0, &iFlag), Gpib::CMPL);
    EXPECT_EQ(iFlag, 1);
    EXPECT_EQ(bus.ibln(ud, 5, 0, &iFlag), Gpib::CMPL);
    EXPECT_EQ(iFlag, 0);
    // Nobody listening is an answer, not an error: the call completes and the flag becomes 0.
    device.bListening = false;
    iFlag = 5;
    EXPECT_EQ(bus.ibln(ud, kPad, 0, &iFlag), Gpib::CMPL);
    EXPECT_EQ(iFlag, 0);

    // Address 31, secondary address 5 and a missing flag pointer are refused.
    EXPECT_EQ(bus.ibln(ud, 31, 0, &iFlag), Gpib::ERR);
    EXPECT_EQ(bus.ibln(ud, kPad, 5, &iFlag), Gpib::ERR);
    EXPECT_EQ(bus.ibln(ud, kPad, 0, nullptr), Gpib::ERR);
}

TEST_F(SimBusTest, WriteReachesOnlyAListenerAndCarriesEndAsConfigured)
{
    const int udEoi = OpenDevice();
    const int udNoEoi = OpenDevice(kEosLf, Gpib::T1s, 0);
    // Opening succeeds with no device at address 3; the write is what fails.
    const int udNobody = bus.ibdev(0, 3, 0, Gpib::T1s, 1, kEosLf);

    // END in the status says that the last byte went out with END.
    EXPECT_EQ(bus.ibwrt(udEoi, "A1\r\n", 4), Gpib::CMPL | Gpib::END);
    EXPECT_EQ(bus.ibwrt(udNoEoi, "E\r\n", 3), Gpib::CMPL);
    EXPECT_EQ(bus.ibwrt(udNobody, "X", 1), Gpib::ERR);
    device.bListening = false;
    EXPECT_EQ(bus.ibwrt(udEoi, "Y", 1), Gpib::ERR);

    using Piece = std::pair<std::string, bool>;
    EXPECT_EQ(device.aReceived, (std::vector<Piece>{{"A1\r\n", true}, {"E\r\n", false}}));
    // The log of writes keeps the failed ones too, while the device above saw just the first two.
    EXPECT_EQ(bus.Writes(), (std::vector<std::string>{"A1\r\n", "E\r\n", "X", "Y"}));
    EXPECT_EQ(clock.NowMicroseconds(), 0);
}

// With XEOS the data reaches the device in pieces, cut after each line feed, and a piece ending in
// one carries END even though END on the last byte is switched off. The status follows the last
// byte: "C" leaves END out and "D\n" sets it.
TEST_F(SimBusTest, WriteWithXeosSendsEndWithEveryEndOfStringByte)
{
    const int ud = OpenDevice(Gpib::XEOS | 0x0A, Gpib::T1s, 0);
    EXPECT_EQ(bus.ibwrt(ud, "A\nB\nC", 5), Gpib::CMPL);
    EXPECT_EQ(bus.ibwrt(ud, "D\n", 2), Gpib::CMPL | Gpib::END);
    using Piece = std::pair<std::string, bool>;
    EXPECT_EQ(device.aReceived, (std::vector<Piece>{{"A\n", true}, {"B\n", true}, {"C", false}, {"D\n", true}}));
}

TEST_F(SimBusTest, ReadEndsAtEosEndOrCountAndLeavesTheRestOfTheBuffer)
{
    struct Case
    {
        const char *strCase;
        int iEos;
        std::string strReply;
        bool bEndOnLast;
        long lCount;
        std::string strRead;
        uint16_t iSta;
    };
    // A read stops at whichever comes first: the end-of-string byte, END or the count. Under a
    // 7-bit compare 0x8A matches 0x0A, as 0x8A & 0x7F is 0x0A. Without REOS a line feed is
    // ordinary data. In the last row a binary byte equal to LF ends the read after one byte,
    // leaving four unread.
    const Case aCases[] = {
        {"LF ends", kEosLf, "+1\r\nXY", false, 8, "+1\r\n", Gpib::CMPL | Gpib::END},
        {"END ends", kEosLf, "AB", true, 8, "AB", Gpib::CMPL | Gpib::END},
        {"count ends", kEosLf, "ABCDEFGH", false, 5, "ABCDE", Gpib::CMPL},
        {"8-bit compare", kEosLf, std::string("\x8A\x0A", 2), false, 8, std::string("\x8A\x0A", 2),
         Gpib::CMPL | Gpib::END},
        {"7-bit compare", Gpib::REOS | 0x0A, std::string("\x8A\x0A", 2), false, 8, "\x8A", Gpib::CMPL | Gpib::END},
        {"no REOS", 0x0A, "A\nB", true, 8, "A\nB", Gpib::CMPL | Gpib::END},
        {"status byte LF", kEosLf, std::string("\x0A\x01\x00\r\n", 5), false, 5, "\x0A", Gpib::CMPL | Gpib::END},
    };
    for (const Case &c : aCases) {
        // An earlier case may leave bytes behind, such as the "XY" after the line feed, and they
        // would be read first.
        device.aReply.clear();
        device.Queue(c.strReply, c.bEndOnLast);
        const int ud = OpenDevice(c.iEos);
        // One byte longer than the largest count, so a write just past the count is caught by the
        // '#' filling.
        char aBuffer[9];
        std::memset(aBuffer, '#', sizeof aBuffer);
        EXPECT_EQ(bus.ibrd(ud, aBuffer, c.lCount), c.iSta) << c.strCase;
        EXPECT_EQ(std::string(aBuffer, c.strRead.size()), c.strRead) << c.strCase;
        EXPECT_EQ(std::string(aBuffer + c.strRead.size(), sizeof aBuffer - c.strRead.size()),
                  std::string(sizeof aBuffer - c.strRead.size(), '#'))
            << c.strCase;
        // The log holds the bytes that were read, not the count asked for.
        EXPECT_EQ(bus.Calls().back().strData, c.strRead) << c.strCase;
        bus.ibonl(ud, 0);
    }
    EXPECT_EQ(clock.NowMicroseconds(), 0);
}

TEST_F(SimBusTest, ReadWithNothingToSendCostsExactlyTheDevicesTimeout)
{
    struct Case
    {
        int iTimeout;
        int64_t iMicroseconds;
    };
    // Code 0 switches the time-out off. With nothing left that could end the read, the bus reports
    // a time-out at once and spends no time.
    const Case aCases[] = {{Gpib::T1s, 1000000}, {6, 3000}, {1, 10}, {17, 1000000000}, {0, 0}};
    for (const Case &c : aCases) {
        const int ud = OpenDevice(kEosLf, c.iTimeout);
        // Bytes that came before the device fell silent are kept in the buffer, and the full
        // time-out is still charged after them.
        device.Queue("12", false);
        char aBuffer[6] = {'#', '#', '#', '#', '#', '#'};
        const int64_t iStart = clock.NowMicroseconds();
        EXPECT_EQ(bus.ibrd(ud, aBuffer, 6), Gpib::ERR | Gpib::TIMO);
        EXPECT_EQ(clock.NowMicroseconds() - iStart, c.iMicroseconds) << "code " << c.iTimeout;
        EXPECT_EQ(std::string(aBuffer, 6), "12####");
        bus.ibonl(ud, 0);
    }

    // An address with no device behaves like a silent one and does not fail at once.
    const int udNobody = bus.ibdev(0, 3, 0, Gpib::T1s, 1, kEosLf);
    char aBuffer[2];
    const int64_t iStart = clock.NowMicroseconds();
    EXPECT_EQ(bus.ibrd(udNobody, aBuffer, 2), Gpib::ERR | Gpib::TIMO);
    EXPECT_EQ(clock.NowMicroseconds() - iStart, 1000000);
}

TEST_F(SimBusTest, SerialPollReturnsTheByteOrTimesOut)
{
    const int ud = OpenDevice();
    char iPoll = 0;
    device.iPollByte = 0xC1;
    EXPECT_EQ(bus.ibrsp(ud, &iPoll), Gpib::CMPL);
    // The cast is needed because plain char may be signed, which would make 0xC1 negative.
    EXPECT_EQ(static_cast<uint8_t>(iPoll), 0xC1);
    EXPECT_EQ(clock.NowMicroseconds(), 0);

    // No byte at all stands for a device that does not answer the poll.
    device.iPollByte.reset();
    iPoll = 0x33;
    EXPECT_EQ(bus.ibrsp(ud, &iPoll), Gpib::ERR | Gpib::TIMO);
    // On a time-out the caller's byte is left alone, so its value must not be used without
    // checking the status.
    EXPECT_EQ(iPoll, 0x33);
    EXPECT_EQ(clock.NowMicroseconds(), 1000000);
}

TEST_F(SimBusTest, WaitOnTheBoardShowsAServiceRequestOfItsDevicesOnly)
{
    ScriptedDevice other;
    bus.AddBoard(1);
    bus.Attach(1, 4, other);
    const int iBoard = bus.ibfind("GPIB0");
    const int ud = OpenDevice();

    EXPECT_EQ(bus.ibwait(iBoard, 0), Gpib::CMPL);
    // A board can be waited on by its own number as well as through a descriptor.
    EXPECT_EQ(bus.ibwait(0, 0), Gpib::CMPL);
    other.bRequesting = true;
    // The request on board 1 must not show on board 0.
    EXPECT_EQ(bus.ibwait(0, 0), Gpib::CMPL);
    EXPECT_EQ(bus.ibwait(1, 0), Gpib::CMPL | Gpib::SRQI);
    device.bRequesting = true;
    EXPECT_EQ(bus.ibwait(iBoard, 0), Gpib::CMPL | Gpib::SRQI);
    EXPECT_EQ(bus.ibwait(0, 0), Gpib::CMPL | Gpib::SRQI);
    EXPECT_EQ(bus.ibsta(), Gpib::CMPL | Gpib::SRQI);
    EXPECT_EQ(SrqTest(bus, 0), 1);
    // The same request does not appear in a wait on the device's descriptor.
    EXPECT_EQ(bus.ibwait(ud, 0), Gpib::CMPL);
    // A wait for SRQI without TIMO is refused instead of blocking.
    EXPECT_EQ(bus.ibwait(0, Gpib::SRQI), Gpib::ERR);
    EXPECT_EQ(bus.ibwait(2, 0), Gpib::ERR);
    EXPECT_EQ(clock.NowMicroseconds(), 0);
}

TEST_F(SimBusTest, RemovedBoardAnswersEveryCallWithErr)
{
    const int iBoard = bus.ibfind("GPIB0");
    const int ud = OpenDevice();
    // The device keeps a request and a reply ready, so a call that still got through to it would
    // return more than ERR.
    device.bRequesting = true;
    device.Queue("1\n", false);
    bus.RemoveBoard(0);

    char aBuffer[4];
    char iPoll = 0;
    short iFlag = 0;
    EXPECT_EQ(bus.ibwait(0, 0), Gpib::ERR);
    EXPECT_EQ(bus.ibwait(iBoard, 0), Gpib::ERR);
    // The helper gives 0, no request, for a board that is gone, so its result alone does not
    // reveal the loss.
    EXPECT_EQ(SrqTest(bus, 0), 0);
    EXPECT_EQ(bus.ibwrt(ud, "E\r\n", 3), Gpib::ERR);
    EXPECT_EQ(bus.ibrd(ud, aBuffer, 4), Gpib::ERR);
    EXPECT_EQ(bus.ibrsp(ud, &iPoll), Gpib::ERR);
    EXPECT_EQ(bus.ibln(ud, kPad, 0, &iFlag), Gpib::ERR);
    EXPECT_EQ(bus.ibfind("GPIB0"), -1);
    EXPECT_EQ(OpenDevice(), -1);
    EXPECT_TRUE(device.aReceived.empty());

    // Closing still frees the descriptors, so nothing leaks once the board is back.
    EXPECT_EQ(bus.ibonl(ud, 0), Gpib::ERR);
    EXPECT_EQ(bus.ibonl(iBoard, 0), Gpib::ERR);
    EXPECT_TRUE(bus.OpenDescriptors().empty());
    bus.AddBoard(0);
    EXPECT_EQ(bus.ibfind("GPIB0"), 16);
    // The device is not attached again here: the attachment outlives the removal, and the request
    // raised before it shows once more.
    EXPECT_EQ(bus.ibwait(0, 0), Gpib::CMPL | Gpib::SRQI);
}

TEST_F(SimBusTest, EveryCallFirstSpendsTheCallLatency)
{
    bus.SetCallLatency(250);
    const int iBoard = bus.ibfind("GPIB0");
    const int ud = OpenDevice();
    bus.ibwrt(ud, "A1\r\n", 4);
    bus.ibwait(iBoard, 0);
    // A call on an unknown descriptor costs the latency too, which makes this the fifth call.
    bus.ibwait(99, 0);
    EXPECT_EQ(clock.NowMicroseconds(), 5 * 250);

    char aBuffer[2];
    bus.ibrd(ud, aBuffer, 2);
    // The sixth latency comes on top of the one-second time-out of a read with nothing queued.
    EXPECT_EQ(clock.NowMicroseconds(), 6 * 250 + 1000000);
}

TEST_F(SimBusTest, CallLogTurnedOffKeepsNothingAndTheBusStillWorks)
{
    bus.ibfind("GPIB0");
    bus.SetCallLog(false);
    // Switching the log off also drops the entry that ibfind had already made.
    EXPECT_TRUE(bus.Calls().empty());
    const int ud = OpenDevice();
    EXPECT_EQ(bus.ibwrt(ud, "A1\r\n", 4) & Gpib::ERR, 0);
    EXPECT_TRUE(bus.Calls().empty());
    bus.SetCallLog(true);
    bus.ibwait(0, 0);
    EXPECT_EQ(bus.Calls().size(), 1u);
}

TEST_F(SimBusTest, ConfigRecordsAutomaticPollingOfTheBoard)
{
    const int iBoard = bus.ibfind("GPIB0");
    const int ud = OpenDevice();
    EXPECT_TRUE(bus.AutoPoll(0));
    EXPECT_EQ(bus.ibconfig(iBoard, Gpib::IbcAUTOPOLL, 0), Gpib::CMPL);
    EXPECT_FALSE(bus.AutoPoll(0));
    // This option may be set through the board's own number, unlike the time-out of a board.
    EXPECT_EQ(bus.ibconfig(0, Gpib::IbcAUTOPOLL, 1), Gpib::CMPL);
    EXPECT_TRUE(bus.AutoPoll(0));
    // Automatic polling belongs to the board, so a device descriptor is refused, and the setting
    // stays on after both refused calls.
    EXPECT_EQ(bus.ibconfig(ud, Gpib::IbcAUTOPOLL, 0), Gpib::ERR);
    EXPECT_EQ(bus.ibconfig(iBoard, 1, 0), Gpib::ERR);
    EXPECT_TRUE(bus.AutoPoll(0));
}

// A blocking wait sleeps on the bus clock: its time-out, or at once for a request already there.
TEST_F(SimBusTest, ABoardWaitEndsAtAServiceRequestOrTheBoardsTimeOut)
{
    const int iBoard = bus.ibfind("GPIB0");
    const int ud = OpenDevice();
    EXPECT_EQ(bus.ibwait(iBoard, Gpib::SRQI | Gpib::TIMO), Gpib::CMPL | Gpib::TIMO);
    EXPECT_EQ(clock.NowMicroseconds(), 10000000) << "the board's own time-out, T10s";
    EXPECT_EQ(bus.ibconfig(iBoard, Gpib::IbcTMO, Gpib::T100ms), Gpib::CMPL);
    EXPECT_EQ(bus.ibwait(iBoard, Gpib::SRQI | Gpib::TIMO), Gpib::CMPL | Gpib::TIMO);
    EXPECT_EQ(clock.NowMicroseconds(), 10100000);

    device.bRequesting = true;
    // The request is already there, so the clock stays put. The 100 ms up to 10200000 come from
    // the next wait, which ignores the request because SRQI is not in its mask.
    EXPECT_EQ(bus.ibwait(iBoard, Gpib::SRQI | Gpib::TIMO), Gpib::CMPL | Gpib::SRQI);
    EXPECT_EQ(bus.ibwait(iBoard, Gpib::TIMO), Gpib::CMPL | Gpib::TIMO) << "TIMO alone waits out the time-out";
    EXPECT_EQ(clock.NowMicroseconds(), 10200000);

    // With no time-out only a request that a device has due could end it.
    device.bRequesting = false;
    EXPECT_EQ(bus.ibconfig(iBoard, Gpib::IbcTMO, 0), Gpib::CMPL);
    // Nothing is due, so the wait returns at once with TIMO instead of hanging the test.
    EXPECT_EQ(bus.ibwait(iBoard, Gpib::SRQI | Gpib::TIMO), Gpib::CMPL | Gpib::TIMO);
    EXPECT_EQ(clock.NowMicroseconds(), 10200000);

    EXPECT_EQ(bus.ibwait(ud, Gpib::SRQI | Gpib::TIMO), Gpib::ERR);
    EXPECT_EQ(bus.iberr(), Gpib::EARG);
    EXPECT_EQ(bus.ibwait(iBoard, Gpib::SRQI), Gpib::ERR) << "a wait without a time-out is not served";
    EXPECT_EQ(bus.ibconfig(iBoard, Gpib::IbcTMO, 18), Gpib::ERR);
    EXPECT_EQ(bus.ibconfig(0, Gpib::IbcTMO, Gpib::T1s), Gpib::ERR) << "a board's own number keeps its time-out";
    EXPECT_EQ(clock.NowMicroseconds(), 10200000);
}

TEST_F(SimBusTest, CallLogRecordsArgumentsDataAndStatus)
{
    const int iBoard = bus.ibfind("GPIB0");
    const int ud = OpenDevice();
    device.iPollByte = 0x40;
    // The byte after the line feed stays unread and so must not appear in the logged data.
    device.Queue(std::string("+1\r\n\x01", 5), false);
    char aBuffer[8];
    char iPoll = 0;
    bus.ibwrt(ud, "A1\r\n", 4);
    bus.ibrd(ud, aBuffer, 8);
    bus.ibrsp(ud, &iPoll);
    bus.ibwait(iBoard, 0);

    const std::vector<BusCall> &aCalls = bus.Calls();
    // Two opens, a write, a read, a poll and a wait; the indexes below follow that order.
    ASSERT_EQ(aCalls.size(), 6u);
    EXPECT_EQ(aCalls[1].aArgs, (std::vector<long>{0, kPad, 0, Gpib::T1s, 1, kEosLf}));
    EXPECT_EQ(aCalls[2].aArgs, (std::vector<long>{ud, 4}));
    EXPECT_EQ(aCalls[3].strData, "+1\r\n");
    EXPECT_EQ(aCalls[4].strData, "\x40");

    std::vector<std::string> aTexts;
    aTexts.reserve(aCalls.size());
    for (const BusCall &call : aCalls)
        aTexts.push_back(call.ToString());
    // 5130 is kEosLf in decimal, and 0x2100 is END with CMPL. The text of a write shows its data
    // in place of its count, and a read shows its data after the status.
    EXPECT_EQ(aTexts, (std::vector<std::string>{
                          "ibfind(\"GPIB0\") -> 0x0100",
                          "ibdev(0, 7, 0, 11, 1, 5130) -> 0x0100",
                          "ibwrt(17, \"A1\\r\\n\") -> 0x2100",
                          "ibrd(17, 8) -> 0x2100 \"+1\\r\\n\"",
                          "ibrsp(17) -> 0x0100 0x40",
                          "ibwait(16, 0) -> 0x0100",
                      }));

    // The list of writes is emptied together with the calls.
    bus.ClearCalls();
    EXPECT_TRUE(bus.Calls().empty());
    EXPECT_TRUE(bus.Writes().empty());
}
