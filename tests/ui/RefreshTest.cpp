#include "ForwardingLibrary.h"
#include "PanelHarness.h"
#include "VelkControl.h"

#include <QLineEdit>
#include <QPushButton>

#include <gtest/gtest.h>

#include <array>
#include <deque>
#include <memory>

namespace {

// Stands in front of the controller and bends its answers to the queries.
class ReplyBender final : public SimDevice
{
public:
    explicit ReplyBender(SimController &controller) : m_controller(controller) {}

    bool bSwallowPositionQueries = false;
    std::optional<uint8_t> iStatusByte;

    bool Listening() override { return m_controller.Listening(); }
    // Each new message discards what is left of a made-up reply. A swallowed query never reaches
    // the controller, so the read that follows gets no answer and times out; a bent status query
    // is answered from here, and everything else passes through.
    void Receive(std::string_view strBytes, bool bEnd) override
    {
        m_aOwnReply.clear();
        if (bSwallowPositionQueries && strBytes.starts_with("?"))
            return;
        if (iStatusByte && strBytes.starts_with("%")) {
            m_aOwnReply = {*iStatusByte, 1, 0, '\r', '\n'};
            return;
        }
        m_controller.Receive(strBytes, bEnd);
    }
    // A made-up reply goes out before anything from the controller. The end flag is taken after
    // the pop, so it comes with the last byte.
    std::optional<uint8_t> Talk(bool &bEnd) override
    {
        if (m_aOwnReply.empty())
            return m_controller.Talk(bEnd);
        const uint8_t iByte = m_aOwnReply.front();
        m_aOwnReply.pop_front();
        bEnd = m_aOwnReply.empty();
        return iByte;
    }
    bool RequestingService() override { return m_controller.RequestingService(); }
    std::optional<uint8_t> SerialPoll() override { return m_controller.SerialPoll(); }

private:
    SimController &m_controller;
    std::deque<uint8_t> m_aOwnReply;
};

struct BentPanel
{
    // Declared before panel because building the panel fills it through fnDevice; it is also
    // destroyed after the panel, which uses the device by plain pointer.
    std::unique_ptr<ReplyBender> pBender;
    PanelHarness panel;

    explicit BentPanel(const std::function<void(ReplyBender &, SimController &)> &fnSetUp)
        : panel({.fnDevice = [this, fnSetUp](SimController &controller) {
              pBender = std::make_unique<ReplyBender>(controller);
              // Runs while the harness is being built, so the bends already apply to the panel's
              // first refresh.
              fnSetUp(*pBender, controller);
              return pBender.get();
          }})
    {
    }
};

TEST(Refresh, StatusStillShowsWhenThePositionReadFails)
{
    BentPanel bent([](ReplyBender &bender, SimController &controller) {
        controller.Receive("A1S500\r\n", true);
        bender.bSwallowPositionQueries = true;
    });
    PanelHarness &panel = bent.panel;
    EXPECT_EQ(panel.Text("txtStatus")->text(), "Stoppage");
    EXPECT_EQ(panel.Text("txtPosition")->text(), "");
    EXPECT_GE(panel.clock.NowMicroseconds(), 1'000'000) << "the position read waits out its time-out";

    bent.pBender->bSwallowPositionQueries = false;
    panel.Click(panel.Button("btnStop"));
    EXPECT_EQ(panel.Text("txtPosition")->text(), "500");
}

TEST(Refresh, StatusByteEqualToLineFeedEndsTheReadAndStillDecodes)
{
    BentPanel bent([](ReplyBender &bender, SimController &controller) {
        controller.Receive("A1S-1\r\n", true);
        controller.Receive("A1S77\r\n", true);
        // 0x0A is the line feed that ends a read, so the status read stops after one byte and four
        // remain. The next query makes Receive drop them.
        bender.iStatusByte = 0x0A;
    });
    PanelHarness &panel = bent.panel;
    EXPECT_EQ(panel.Text("txtStatus")->text(), "CCW limit detection.");
    EXPECT_EQ(panel.Text("txtPosition")->text(), "77") << "the status bytes left unread must not reach the position";
}

// The bus, but a status read once armed ends at once with END and no byte received.
class EmptyStatusRead final : public ForwardingLibrary
{
public:
    explicit EmptyStatusRead(SimBus &bus) : ForwardingLibrary(bus) {}

    // Off at first, so that real status replies are shown before the empty one.
    bool bArmed = false;

    int ibwrt(int ud, const void *pData, long lCount) override
    {
        const int iResult = ForwardingLibrary::ibwrt(ud, pData, lCount);
        // Remembers whether the latest write was a status query, so that ibrd leaves position
        // reads alone. The length is tested first because an empty write has no first byte.
        m_bStatusQuery = lCount > 0 && static_cast<const char *>(pData)[0] == '%';
        return iResult;
    }
    int ibrd(int ud, void *pBuffer, long lCount) override
    {
        if (!bArmed || !m_bStatusQuery)
            return ForwardingLibrary::ibrd(ud, pBuffer, lCount);
        // The controller's own reply is read and dropped, so the next exchange stays in step.
        std::array<char, 8> aDropped{};
        ForwardingLibrary::ibrd(ud, aDropped.data(), lCount);
        // Set after the forwarded read, because Calling clears it.
        m_bEmptyRead = true;
        return Gpib::CMPL | Gpib::END;
    }
    // Agrees with the value ibrd returned for the empty read, whichever of the two the caller
    // looks at.
    uint16_t ibsta() const override { return m_bEmptyRead ? Gpib::CMPL | Gpib::END : ForwardingLibrary::ibsta(); }

private:
    void Calling() override { m_bEmptyRead = false; }

    bool m_bStatusQuery = false;
    bool m_bEmptyRead = false;
};

TEST(Refresh, AStatusReadWithNoBytesShowsStoppageAfterAnotherStatus)
{
    // Declared before the panel so that it outlives it; the panel only gets a reference.
    std::unique_ptr<EmptyStatusRead> pLibrary;
    PanelHarness panel({.fnLibrary = [&pLibrary](SimBus &bus) -> GpibLibrary & {
        pLibrary = std::make_unique<EmptyStatusRead>(bus);
        return *pLibrary;
    }});
    panel.Press(0);
    // Long enough for a tick to show "In operation". The next 50 ms bring another tick with the
    // read armed, and a status byte kept from the earlier reply would show "In operation" again.
    panel.AdvanceMs(60);
    ASSERT_EQ(panel.Text("txtStatus")->text(), "In operation");
    pLibrary->bArmed = true;
    panel.AdvanceMs(50);
    EXPECT_EQ(panel.Text("txtStatus")->text(), "Stoppage") << "the status byte of the earlier reply is not read again";
    EXPECT_GT(panel.Text("txtPosition")->text().toInt(), 0) << "the exchange after it is in step";
    pLibrary->bArmed = false;
    panel.Release(0);
}

TEST(Refresh, NegativePositionShowsWithItsSign)
{
    PanelHarness panel;
    panel.controller.Receive("A1SL-1200\r\n", true);
    panel.Click(panel.Button("btnStop"));
    EXPECT_EQ(panel.Text("txtPosition")->text(), "-1200");
}

TEST(Refresh, SilentDeviceShowsTheReceivingErrorUntilItAnswersAgain)
{
    PanelHarness panel;
    panel.controller.Receive("A1S42\r\n", true);
    panel.controller.SetSilent(true);
    panel.Click(panel.Button("btnStop"));
    EXPECT_EQ(panel.Text("txtStatus")->text(), "GPIB receiving error has occurred.");
    EXPECT_EQ(panel.Text("txtPosition")->text(), "");
    EXPECT_NE(panel.Window().Device(), 0) << "a time-out leaves the device open";

    panel.Click(panel.Button("btnStop"));
    EXPECT_EQ(panel.aDiagnostics.size(), 1u) << "the failing exchanges are told once, not at every refresh";

    panel.controller.SetSilent(false);
    panel.Click(panel.Button("btnStop"));
    EXPECT_EQ(panel.Text("txtStatus")->text(), "Stoppage");
    EXPECT_EQ(panel.Text("txtPosition")->text(), "42");
    ASSERT_EQ(panel.aDiagnostics.size(), 2u);
    EXPECT_EQ(panel.aDiagnostics.back(), "exchanges with the device at address 7 of board 0 work again");
}

TEST(Refresh, TicksShowTheDriveInOperationAndItsPosition)
{
    PanelHarness panel;
    panel.Press(0);
    panel.AdvanceMs(500);
    EXPECT_EQ(panel.Text("txtStatus")->text(), "In operation");
    const int iPosition = panel.Text("txtPosition")->text().toInt();
    EXPECT_GT(iPosition, 0);
    EXPECT_LE(iPosition, panel.controller.Axis(1).iPosition);
    // The axis moves on after the last tick, so the display may lag by up to 60: with the axis at
    // 500, anything from 440 to 500 passes.
    EXPECT_GE(iPosition, panel.controller.Axis(1).iPosition - 60) << "the last tick is at most 50 ms old";
    panel.Release(0);
}

} // namespace

namespace {

TEST(Refresh, BadPositionRepliesReadAsZeroAndTheNextGoodOneShows)
{
    // A new panel for each fault keeps one fault's effects out of the next round.
    for (ReplyFault eFault : {ReplyFault::Garbled, ReplyFault::Overlong, ReplyFault::OutOfRange}) {
        PanelHarness panel;
        // A position other than 0 tells a rejected reply from a good one: 0 while the fault is on,
        // 5 once it is off.
        panel.controller.Receive("A1S5\r\n", true);
        panel.controller.SetReplyFault(eFault);
        panel.Click(panel.Button("btnStop"));
        EXPECT_EQ(panel.Text("txtPosition")->text(), "0") << static_cast<int>(eFault);
        panel.controller.SetReplyFault(ReplyFault::None);
        panel.Click(panel.Button("btnStop"));
        EXPECT_EQ(panel.Text("txtPosition")->text(), "5") << static_cast<int>(eFault);
    }
}

} // namespace
