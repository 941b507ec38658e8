#pragma once

#include <sys/types.h>

#include <string>

// An X server of its own on a virtual screen, for the tests and figures taken under X,
// started with the object and ended with it.
class VirtualDisplay
{
public:
    VirtualDisplay();
    ~VirtualDisplay();

    VirtualDisplay(const VirtualDisplay &) = delete;
    VirtualDisplay &operator=(const VirtualDisplay &) = delete;

    // The display's name, such as ":1"; empty when the server could not be started.
    const std::string &Name() const;

private:
    pid_t m_iPid = 0;
    std::string m_strName;
};
