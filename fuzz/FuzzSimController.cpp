// The simulated controller's line parser and motion under arbitrary traffic. Input bytes below
// 0xF0 are line bytes, sent to the controller in one piece up to the next control byte:
//   F0 send the pending bytes with END       F1 read a whole reply    F2 read one reply byte
//   F3 serial poll                           F4 ask for SRQ
//   F5 1 ms, F6 20 ms, F7 200 ms, F8 1 s, F9 60 s pass; FA b: 2^(b % 41) microseconds pass
//   FB a, 4+4 bytes: limits of axis a % 3 (CCW, CW, low byte first)
//   FC a: stage of axis a % 3 connected when bit 0x04 of a is set
//   FD f: reply fault f % 4, silent 0x04, absent 0x08, stuck SRQ 0x10
//   FE b: b is a line byte                   FF check the controller's record of lines
// After every step no axis may stand beyond a limit it stood within, nor go further out from
// one it stood beyond; at the end, with all the time needed, every axis must have stopped.
#include "FuzzCheck.h"
#include "FuzzInput.h"

#include "SimController.h"
#include "TestClock.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace {

constexpr size_t kMaxReply = 1024;
constexpr size_t kKeptLines = 32;
constexpr size_t kMaxLine = 256;
constexpr int kLongestStepShift = 40;
// Longer than the slowest move: an origin return across the widest limits an input can set,
// 2^32 pulses, at 1 pps, ramps included.
constexpr int64_t kAllTheTime = int64_t{1} << 53;

class Harness
{
public:
    Harness() : controller(clock) {}

    void Run(FuzzInput &input)
    {
        while (const std::optional<uint8_t> iByte = input.NextByte()) {
            if (*iByte < 0xF0) {
                strPending += static_cast<char>(*iByte);
                continue;
            }
            if (*iByte == 0xFE) {
                strPending += static_cast<char>(input.Byte());
                continue;
            }
            Send(*iByte == 0xF0);
            Step(*iByte, input);
            CheckLimits();
        }
        Send(false);
        CheckLimits();
        clock.Advance(kAllTheTime);
        CheckLimits();
        for (int iAxis = 1; iAxis <= SimController::kAxes; ++iAxis)
            FuzzCheck((controller.Axis(iAxis).iStatus & 0x80) == 0, "an axis still moves after all the time it needs");
    }

private:
    void Send(bool bEnd)
    {
        if (!strPending.empty() || bEnd)
            controller.Receive(strPending, bEnd);
        strPending.clear();
        CheckLimits();
    }

    void Step(uint8_t iOp, FuzzInput &input)
    {
        switch (iOp) {
        case 0xF1:
            for (size_t i = 0; i < kMaxReply && TalkOne(); ++i) {
            }
            break;
        case 0xF2:
            TalkOne();
            break;
        case 0xF3: {
            const std::optional<uint8_t> iPoll = controller.SerialPoll();
            FuzzCheck(!iPoll || *iPoll == 0x00 || *iPoll == 0x40, "a poll byte other than 0x00 or 0x40");
            break;
        }
        case 0xF4:
            controller.RequestingService();
            break;
        case 0xF5:
            clock.Advance(1000);
            break;
        case 0xF6:
            clock.Advance(20000);
            break;
        case 0xF7:
            clock.Advance(200000);
            break;
        case 0xF8:
            clock.Advance(1000000);
            break;
        case 0xF9:
            clock.Advance(60000000);
            break;
        case 0xFA:
            clock.Advance(int64_t{1} << (input.Byte() % (kLongestStepShift + 1)));
            break;
        case 0xFB: {
            const int iAxis = input.Byte() % 3;
            const int32_t lCcw = input.Int32();
            const int32_t lCw = input.Int32();
            controller.SetLimits(iAxis, lCcw, lCw);
            break;
        }
        case 0xFC: {
            const uint8_t iArg = input.Byte();
            controller.SetStageConnected(iArg % 3, (iArg & 0x04) != 0);
            break;
        }
        case 0xFD: {
            const uint8_t iArg = input.Byte();
            controller.SetReplyFault(static_cast<ReplyFault>(iArg % 4));
            controller.SetSilent((iArg & 0x04) != 0);
            controller.SetAbsent((iArg & 0x08) != 0);
            controller.SetStuckServiceRequest((iArg & 0x10) != 0);
            break;
        }
        case 0xFF:
            CheckRecord();
            break;
        default:
            break;
        }
    }

    // One reply byte; false when none came or it was the last. The last byte, sent with END,
    // must be the LF of a CR LF.
    bool TalkOne()
    {
        bool bEnd = false;
        const std::optional<uint8_t> iByte = controller.Talk(bEnd);
        if (!iByte)
            return false;
        if (bEnd)
            FuzzCheck(*iByte == '\n' && iLastTalked == '\r', "a reply ends otherwise than with CR LF and END");
        iLastTalked = *iByte;
        return !bEnd;
    }

    void CheckRecord()
    {
        const std::vector<std::string> aLines = controller.Lines();
        FuzzCheck(aLines.size() <= kKeptLines, "more lines kept than the record holds");
        for (const std::string &strLine : aLines)
            FuzzCheck(strLine.size() <= kMaxLine && strLine.find('\n') == std::string::npos,
                      "a kept line is too long or holds LF");
        const int iSelected = controller.SelectedAxis();
        FuzzCheck(iSelected == 1 || iSelected == 2, "the selected axis is neither 1 nor 2");
        FuzzCheck(controller.Axis(0).iStatus == 0 && controller.Axis(3).iStatus == 0,
                  "an axis beyond 1 and 2 has a status");
    }

    void CheckLimits()
    {
        for (int iAxis = 1; iAxis <= SimController::kAxes; ++iAxis) {
            const AxisView view = controller.Axis(iAxis);
            int64_t &iLast = aLastStage[static_cast<size_t>(iAxis - 1)];
            const int64_t iLow = std::min(view.iCcwLimit, iLast);
            const int64_t iHigh = std::max(view.iCwLimit, iLast);
            FuzzCheck(iLow <= view.iStagePosition && view.iStagePosition <= iHigh, "an axis went beyond its limit");
            iLast = view.iStagePosition;
        }
    }

    TestClock clock;
    SimController controller;
    std::string strPending;
    std::array<int64_t, SimController::kAxes> aLastStage{};
    uint8_t iLastTalked = 0;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *pData, size_t iSize)
{
    FuzzInput input(pData, iSize);
    Harness harness;
    harness.Run(input);
    return 0;
}
