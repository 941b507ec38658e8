#include "GpibLink.h"

#include "GpibConfiguration.h"
#include "GpibLibrary.h"
#include "GpibSetup.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <thread>
#include <vector>

namespace Velk {

namespace {
constexpr int kPresenceTries = 10;
constexpr int kPresencePauseMs = 20;
// BIN + REOS + LF as the end-of-string byte: every read ends at LF, binary replies too.
constexpr int kDeviceEos = Gpib::BIN | Gpib::REOS | 0x0A;

// The drives of the process, for a crash handler: it may read nothing that is not atomic.
struct DriveSlot
{
    std::atomic<bool> bTaken{false};
    std::atomic<GpibLibrary *> pGpib{nullptr};
    std::atomic<int> m_iDevice{0}; // 0: no drive
};
constexpr size_t kDriveSlots = 32;
std::array<DriveSlot, kDriveSlots> g_aDriveSlots;

int TakeDriveSlot()
{
    for (size_t i = 0; i < kDriveSlots; ++i) {
        bool bFree = false;
        if (g_aDriveSlots[i].bTaken.compare_exchange_strong(bFree, true))
            return static_cast<int>(i);
    }
    return -1;
}

// The system's error number that the library leaves in the count after EDVR, by name and in words.
std::string SystemError(long lErrno)
{
    const int iErrno = static_cast<int>(lErrno);
    const char *strName = strerrorname_np(iErrno);
    const char *strWords = strerrordesc_np(iErrno);
    if (strName == nullptr || strWords == nullptr)
        return "number " + std::to_string(lErrno);
    return std::string(strName) + ", " + strWords;
}

} // namespace

void SystemSleep(int iMilliseconds)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(iMilliseconds));
}

GpibLink::GpibLink(GpibLibrary &gpib, SleepFunction fnSleep, DiagnosticFunction fnDiagnostic)
    : m_gpib(gpib), m_iDriveSlot(TakeDriveSlot()), m_fnSleep(std::move(fnSleep)),
      m_fnDiagnostic(std::move(fnDiagnostic))
{
}

GpibLink::~GpibLink()
{
    if (m_iDriveSlot < 0)
        return;
    SetDriving(false);
    g_aDriveSlots[static_cast<size_t>(m_iDriveSlot)].bTaken = false;
}

GpibOpenOutcome GpibLink::GpibOpen(int16_t iBoardNo, int16_t iAddress)
{
    GpibClose();
    m_iBoardNo = iBoardNo;
    m_iAddress = iAddress;
    m_strClaimRefusal.clear();
    m_strOpenFailure.clear();
    m_setUpFault.reset();
    m_bExchangesFailing = false;

    const std::string strName = BoardName(iBoardNo);
    std::optional<ConfigurationCheck> check;
    if (m_gpib.ReadsIbConfig()) {
        check = CheckConfiguration(m_gpib.BuiltInConfigurationFile(), iBoardNo);
        if (check->fault && check->fault->bEndsProgram) {
            m_setUpFault = check->fault;
            Report("board \"" + strName + "\" not looked for: " + Told(*m_setUpFault));
            return GpibOpenOutcome::BoardNotFound;
        }
    }

    // A library without a per-thread status leaves the global one stale after a failure,
    // so a negative descriptor counts as one whatever the status says.
    const int iFound = m_gpib.ibfind(strName.c_str());
    if ((m_gpib.ibsta() & Gpib::ERR) || iFound < 0) {
        const bool bNoDescriptorOnly = iFound < 0 && !(m_gpib.ibsta() & Gpib::ERR);
        // Without a library there is no set-up to look at.
        if (check && (bNoDescriptorOnly || m_gpib.iberr() != Gpib::ENOLIB))
            m_setUpFault = check->fault ? check->fault : SetUpFaultOfNode();
        m_strOpenFailure = bNoDescriptorOnly ? std::string("ibfind gave no descriptor") : OpenErrorOf("ibfind");
        Report("board \"" + strName + "\" not found: " + m_strOpenFailure
               + (m_setUpFault ? ": " + Told(*m_setUpFault) : std::string()));
        return GpibOpenOutcome::BoardNotFound;
    }
    m_iBoard = static_cast<int16_t>(iFound);

    m_gpib.ibconfig(m_iBoard, Gpib::IbcAUTOPOLL, 0);

    // One program at a time drives a controller: another's lines and replies would mix with
    // these on the bus, and its stop would not reach this one's drive.
    if (const std::optional<std::string> strClaims = m_gpib.ClaimDirectory(); strClaims && iAddress >= 0) {
        m_claim = ControllerClaim::Take(*strClaims, iBoardNo, iAddress);
        if (!m_claim.Held()) {
            m_strClaimRefusal = m_claim.Refusal();
            Report(DeviceName() + " not opened: " + m_strClaimRefusal + "; " + kOneProgramAtATime);
            return GpibOpenOutcome::ConnectionError;
        }
    }

    const int iOpened = m_gpib.ibdev(iBoardNo, iAddress, 0, Gpib::T1s, 1, kDeviceEos);
    if ((m_gpib.ibsta() & Gpib::ERR) || iOpened < 0) {
        // An address of -1 is the start-up's, before an address is chosen: nothing to tell.
        if (iAddress >= 0) {
            const bool bNoDescriptorOnly = iOpened < 0 && !(m_gpib.ibsta() & Gpib::ERR);
            if (!bNoDescriptorOnly)
                m_setUpFault = SetUpFaultOfNode();
            m_strOpenFailure = bNoDescriptorOnly ? std::string("ibdev gave no descriptor") : OpenErrorOf("ibdev");
            Report(DeviceName() + " not opened: " + m_strOpenFailure
                   + (m_setUpFault ? ": " + Told(*m_setUpFault) : std::string()));
        }
        m_claim = {};
        return GpibOpenOutcome::ConnectionError;
    }
    m_iDevice = static_cast<int16_t>(iOpened);

    short iListener = 0;
    for (int iTry = 1; iTry <= kPresenceTries; ++iTry) {
        iListener = 0;
        m_gpib.ibln(m_iDevice, iAddress, 0, &iListener);
        if (iListener != 0)
            break;
        m_fnSleep(kPresencePauseMs);
    }
    if ((m_gpib.ibsta() & Gpib::ERR) || iListener == 0) {
        Report("no listener at address " + std::to_string(iAddress) + " of board " + std::to_string(iBoardNo)
               + " after " + std::to_string(kPresenceTries) + " tries"
               + ((m_gpib.ibsta() & Gpib::ERR) ? ": " + ErrorOf("ibln") : std::string()));
        m_gpib.ibonl(m_iDevice, 0);
        m_iDevice = 0;
        m_claim = {};
        return GpibOpenOutcome::DeviceNotFound;
    }
    m_strLastReport.clear();
    return GpibOpenOutcome::Connected;
}

void GpibLink::GpibClose()
{
    SetDriving(false);
    if (m_iDevice != 0) {
        m_gpib.ibonl(m_iDevice, 0);
        m_iDevice = 0;
    }
    if (m_iBoard != 0) {
        m_gpib.ibonl(m_iBoard, 0);
        m_iBoard = 0;
    }
    m_claim = {};
}

const std::string &GpibLink::ClaimRefusal() const
{
    return m_strClaimRefusal;
}

int16_t GpibLink::Board() const
{
    return m_iBoard;
}

int16_t GpibLink::Device() const
{
    return m_iDevice;
}

bool GpibLink::GpibSend(std::string_view strCommand)
{
    if (m_iDevice == 0)
        return false;
    std::string strLine(strCommand);
    strLine += "\r\n";
    m_gpib.ibwrt(m_iDevice, strLine.data(), static_cast<long>(strLine.size()));
    return Exchanged("ibwrt", false);
}

bool GpibLink::GpibReceive(std::string &strReply)
{
    std::string strBuffer(kReplyLength, ' ');
    if (m_iDevice == 0)
        return false;
    m_gpib.ibrd(m_iDevice, strBuffer.data(), kReplyLength);
    if (!Exchanged("ibrd", true))
        return false;
    strReply = std::move(strBuffer);
    return true;
}

bool GpibLink::GpibReceiveBinary(std::span<int16_t> aBuffer, int32_t lCount)
{
    if (m_iDevice == 0)
        return false;
    const size_t nCount = std::min<size_t>(static_cast<size_t>(std::max<int32_t>(lCount, 0)), aBuffer.size() * 2);

    // The read goes through a byte image of the elements, low byte first, so the layout
    // is the same on any host and the bytes not received come back unchanged.
    std::vector<unsigned char> aBytes(aBuffer.size() * 2);
    for (size_t i = 0; i < aBuffer.size(); ++i) {
        const auto iWord = static_cast<uint16_t>(aBuffer[i]);
        aBytes[2 * i] = static_cast<unsigned char>(iWord & 0xFF);
        aBytes[2 * i + 1] = static_cast<unsigned char>(iWord >> 8);
    }
    m_gpib.ibrd(m_iDevice, aBytes.data(), static_cast<long>(nCount));
    for (size_t i = 0; i < aBuffer.size(); ++i)
        aBuffer[i] = static_cast<int16_t>(aBytes[2 * i] | (aBytes[2 * i + 1] << 8));
    return Exchanged("ibrd", true);
}

void GpibLink::SrqClear()
{
    if (m_iDevice == 0)
        return;
    char cPoll = 0;
    for (int iPoll = 0; iPoll < kSrqClearMaxPolls; ++iPoll) {
        m_gpib.ibrsp(m_iDevice, &cPoll);
        if ((m_gpib.ibsta() & Gpib::ERR) || cPoll == 0)
            return;
    }
}

bool GpibLink::TimedOut() const
{
    return (m_gpib.ibsta() & Gpib::TIMO) != 0;
}

ServicePoll GpibLink::ServicePass(int16_t iBoardNo)
{
    const int16_t iSrq = SrqTest(m_gpib, iBoardNo);
    if (m_gpib.ibsta() & Gpib::ERR)
        return {ServicePoll::State::Error, 0};
    if (iSrq == 0)
        return {ServicePoll::State::None, 0};
    // The poll's own status is not looked at: the byte it leaves is what counts.
    char cPoll = 0;
    m_gpib.ibrsp(m_iDevice, &cPoll);
    return {ServicePoll::State::Requested, static_cast<uint8_t>(cPoll)};
}

bool GpibLink::SetBoardTimeout(int iTimeoutCode)
{
    if (m_iBoard == 0)
        return false;
    m_gpib.ibconfig(m_iBoard, Gpib::IbcTMO, iTimeoutCode);
    return (m_gpib.ibsta() & Gpib::ERR) == 0;
}

ServicePoll GpibLink::ServiceWait()
{
    if (m_iBoard == 0 || m_iDevice == 0)
        return {ServicePoll::State::Error, 0};
    m_gpib.ibwait(m_iBoard, Gpib::SRQI | Gpib::TIMO);
    if (m_gpib.ibsta() & Gpib::ERR)
        return {ServicePoll::State::Error, 0};
    if (!(m_gpib.ibsta() & Gpib::SRQI))
        return {ServicePoll::State::None, 0};
    char cPoll = 0;
    m_gpib.ibrsp(m_iDevice, &cPoll);
    return {ServicePoll::State::Requested, static_cast<uint8_t>(cPoll)};
}

void GpibLink::SetDriving(bool bDriving)
{
    if (m_iDriveSlot < 0)
        return;
    DriveSlot &slot = g_aDriveSlots[static_cast<size_t>(m_iDriveSlot)];
    if (bDriving && m_iDevice != 0) {
        slot.pGpib = &m_gpib;
        slot.m_iDevice = m_iDevice;
    } else {
        slot.m_iDevice = 0;
    }
}

bool GpibLink::Driving() const
{
    return m_iDriveSlot >= 0 && g_aDriveSlots[static_cast<size_t>(m_iDriveSlot)].m_iDevice != 0;
}

void GpibLink::SendToDrivesFromHandler(const char *pLine, long lCount)
{
    for (DriveSlot &slot : g_aDriveSlots) {
        const int iDriveDevice = slot.m_iDevice;
        GpibLibrary *pGpib = slot.pGpib;
        if (iDriveDevice != 0 && pGpib != nullptr)
            pGpib->ibwrt(iDriveDevice, pLine, lCount);
    }
}

void GpibLink::Report(std::string strLine)
{
    if (!m_fnDiagnostic || strLine == m_strLastReport)
        return;
    m_fnDiagnostic(strLine);
    m_strLastReport = std::move(strLine);
}

bool GpibLink::Exchanged(const char *strCall, bool bRead)
{
    const bool bFailed = (m_gpib.ibsta() & Gpib::ERR) != 0;
    if (bFailed) {
        if (!m_bExchangesFailing)
            Report("exchange with the " + DeviceName() + " failed: " + ErrorOf(strCall));
        m_bExchangesFailing = true;
        m_bReadFailed = bRead;
    } else if (m_bExchangesFailing && (bRead || !m_bReadFailed)) {
        // A device that takes lines but sends no reply has not recovered until it replies.
        Report("exchanges with the " + DeviceName() + " work again");
        m_bExchangesFailing = false;
    }
    return !bFailed;
}

long GpibLink::SystemErrorNumber() const
{
    return m_gpib.iberr() == Gpib::EDVR && m_gpib.ibcntl() > 0 ? m_gpib.ibcntl() : 0;
}

std::string GpibLink::ErrorOf(const char *strCall) const
{
    std::string strError = std::string(strCall) + " ended with " + Gpib::ErrorName(m_gpib.iberr());
    if (const long lErrno = SystemErrorNumber())
        strError += " " + SystemError(lErrno);
    return strError;
}

std::string GpibLink::OpenErrorOf(const char *strCall) const
{
    // After a failed open of the node linux-gpib's count holds EBADF from its own later call,
    // whatever the cause; the look at the node says the cause instead.
    if (m_gpib.iberr() == Gpib::EDVR && SystemErrorNumber() == EBADF && m_setUpFault)
        return std::string(strCall) + " ended with " + Gpib::ErrorName(Gpib::EDVR);
    return ErrorOf(strCall);
}

std::optional<SetUpFault> GpibLink::SetUpFaultOfNode() const
{
    if (m_gpib.iberr() != Gpib::EDVR)
        return std::nullopt;
    // A board named GPIBn is configured with minor n.
    return NodeFault(m_gpib.DeviceNode(m_iBoardNo), m_iBoardNo, SystemErrorNumber());
}

std::string GpibLink::Told(const SetUpFault &fault)
{
    return fault.strFound + "; " + fault.strFix;
}

const std::string &GpibLink::OpenFailure() const
{
    return m_strOpenFailure;
}

const std::optional<SetUpFault> &GpibLink::SetUpFaultFound() const
{
    return m_setUpFault;
}

std::string GpibLink::DeviceName() const
{
    return "device at address " + std::to_string(m_iAddress) + " of board " + std::to_string(m_iBoardNo);
}

} // namespace Velk
