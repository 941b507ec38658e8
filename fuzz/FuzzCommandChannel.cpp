// The command channel against a device that answers whatever the input says (see FuzzDevice).
// Each step starts with an op byte:
//   op % 5 == 0  text read                  1  binary read: a span size byte, a count byte
//   op % 5 == 2  serial polls till 0        3  write: a length byte and the line's bytes
//   op % 5 == 4  the next step runs with no device open (descriptor 0)
// The device's answers follow in the input where the step asks for them.
#include "FuzzCheck.h"
#include "FuzzDevice.h"
#include "FuzzInput.h"

#include "GpibLink.h"
#include "SimBus.h"
#include "TestClock.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <span>
#include <string>

namespace {

constexpr int kBoardNo = 0;
constexpr int kAddress = 7;
// Words kept on each side of the span in a binary read; a write past either end changes one of
// them.
constexpr size_t kGuard = 4;
constexpr size_t kMaxSpan = 8;
constexpr int16_t kGuardWord = 0x5AC3;
// A failed read has to leave this text as it is. It is not empty, so a reply that was merely
// cleared is noticed too.
constexpr char kUntouched[] = "reply before the read";

// Spreads one byte over the counts worth trying: most read as signed, from -127 to 126, so 0xFF
// gives -1. The two ends of the byte's range are traded for the limits of int32_t, which a single
// byte could not reach otherwise.
int32_t CountOf(uint8_t iByte)
{
    switch (iByte) {
    case 0x7F:
        return std::numeric_limits<int32_t>::max();
    case 0x80:
        return std::numeric_limits<int32_t>::min();
    default:
        return static_cast<int8_t>(iByte);
    }
}

// Runs the steps of one input against the link and checks each against the device's log. The
// harness and the device read from the same input, so a step has to take its own parameters before
// it calls the link; the bytes after them become the device's answers.
class Harness
{
public:
    explicit Harness(FuzzInput &input) : fuzzInput(input), bus(clock), device(input)
    {
        // The board and the device have to be on the bus before the open, which must succeed for
        // the later checks to mean anything.
        bus.AddBoard(kBoardNo);
        bus.Attach(kBoardNo, kAddress, device);
        const Velk::GpibOpenOutcome eOutcome = openLink.GpibOpen(kBoardNo, kAddress);
        FuzzCheck(eOutcome == Velk::GpibOpenOutcome::Connected && openLink.Device() != 0, "the device did not open");
    }

    void Run()
    {
        bool bClosed = false;
        while (const std::optional<uint8_t> iOp = fuzzInput.NextByte()) {
            // A step after a close runs on a link that was never opened.
            Velk::GpibLink &link = bClosed ? closedLink : openLink;
            const int16_t iDevice = link.Device();
            // A close lasts for one step: the flag has already chosen the link, and only another
            // close op sets it again.
            bClosed = false;
            // The checks compare whole logs, so bytes or polls left from an earlier step would be
            // counted as this step's.
            device.Clear();
            // The bus keeps a log of every call; only the calls of this step are looked at.
            bus.ClearCalls();
            switch (*iOp % 5) {
            case 0:
                Receive(link);
                break;
            case 1:
                ReceiveBinary(link);
                break;
            case 2:
                link.SrqClear();
                CheckPolls(iDevice);
                break;
            case 3:
                Send(link);
                break;
            default:
                bClosed = true;
                break;
            }
            if (iDevice == 0)
                FuzzCheck(bus.Calls().empty(), "the library was called with no device open");
        }
    }

private:
    void Receive(Velk::GpibLink &link)
    {
        const int16_t iDevice = link.Device();
        std::string strReply = kUntouched;
        const bool bOk = link.GpibReceive(strReply);
        const std::string &strSent = device.Sent();
        FuzzCheck(strSent.size() <= static_cast<size_t>(Velk::GpibLink::kReplyLength),
                  "more bytes read than the buffer holds");
        // With a device open, the one accepted reason for a failed read is that the device had
        // nothing more to send.
        FuzzCheck(bOk == (iDevice != 0 && !device.RanDry()), "the read result does not match the device's answer");
        if (!bOk) {
            FuzzCheck(strReply == kUntouched, "a failed read changed the reply");
            return;
        }
        FuzzCheck(strReply.size() == static_cast<size_t>(Velk::GpibLink::kReplyLength),
                  "the reply is not 256 characters");
        FuzzCheck(strReply.compare(0, strSent.size(), strSent) == 0,
                  "the reply does not start with the bytes received");
        // The search starts behind the received bytes: after 5 bytes the other 251 must be blanks,
        // and after a full 256 there is nothing left to search.
        FuzzCheck(strReply.find_first_not_of(' ', strSent.size()) == std::string::npos,
                  "the reply is not padded with blanks");
    }

    void ReceiveBinary(Velk::GpibLink &link)
    {
        const int16_t iDevice = link.Device();
        // The span holds 0 to 8 words, so the empty span is tried too.
        const size_t iSpan = fuzzInput.Byte() % (kMaxSpan + 1);
        const int32_t lCount = CountOf(fuzzInput.Byte());
        std::array<int16_t, kGuard + kMaxSpan + kGuard> aStorage{};
        aStorage.fill(kGuardWord);
        // Every old byte in the span is different, so a swapped or misplaced one shows: the words
        // run 0x1100, 0x2201 and so on up to 0x8807.
        for (size_t i = 0; i < iSpan; ++i)
            aStorage[kGuard + i] = static_cast<int16_t>(0x1100 * (i + 1) + i);
        const std::array<int16_t, kGuard + kMaxSpan + kGuard> aBefore = aStorage;

        const bool bOk = link.GpibReceiveBinary(std::span<int16_t>(aStorage.data() + kGuard, iSpan), lCount);
        const std::string &strSent = device.Sent();
        // The smaller of the two limits counts: 3 words and a count of 5 allow 5 bytes, a count of
        // 100 allows 6. A negative count is raised to 0 before the cast, which would otherwise
        // make it huge.
        const size_t iAllowed = std::min<size_t>(2 * iSpan, static_cast<size_t>(std::max<int32_t>(lCount, 0)));
        FuzzCheck(strSent.size() <= iAllowed, "more bytes read than asked for or than the span holds");
        FuzzCheck(bOk == (iDevice != 0 && !device.RanDry()),
                  "the binary read result does not match the device's answer");
        for (size_t i = 0; i < aStorage.size(); ++i) {
            if (i >= kGuard && i < kGuard + iSpan)
                continue;
            FuzzCheck(aStorage[i] == kGuardWord, "a word outside the span was written");
        }
        // Checks the span byte by byte, the even ones in the low half of a word. If 3 bytes arrive
        // for a span of 2 words, byte 3 is the high half of word 1 and must still be 0x22.
        for (size_t iByte = 0; iByte < 2 * iSpan; ++iByte) {
            const auto iWord = static_cast<uint16_t>(aStorage[kGuard + iByte / 2]);
            const auto iOld = static_cast<uint16_t>(aBefore[kGuard + iByte / 2]);
            const int iShift = iByte % 2 == 0 ? 0 : 8;
            const auto iGot = static_cast<uint8_t>(iWord >> iShift);
            const auto iExpected =
                iByte < strSent.size() ? static_cast<uint8_t>(strSent[iByte]) : static_cast<uint8_t>(iOld >> iShift);
            FuzzCheck(iGot == iExpected,
                      "the span does not hold the bytes received, low byte first, then its old contents");
        }
    }

    void CheckPolls(int16_t iDevice)
    {
        const std::vector<std::optional<uint8_t>> &aPolls = device.Polls();
        if (iDevice == 0) {
            FuzzCheck(aPolls.empty(), "a poll with no device open");
            return;
        }
        // Also guards the call to back() below, which needs at least one poll; a broken property
        // aborts before it gets there.
        FuzzCheck(!aPolls.empty() && aPolls.size() <= static_cast<size_t>(Velk::GpibLink::kSrqClearMaxPolls),
                  "the polls did not stop at their limit");
        // Each poll but the last must have been answered with a nonzero byte: 1, 3, 0 passes,
        // while 1, 0, 4 fails at the 0.
        for (size_t i = 0; i + 1 < aPolls.size(); ++i)
            FuzzCheck(aPolls[i] && *aPolls[i] != 0, "polling went on after a 0 or a failed poll");
        const std::optional<uint8_t> iLast = aPolls.back();
        FuzzCheck(!iLast || *iLast == 0 || aPolls.size() == static_cast<size_t>(Velk::GpibLink::kSrqClearMaxPolls),
                  "polling stopped before a 0, a failure or its limit");
    }

    void Send(Velk::GpibLink &link)
    {
        const int16_t iDevice = link.Device();
        // The inner call runs first and gives the length, 0 to 255; near the end of the input the
        // line is shorter than that.
        const std::string strCommand(fuzzInput.Bytes(fuzzInput.Byte()));
        const bool bOk = link.GpibSend(strCommand);
        FuzzCheck(bOk == (iDevice != 0), "a write to a listening device failed, or one with no device succeeded");
        // Whole strings are compared, so zero bytes or a CR LF inside the line have to arrive as
        // well.
        FuzzCheck(device.Received() == (iDevice != 0 ? strCommand + "\r\n" : std::string()),
                  "the bytes written are not the line and CR LF");
    }

    FuzzInput &fuzzInput;
    // The order of these members matters: the bus is built on the clock and both links on the bus.
    TestClock clock;
    SimBus bus;
    FuzzDevice device;
    Velk::GpibLink openLink{bus, [](int) {}};
    // Shares the bus with openLink, so a library call made without a device would show in the same
    // call log.
    Velk::GpibLink closedLink{bus, [](int) {}};
};

} // namespace

// Each input gets a fresh harness, so nothing carries over and a kept input replays alike. The
// input is declared first because the harness holds a reference to it.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *pData, size_t iSize)
{
    FuzzInput input(pData, iSize);
    Harness harness(input);
    harness.Run();
    return 0;
}
