/*
 * Passes a single turn between threads with a flag, a count of waiting stops and one condition
 * variable; destroying a Hold gives the turn back.
 */
#include "StageBus.h"

namespace Velk {

StageBus::Hold::Hold(StageBus &bus) : m_pBus(&bus) {}

StageBus::Hold::Hold(Hold &&other) noexcept : m_pBus(other.m_pBus)
{
    // The emptied Hold must not release a turn it has passed on.
    other.m_pBus = nullptr;
}

StageBus::Hold::~Hold()
{
    if (m_pBus != nullptr)
        m_pBus->Release();
}

StageBus::Hold StageBus::Take()
{
    std::unique_lock lock(m_mtxTurn);
    m_cvFree.wait(lock, [this] { return !m_bTaken && m_iStopsWaiting == 0; });
    m_bTaken = true;
    return Hold(*this);
}

StageBus::Hold StageBus::TakeForStop()
{
    std::unique_lock lock(m_mtxTurn);
    ++m_iStopsWaiting;
    m_cvFree.wait(lock, [this] { return !m_bTaken; });
    --m_iStopsWaiting;
    m_bTaken = true;
    return Hold(*this);
}

void StageBus::Release()
{
    {
        const std::lock_guard lock(m_mtxTurn);
        m_bTaken = false;
    }
    // Waking one thread could pick an ordinary taker that must yield to a stop.
    m_cvFree.notify_all();
}

} // namespace Velk
