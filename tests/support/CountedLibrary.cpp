/*
 * Counts calls by overriding the hook that ForwardingLibrary runs before forwarding.
 */
#include "CountedLibrary.h"

CountedLibrary::CountedLibrary(GpibLibrary &gpib) : ForwardingLibrary(gpib) {}

int64_t CountedLibrary::Calls() const
{
    return m_iCalls;
}

void CountedLibrary::Calling()
{
    ++m_iCalls;
}
