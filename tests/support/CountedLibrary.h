#pragma once

#include "ForwardingLibrary.h"

#include <cstdint>

// Passes every call on to another library and counts them; reading the status word or
// the error code or the count is not a call.
class CountedLibrary final : public ForwardingLibrary
{
public:
    explicit CountedLibrary(GpibLibrary &gpib);

    int64_t Calls() const;

private:
    void Calling() override;

    int64_t m_iCalls = 0;
};
