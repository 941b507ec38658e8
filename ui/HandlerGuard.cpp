/*
 * Counts the running handlers through nested scopes and keeps a flag for each postponed action,
 * which the destructor of the outermost scope carries out.
 */
#include "HandlerGuard.h"

#include <utility>

HandlerGuard::HandlerGuard(std::function<void()> fnReleaseLost, std::function<void()> fnClose)
    : m_fnReleaseLost(std::move(fnReleaseLost)), m_fnClose(std::move(fnClose))
{
}

HandlerGuard::Scope::Scope(HandlerGuard &guard) : m_guard(guard)
{
    ++m_guard.m_iDepth;
}

HandlerGuard::Scope::~Scope()
{
    if (--m_guard.m_iDepth > 0)
        return;
    // The flag is cleared before the call, so a scope opened inside the callback can't run it
    // again.
    if (std::exchange(m_guard.m_bReleaseLost, false))
        m_guard.m_fnReleaseLost();
    if (std::exchange(m_guard.m_bCloseDeferred, false))
        m_guard.m_fnClose();
}

bool HandlerGuard::Running() const
{
    return m_iDepth > 0;
}

void HandlerGuard::ReleaseLost()
{
    if (Running())
        m_bReleaseLost = true;
    else
        m_fnReleaseLost();
}

void HandlerGuard::DeferClose()
{
    m_bCloseDeferred = true;
}
