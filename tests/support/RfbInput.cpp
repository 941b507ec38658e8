#include "RfbInput.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

namespace {

constexpr char kVersion[] = "RFB 003.008\n";
constexpr uint8_t kSecurityNone = 1;
constexpr uint8_t kKeyEvent = 4;
constexpr uint8_t kPointerEvent = 5;
// A server that says nothing for this long has stopped answering.
constexpr int kReadTimeoutSeconds = 10;

uint32_t BigEndian32(const uint8_t *pBytes)
{
    return (uint32_t{pBytes[0]} << 24) | (uint32_t{pBytes[1]} << 16) | (uint32_t{pBytes[2]} << 8) | pBytes[3];
}

} // namespace

RfbInput::RfbInput(int iPort)
{
    m_iSocket = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const timeval timeout{kReadTimeoutSeconds, 0};
    setsockopt(m_iSocket, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(iPort));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(m_iSocket, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0) {
        m_strFailure = "no RFB server on port " + std::to_string(iPort);
        return;
    }
    if (!Greet()) {
        close(m_iSocket);
        m_iSocket = -1;
    }
}

RfbInput::~RfbInput()
{
    if (m_iSocket >= 0)
        close(m_iSocket);
}

bool RfbInput::Connected() const
{
    return m_iSocket >= 0 && m_strFailure.empty();
}

const std::string &RfbInput::Failure() const
{
    return m_strFailure;
}

bool RfbInput::Greet()
{
    std::array<char, 12> aServerVersion{};
    if (!ReadAll(aServerVersion.data(), aServerVersion.size()) || std::memcmp(aServerVersion.data(), "RFB ", 4) != 0) {
        m_strFailure = "the server did not greet as RFB";
        return false;
    }
    // 3.8: the security types offered, the one chosen, its result.
    uint8_t nTypes = 0;
    if (!WriteAll(kVersion, sizeof kVersion - 1) || !ReadAll(&nTypes, 1) || nTypes == 0) {
        m_strFailure = "the server offers no security type";
        return false;
    }
    std::vector<uint8_t> aTypes(nTypes);
    if (!ReadAll(aTypes.data(), aTypes.size())) {
        m_strFailure = "the server's security types were cut short";
        return false;
    }
    if (std::find(aTypes.begin(), aTypes.end(), kSecurityNone) == aTypes.end()) {
        m_strFailure = "the server asks for authentication";
        return false;
    }
    std::array<uint8_t, 4> aResult{};
    if (!WriteAll(&kSecurityNone, 1) || !ReadAll(aResult.data(), aResult.size()) || BigEndian32(aResult.data()) != 0) {
        m_strFailure = "the server refused the connection";
        return false;
    }
    // ClientInit asks for a shared session; ServerInit gives the framebuffer, its pixel format
    // and the desktop's name.
    const uint8_t iShared = 1;
    std::array<uint8_t, 24> aServerInit{};
    if (!WriteAll(&iShared, 1) || !ReadAll(aServerInit.data(), aServerInit.size())) {
        m_strFailure = "the server did not describe its framebuffer";
        return false;
    }
    std::vector<char> aName(BigEndian32(&aServerInit[20]));
    if (!ReadAll(aName.data(), aName.size())) {
        m_strFailure = "the server's desktop name was cut short";
        return false;
    }
    return true;
}

bool RfbInput::ReadAll(void *pBuffer, size_t nBytes)
{
    auto *pBytes = static_cast<char *>(pBuffer);
    while (nBytes > 0) {
        const ssize_t nRead = recv(m_iSocket, pBytes, nBytes, 0);
        if (nRead <= 0)
            return false;
        pBytes += nRead;
        nBytes -= static_cast<size_t>(nRead);
    }
    return true;
}

bool RfbInput::WriteAll(const void *pBuffer, size_t nBytes)
{
    const auto *pBytes = static_cast<const char *>(pBuffer);
    while (nBytes > 0) {
        const ssize_t nWritten = send(m_iSocket, pBytes, nBytes, MSG_NOSIGNAL);
        if (nWritten <= 0)
            return false;
        pBytes += nWritten;
        nBytes -= static_cast<size_t>(nWritten);
    }
    return true;
}

void RfbInput::MoveTo(int iX, int iY)
{
    m_iX = static_cast<uint16_t>(iX);
    m_iY = static_cast<uint16_t>(iY);
    SendPointer();
}

void RfbInput::Press(int iButton)
{
    m_iButtons = static_cast<uint8_t>(m_iButtons | (1u << (iButton - 1)));
    SendPointer();
}

void RfbInput::Release(int iButton)
{
    m_iButtons = static_cast<uint8_t>(m_iButtons & ~(1u << (iButton - 1)));
    SendPointer();
}

void RfbInput::Type(uint32_t iKeySym)
{
    SendKey(iKeySym, true);
    SendKey(iKeySym, false);
}

void RfbInput::SendPointer()
{
    const std::array<uint8_t, 6> aEvent = {kPointerEvent,
                                           m_iButtons,
                                           static_cast<uint8_t>(m_iX >> 8),
                                           static_cast<uint8_t>(m_iX),
                                           static_cast<uint8_t>(m_iY >> 8),
                                           static_cast<uint8_t>(m_iY)};
    WriteAll(aEvent.data(), aEvent.size());
}

void RfbInput::SendKey(uint32_t iKeySym, bool bDown)
{
    const std::array<uint8_t, 8> aEvent = {kKeyEvent,
                                           static_cast<uint8_t>(bDown ? 1 : 0),
                                           0,
                                           0,
                                           static_cast<uint8_t>(iKeySym >> 24),
                                           static_cast<uint8_t>(iKeySym >> 16),
                                           static_cast<uint8_t>(iKeySym >> 8),
                                           static_cast<uint8_t>(iKeySym)};
    WriteAll(aEvent.data(), aEvent.size());
}
