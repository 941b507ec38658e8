#include "SimBus.h"

#include "Clock.h"
#include "SimDevice.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {
// Lower numbers are board indexes, which Find accepts without an open. Starting opened descriptors
// here keeps the two from colliding.
constexpr int kFirstDescriptor = 16;
// Descriptors stay within the 16-bit range that callers hold them in.
constexpr int kLastDescriptor = 0x7FFF;
constexpr int kLastPad = 30;
constexpr int kBoardTimeout = 13; // T10s, the system library's default for boards
constexpr int kAllSad = -1;
constexpr int kEosByteMask = 0xFF;
constexpr int kEosModes = Gpib::BIN | Gpib::XEOS | Gpib::REOS;

// Microseconds of the NI-488.2 time-out codes 0 (none) to 17 (1000 s).
constexpr std::array<int64_t, 18> kTimeouts = {
    0,      10,     30,      100,     300,      1000,     3000,      10000,     30000,
    100000, 300000, 1000000, 3000000, 10000000, 30000000, 100000000, 300000000, 1000000000,
};

// 0 stands for no secondary address; real ones run from 0x60 to 0x7E.
bool ValidSad(int iSad)
{
    return iSad == 0 || (iSad >= 0x60 && iSad <= 0x7E);
}

bool MatchesEos(uint8_t iByte, int iEos)
{
    // Without BIN only seven bits count, so a byte of 0x8A matches an end byte of 0x0A; with BIN
    // it does not.
    const int iMask = (iEos & Gpib::BIN) ? 0xFF : 0x7F;
    return (iByte & iMask) == (iEos & kEosByteMask & iMask);
}

// The board number of "GPIB<n>": decimal digits without leading zeros, blanks or sign.
std::optional<int> BoardNumber(const char *strName)
{
    if (strName == nullptr || std::strncmp(strName, "GPIB", 4) != 0)
        return std::nullopt;
    const char *pDigits = strName + 4;
    const size_t iLength = std::strlen(pDigits);
    // "GPIB0" passes, while "GPIB", "GPIB00" and "GPIB12345" do not. Four digits at most also keep
    // the sum below from overflowing.
    if (iLength == 0 || iLength > 4 || (pDigits[0] == '0' && iLength > 1))
        return std::nullopt;
    int iNumber = 0;
    for (size_t i = 0; i < iLength; ++i) {
        if (pDigits[i] < '0' || pDigits[i] > '9')
            return std::nullopt;
        iNumber = iNumber * 10 + (pDigits[i] - '0');
    }
    return iNumber;
}

// The bytes in double quotes for the call log, each that is not printable as a C escape.
std::string Escaped(const std::string &strBytes)
{
    std::string strText = "\"";
    for (const char c : strBytes) {
        const auto iByte = static_cast<unsigned char>(c);
        switch (c) {
        case '\r':
            strText += "\\r";
            break;
        case '\n':
            strText += "\\n";
            break;
        case '\t':
            strText += "\\t";
            break;
        case '"':
            strText += "\\\"";
            break;
        case '\\':
            strText += "\\\\";
            break;
        default:
            if (iByte >= 0x20 && iByte < 0x7F) {
                strText += c;
            } else {
                char aHex[8];
                std::snprintf(aHex, sizeof aHex, "\\x%02X", iByte);
                strText += aHex;
            }
        }
    }
    return strText + "\"";
}
} // namespace

std::string BusCall::ToString() const
{
    std::string strText = strName + "(";
    if (strName == "ibfind") {
        strText += Escaped(strData);
    } else if (strName == "ibwrt") {
        if (!aArgs.empty())
            strText += std::to_string(aArgs.front()) + ", ";
        strText += Escaped(strData);
    } else {
        for (size_t i = 0; i < aArgs.size(); ++i)
            strText += (i ? ", " : "") + std::to_string(aArgs[i]);
    }
    char aStatus[16];
    std::snprintf(aStatus, sizeof aStatus, ") -> 0x%04X", iSta);
    strText += aStatus;
    if (strName == "ibrd") {
        strText += " " + Escaped(strData);
    } else if (strName == "ibrsp" && !strData.empty()) {
        char aByte[8];
        std::snprintf(aByte, sizeof aByte, " 0x%02X", static_cast<unsigned char>(strData.front()));
        strText += aByte;
    }
    return strText;
}

SimBus::SimBus(Clock &clock) : m_busClock(clock) {}

SimBus::~SimBus() = default;

void SimBus::AddBoard(int iBoardNo)
{
    m_setBoards.insert(iBoardNo);
}

// Open descriptors are marked dead instead of being erased, so their numbers stay taken until
// ibonl closes them. Adding the board again does not revive them.
void SimBus::RemoveBoard(int iBoardNo)
{
    m_setBoards.erase(iBoardNo);
    for (auto &entry : m_mapDescriptors) {
        if (entry.second.iBoardNo == iBoardNo)
            entry.second.bDead = true;
    }
}

// A device attached at an address already in use replaces the one there. Only the pointer is
// stored, so the device must be detached before it is destroyed.
void SimBus::Attach(int iBoardNo, int iPad, SimDevice &device)
{
    m_mapDevices[{iBoardNo, iPad}] = &device;
}

void SimBus::Detach(int iBoardNo, int iPad)
{
    m_mapDevices.erase({iBoardNo, iPad});
}

void SimBus::SetCallLatency(int64_t iMicroseconds)
{
    m_iCallLatency = iMicroseconds;
}

const std::vector<BusCall> &SimBus::Calls() const
{
    return m_aCalls;
}

void SimBus::ClearCalls()
{
    m_aCalls.clear();
}

// Taken from the call log, so it is empty while the log is off. Writes that failed for want of a
// listener are included.
std::vector<std::string> SimBus::Writes() const
{
    std::vector<std::string> aWrites;
    for (const BusCall &call : m_aCalls) {
        if (call.strName == "ibwrt")
            aWrites.push_back(call.strData);
    }
    return aWrites;
}

// In ascending order, with dead descriptors included until they are closed.
std::vector<int> SimBus::OpenDescriptors() const
{
    std::vector<int> aOpen;
    for (const auto &entry : m_mapDescriptors)
        aOpen.push_back(entry.first);
    return aOpen;
}

// Automatic polling is on unless ibconfig has put the board in the manual set.
bool SimBus::AutoPoll(int iBoardNo) const
{
    return m_setManualPollBoards.count(iBoardNo) == 0;
}

// Hands out a copy, so a caller that wants to change a descriptor must go to the map itself, as
// ibconfig does. For the index of an existing board it makes up a board descriptor with the
// default time-out; dead and unknown numbers give nothing.
std::optional<SimBus::Descriptor> SimBus::Find(int ud) const
{
    const auto it = m_mapDescriptors.find(ud);
    if (it != m_mapDescriptors.end()) {
        if (it->second.bDead)
            return std::nullopt;
        return it->second;
    }
    if (ud >= 0 && ud < kFirstDescriptor && m_setBoards.count(ud)) {
        Descriptor board;
        board.bBoard = true;
        board.iBoardNo = ud;
        board.iTimeout = kBoardTimeout;
        return board;
    }
    return std::nullopt;
}

SimDevice *SimBus::DeviceAt(int iBoardNo, int iPad) const
{
    const auto it = m_mapDevices.find({iBoardNo, iPad});
    return it == m_mapDevices.end() ? nullptr : it->second;
}

// Walks the open numbers upward to the first gap: with 16, 17 and 19 open it gives 18. The number
// is not reserved until the caller puts an entry in the map; -1 means that the range is full.
int SimBus::FreeDescriptor() const
{
    int ud = kFirstDescriptor;
    for (auto it = m_mapDescriptors.lower_bound(kFirstDescriptor); it != m_mapDescriptors.end() && it->first == ud;
         ++it)
        ++ud;
    return ud <= kLastDescriptor ? ud : -1;
}

void SimBus::Wait(int64_t iMicroseconds)
{
    if (iMicroseconds > 0)
        m_busClock.SleepMicroseconds(iMicroseconds);
}

// Switching the log off also discards what it holds.
void SimBus::SetCallLog(bool bOn)
{
    m_bCallLog = bOn;
    if (!bOn)
        m_aCalls.clear();
}

void SimBus::SpendLatency()
{
    Wait(m_iCallLatency);
}

uint16_t SimBus::Finish(BusCall call, uint16_t iSta, int iErr)
{
    m_iStatus = iSta;
    // A failed call that timed out reports EABO whatever the caller passed. A call without ERR
    // leaves the previous error code standing, so iberr means something only after a failure.
    if (iSta & Gpib::ERR)
        m_iError = (iSta & Gpib::TIMO) ? Gpib::EABO : iErr;
    call.iSta = iSta;
    if (m_bCallLog) {
        // Stamped after the latency and any wait, so this is the time the call ended.
        call.iEndUs = m_busClock.NowMicroseconds();
        m_aCalls.push_back(std::move(call));
    }
    return iSta;
}

int SimBus::ibfind(const char *strName)
{
    SpendLatency();
    BusCall call{"ibfind", {}, strName ? strName : "", 0};
    const std::optional<int> iBoardNo = BoardNumber(strName);
    const int ud = FreeDescriptor();
    // A bad name, an absent board and a full descriptor range all give -1 with ENEB. Opening one
    // board twice is allowed and gives two descriptors, each with its own time-out.
    if (!iBoardNo || !m_setBoards.count(*iBoardNo) || ud < 0) {
        Finish(std::move(call), Gpib::ERR, Gpib::ENEB);
        return -1;
    }
    Descriptor board;
    board.bBoard = true;
    board.iBoardNo = *iBoardNo;
    board.iTimeout = kBoardTimeout;
    m_mapDescriptors[ud] = board;
    Finish(std::move(call), Gpib::CMPL);
    return ud;
}

int SimBus::ibconfig(int ud, int iOption, int iValue)
{
    SpendLatency();
    BusCall call{"ibconfig", {ud, iOption, iValue}, "", 0};
    const std::optional<Descriptor> desc = Find(ud);
    if (iOption == Gpib::IbcTMO) {
        // Looked up in the map because Find returns a copy. A bare board index has no entry to
        // hold a time-out, so it is refused with EARG although Find knows it.
        const auto it = m_mapDescriptors.find(ud);
        if (!desc || it == m_mapDescriptors.end() || iValue < 0 || iValue >= static_cast<int>(kTimeouts.size()))
            return Finish(std::move(call), Gpib::ERR, desc ? Gpib::EARG : Gpib::EDVR);
        it->second.iTimeout = iValue;
        return Finish(std::move(call), Gpib::CMPL);
    }
    if (!desc || !desc->bBoard || iOption != Gpib::IbcAUTOPOLL)
        return Finish(std::move(call), Gpib::ERR);
    // The setting is stored by board number, so it holds for every descriptor on that board and
    // outlives closing them.
    if (iValue != 0)
        m_setManualPollBoards.erase(desc->iBoardNo);
    else
        m_setManualPollBoards.insert(desc->iBoardNo);
    return Finish(std::move(call), Gpib::CMPL);
}

int SimBus::ibdev(int iBoardIndex, int iPad, int iSad, int iTimeout, int iSendEoi, int iEos)
{
    SpendLatency();
    BusCall call{"ibdev", {iBoardIndex, iPad, iSad, iTimeout, iSendEoi, iEos}, "", 0};
    const int ud = FreeDescriptor();
    // Only the arguments are tested, so opening an address with no device on it succeeds and the
    // absence shows up in later calls. iEos may hold the end byte and the three mode bits, nothing
    // else.
    const bool bValid = m_setBoards.count(iBoardIndex) && iPad >= 0 && iPad <= kLastPad && ValidSad(iSad)
                        && iTimeout >= 0 && iTimeout < static_cast<int>(kTimeouts.size())
                        && (iEos & ~(kEosModes | kEosByteMask)) == 0 && ud >= 0;
    if (!bValid) {
        Finish(std::move(call), Gpib::ERR, m_setBoards.count(iBoardIndex) ? Gpib::EARG : Gpib::ENEB);
        return -1;
    }
    Descriptor device;
    device.iBoardNo = iBoardIndex;
    device.iPad = iPad;
    device.iTimeout = iTimeout;
    device.bSendEoi = iSendEoi != 0;
    device.iEos = iEos;
    m_mapDescriptors[ud] = device;
    Finish(std::move(call), Gpib::CMPL);
    return ud;
}

int SimBus::ibln(int ud, int iPad, int iSad, short *pListener)
{
    SpendLatency();
    BusCall call{"ibln", {ud, iPad, iSad}, "", 0};
    const std::optional<Descriptor> desc = Find(ud);
    if (!desc || pListener == nullptr || iPad < 0 || iPad > kLastPad || !(ValidSad(iSad) || iSad == kAllSad))
        return Finish(std::move(call), Gpib::ERR);
    // The device is found by primary address alone; the secondary address is only checked for its
    // range.
    SimDevice *pDevice = DeviceAt(desc->iBoardNo, iPad);
    *pListener = (pDevice != nullptr && pDevice->Listening()) ? 1 : 0;
    return Finish(std::move(call), Gpib::CMPL);
}

int SimBus::ibonl(int ud, int iOnline)
{
    SpendLatency();
    BusCall call{"ibonl", {ud, iOnline}, "", 0};
    const auto it = m_mapDescriptors.find(ud);
    if (it != m_mapDescriptors.end()) {
        // Read before the erase below, which makes the iterator unusable.
        const bool bDead = it->second.bDead;
        // A dead descriptor is freed all the same, so that closing after a board loss leaks nothing.
        if (iOnline == 0)
            m_mapDescriptors.erase(it);
        return Finish(std::move(call), bDead ? Gpib::ERR : Gpib::CMPL);
    }
    // A board index has nothing to close, so the call just reports whether that board exists.
    return Finish(std::move(call), Find(ud) ? Gpib::CMPL : Gpib::ERR);
}

int SimBus::ibwrt(int ud, const void *pData, long lCount)
{
    SpendLatency();
    BusCall call{"ibwrt", {ud, lCount}, "", 0};
    if (lCount < 0 || (pData == nullptr && lCount > 0))
        return Finish(std::move(call), Gpib::ERR);
    const std::string strBytes(static_cast<const char *>(pData), static_cast<size_t>(lCount));
    // Stored before the descriptor is looked up, so a write that fails there still shows its bytes
    // in the log.
    call.strData = strBytes;

    const std::optional<Descriptor> desc = Find(ud);
    // A board descriptor gets no device here and fails with ENOL, as if nobody were listening.
    SimDevice *pDevice = (desc && !desc->bBoard) ? DeviceAt(desc->iBoardNo, desc->iPad) : nullptr;
    if (pDevice == nullptr || !pDevice->Listening())
        return Finish(std::move(call), Gpib::ERR, desc ? Gpib::ENOL : Gpib::EDVR);

    // With XEOS every end-of-string byte goes out with END, so the device gets the bytes in pieces.
    bool bLastEnd = false;
    // Index of the first byte not yet delivered. With XEOS and LF as the end byte, "A1\nE" goes
    // out as "A1\n" with END and then "E", which carries END only if bSendEoi is set.
    size_t iStart = 0;
    if (desc->iEos & Gpib::XEOS) {
        for (size_t i = 0; i < strBytes.size(); ++i) {
            if (MatchesEos(static_cast<uint8_t>(strBytes[i]), desc->iEos)) {
                pDevice->Receive(std::string_view(strBytes).substr(iStart, i + 1 - iStart), true);
                iStart = i + 1;
                bLastEnd = true;
            }
        }
    }
    // Skipped when the last byte was an end byte or there was nothing to write; an empty write
    // completes without reaching the device.
    if (iStart < strBytes.size()) {
        pDevice->Receive(std::string_view(strBytes).substr(iStart), desc->bSendEoi);
        bLastEnd = desc->bSendEoi;
    }
    return Finish(std::move(call), bLastEnd ? Gpib::CMPL | Gpib::END : Gpib::CMPL);
}

int SimBus::ibrd(int ud, void *pBuffer, long lCount)
{
    SpendLatency();
    BusCall call{"ibrd", {ud, lCount}, "", 0};
    const std::optional<Descriptor> desc = Find(ud);
    if (!desc || desc->bBoard || lCount < 0 || (pBuffer == nullptr && lCount > 0))
        return Finish(std::move(call), Gpib::ERR);

    SimDevice *pDevice = DeviceAt(desc->iBoardNo, desc->iPad);
    auto *pBytes = static_cast<uint8_t *>(pBuffer);
    uint16_t iSta = Gpib::CMPL;
    // Filling the buffer ends the read with CMPL alone; END is added when the device signals it
    // or, with REOS, when the end byte arrives.
    for (long i = 0; i < lCount; ++i) {
        bool bEnd = false;
        const std::optional<uint8_t> iByte = pDevice ? pDevice->Talk(bEnd) : std::nullopt;
        // An absent device and one with nothing more to say look the same: the descriptor's
        // time-out passes and the read fails. Bytes received before that stay in the buffer and in
        // the log.
        if (!iByte) {
            Wait(kTimeouts[static_cast<size_t>(desc->iTimeout)]);
            iSta = Gpib::ERR | Gpib::TIMO;
            break;
        }
        pBytes[i] = *iByte;
        call.strData += static_cast<char>(*iByte);
        if (bEnd || ((desc->iEos & Gpib::REOS) && MatchesEos(*iByte, desc->iEos))) {
            iSta = Gpib::CMPL | Gpib::END;
            break;
        }
    }
    return Finish(std::move(call), iSta);
}

int SimBus::ibrsp(int ud, char *pPollByte)
{
    SpendLatency();
    BusCall call{"ibrsp", {ud}, "", 0};
    const std::optional<Descriptor> desc = Find(ud);
    if (!desc || desc->bBoard || pPollByte == nullptr)
        return Finish(std::move(call), Gpib::ERR);

    SimDevice *pDevice = DeviceAt(desc->iBoardNo, desc->iPad);
    const std::optional<uint8_t> iByte = pDevice ? pDevice->SerialPoll() : std::nullopt;
    // As in a read, silence costs the full time-out. The caller's poll byte is written only on
    // success.
    if (!iByte) {
        Wait(kTimeouts[static_cast<size_t>(desc->iTimeout)]);
        return Finish(std::move(call), Gpib::ERR | Gpib::TIMO);
    }
    *pPollByte = static_cast<char>(*iByte);
    call.strData = std::string(1, static_cast<char>(*iByte));
    return Finish(std::move(call), Gpib::CMPL);
}

int SimBus::ibwait(int ud, int iMask)
{
    SpendLatency();
    BusCall call{"ibwait", {ud, iMask}, "", 0};
    const std::optional<Descriptor> desc = Find(ud);
    if (!desc)
        return Finish(std::move(call), Gpib::ERR);
    // Real waits are for boards, with TIMO alone or together with SRQI. A device descriptor can
    // only pass mask 0.
    const bool bBoardWait = desc->bBoard && (iMask == Gpib::TIMO || iMask == (Gpib::SRQI | Gpib::TIMO));
    if (iMask != 0 && !bBoardWait)
        return Finish(std::move(call), Gpib::ERR, Gpib::EARG);
    const bool bSrq = desc->bBoard && (iMask == 0 || (iMask & Gpib::SRQI));
    // Mask 0 asks for the present state and returns without waiting.
    if (iMask == 0)
        return Finish(std::move(call), Gpib::CMPL | (bSrq && BoardRequesting(desc->iBoardNo) ? Gpib::SRQI : 0));

    const int64_t iTimeout = kTimeouts[static_cast<size_t>(desc->iTimeout)];
    const int64_t iDeadline = m_busClock.NowMicroseconds() + iTimeout;
    for (;;) {
        if (bSrq && BoardRequesting(desc->iBoardNo))
            return Finish(std::move(call), Gpib::CMPL | Gpib::SRQI);
        const int64_t iNow = m_busClock.NowMicroseconds();
        const std::optional<int64_t> iDue = bSrq ? BoardRequestDue(desc->iBoardNo) : std::nullopt;
        // With no time-out only a request that time brings can end the wait.
        if (iTimeout == 0) {
            // With no request due, or one overdue that still does not show, the wait would have no
            // end, so it returns with TIMO.
            if (!iDue || *iDue <= iNow)
                return Finish(std::move(call), Gpib::CMPL | Gpib::TIMO);
            Wait(*iDue - iNow);
            continue;
        }
        if (iNow >= iDeadline)
            return Finish(std::move(call), Gpib::CMPL | Gpib::TIMO);
        // Sleeps straight to the next event: with a request due in 200 microseconds and 1000 left,
        // it sleeps 200 and tests again. The minimum of 1 keeps time moving when a due time has
        // passed without a request, so the deadline is still reached.
        Wait(std::max<int64_t>(1, std::min(iDue.value_or(iDeadline), iDeadline) - iNow));
    }
}

// One requesting device is enough, as the devices on a board share its service request line.
bool SimBus::BoardRequesting(int iBoardNo) const
{
    for (const auto &entry : m_mapDevices) {
        if (entry.first.first == iBoardNo && entry.second->RequestingService())
            return true;
    }
    return false;
}

// The earliest due time among the board's devices, or nothing when none of them has one.
std::optional<int64_t> SimBus::BoardRequestDue(int iBoardNo) const
{
    std::optional<int64_t> iDue;
    for (const auto &entry : m_mapDevices) {
        if (entry.first.first != iBoardNo)
            continue;
        if (const std::optional<int64_t> iDevice = entry.second->ServiceRequestDue())
            iDue = iDue ? std::min(*iDue, *iDevice) : *iDevice;
    }
    return iDue;
}

uint16_t SimBus::ibsta() const
{
    return m_iStatus;
}

int SimBus::iberr() const
{
    return m_iError;
}

// Carries a system error number after EDVR and 0 otherwise, so the byte count of a transfer cannot
// be read from it.
long SimBus::ibcntl() const
{
    return m_iError == Gpib::EDVR ? EBADF : 0;
}

bool SimBus::ReadsIbConfig() const
{
    return m_bReadsIbConfig;
}

// Only stored for ReadsIbConfig to return; the bus calls here do not act on it.
void SimBus::SetReadsIbConfig(bool bReads)
{
    m_bReadsIbConfig = bReads;
}

std::string SimBus::DeviceNode(int) const
{
    return {};
}
