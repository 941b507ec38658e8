#include "SimSrqHolder.h"

SimSrqHolder::SimSrqHolder(uint8_t iByte) : iPollByte(static_cast<uint8_t>(iByte & ~0x40)) {}

void SimSrqHolder::SetHolding(bool bValue)
{
    bHolding = bValue;
}

bool SimSrqHolder::Holding() const
{
    return bHolding;
}

int SimSrqHolder::Polls() const
{
    return iPolls;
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
    return bHolding;
}

std::optional<uint8_t> SimSrqHolder::SerialPoll()
{
    ++iPolls;
    return iPollByte;
}
