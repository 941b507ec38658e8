#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

struct xcb_connection_t;

// The operator's mouse and keyboard on an X server, through its XTEST extension: the events
// come from the server as a real device's would, to whatever window holds the pointer or the
// grab there.
class XTestInput
{
public:
    // Connects to the X server strDisplay names.
    explicit XTestInput(const std::string &strDisplay);
    ~XTestInput();

    XTestInput(const XTestInput &) = delete;
    XTestInput &operator=(const XTestInput &) = delete;

    bool Connected() const;

    // Where the top-level window titled strTitle has its client area's top-left corner on the
    // screen; nothing while no such window is mapped.
    std::optional<std::pair<int, int>> WindowOrigin(const std::string &strTitle);

    void MoveTo(int iX, int iY);
    // iButton: 1 left, 2 middle, 3 right.
    void Press(int iButton);
    void Release(int iButton);
    // Presses and releases the key that gives cKey ('0' to '9', 'a' to 'z').
    void Type(char cKey);
    // Waits until the server has handled every request sent so far.
    void Sync();

private:
    uint8_t KeyCode(uint32_t iKeySym);

    xcb_connection_t *m_pConnection = nullptr;
    uint32_t m_iRoot = 0;
};
