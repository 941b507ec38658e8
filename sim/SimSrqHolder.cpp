/*
 * Keeps a hold flag, a fixed poll byte and a poll count; polling raises the count and leaves the
 * flag alone.
 */
#include "SimSrqHolder.h"

// 0x41 becomes 0x01: the other seven bits stay.
SimSrqHolder::SimSrqHolder(uint8_t iByte) : m_iPollByte(static_cast<uint8_t>(iByte & ~0x40)) {}

void SimSrqHolder::SetHolding(bool bValue)
{
    m_bHolding = bValue;
}

bool SimSrqHolder::Holding() const
{
    return m_bHolding;
}

int SimSrqHolder::Polls() const
{
    return m_iPolls;
}

bool SimSrqHolder::Listening()
{
    return true;
}

void SimSrqHolder::Receive(std::string_view, bool) {}

std::optional<uint8_t> SimSrqHolder::Talk(bool &)
{
    return std::nullopt;
}

bool SimSrqHolder::RequestingService()
{
    return m_bHolding;
}

std::optional<uint8_t> SimSrqHolder::SerialPoll()
{
    ++m_iPolls;
    return m_iPollByte;
}
