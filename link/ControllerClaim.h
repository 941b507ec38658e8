#pragma once

#include <string>

namespace Velk {

// The rule a refused program is told.
inline constexpr const char *kOneProgramAtATime = "one program at a time drives a controller";

// One program's exclusive hold on a controller, a board number and a primary address, against
// every other program of every user on the machine: an advisory lock on a file that the
// operating system drops when the holder's process ends, however it ends. The file names its
// holder for whoever is refused.
class ControllerClaim
{
public:
    ControllerClaim() = default;
    ~ControllerClaim();
    ControllerClaim(ControllerClaim &&other) noexcept;
    ControllerClaim &operator=(ControllerClaim &&other) noexcept;
    ControllerClaim(const ControllerClaim &) = delete;
    ControllerClaim &operator=(const ControllerClaim &) = delete;

    // The claim on board iBoardNo and address iAddress, its file in strDirectory.
    static ControllerClaim Take(const std::string &strDirectory, int iBoardNo, int iAddress);

    bool Held() const;
    // Why it is not held: "velkcontrol-tango (process 4242)" holds it, or the file could not be used.
    const std::string &Refusal() const;

private:
    int m_iFile = -1;
    std::string m_strRefusal;
};

} // namespace Velk
