#pragma once

#include <cstdint>
#include <string>

// The operator's mouse and keyboard on a desktop that an RFB server shares, such as wayvnc on a
// Wayland compositor: a client of protocol 3.8 without security, in a shared session, that sends
// pointer and key events and reads nothing after the server's greeting. Where the server puts its
// input (a compositor's virtual pointer and keyboard), the events go as a real device's would.
class RfbInput
{
public:
    // Connects to the server on the loopback port iPort and goes through the greeting.
    explicit RfbInput(int iPort);
    ~RfbInput();

    RfbInput(const RfbInput &) = delete;
    RfbInput &operator=(const RfbInput &) = delete;

    bool Connected() const;
    // Why the greeting failed; empty once connected.
    const std::string &Failure() const;

    // In the shared framebuffer's pixels, which are the output's.
    void MoveTo(int iX, int iY);
    // iButton: 1 left, 2 middle, 3 right.
    void Press(int iButton);
    void Release(int iButton);
    // Presses and releases the key of an X keysym, such as 0xff09 for Tab.
    void Type(uint32_t iKeySym);

private:
    bool Greet();
    bool ReadAll(void *pBuffer, size_t nBytes);
    bool WriteAll(const void *pBuffer, size_t nBytes);
    void SendPointer();
    void SendKey(uint32_t iKeySym, bool bDown);

    int m_iSocket = -1;
    std::string m_strFailure;
    uint8_t m_iButtons = 0;
    uint16_t m_iX = 0;
    uint16_t m_iY = 0;
};
