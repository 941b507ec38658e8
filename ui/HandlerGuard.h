#pragma once

#include <functional>

// The release handler processes events while it waits for a move, and a field's message box
// runs its own event loop inside the press or the release handler. What arrives meanwhile
// must not change the window's state under the handler that goes on afterwards, so a release
// found lost and a close accepted while any guarded handler runs are carried out when the
// outermost one returns: the lost release first, so the stop line goes out before the link
// closes.
class HandlerGuard
{
public:
    // fnReleaseLost acts on the move buttons whose release went elsewhere; fnClose closes
    // the window.
    HandlerGuard(std::function<void()> fnReleaseLost, std::function<void()> fnClose);

    // A guarded handler, for the scope's lifetime.
    class Scope
    {
    public:
        explicit Scope(HandlerGuard &guard);
        ~Scope();

        Scope(const Scope &) = delete;
        Scope &operator=(const Scope &) = delete;

    private:
        HandlerGuard &m_guard;
    };

    bool Running() const;
    // Acts on lost releases now, or when the outermost guarded handler returns.
    void ReleaseLost();
    // Only while a guarded handler runs: the close waits for the outermost one to return.
    void DeferClose();

private:
    std::function<void()> m_fnReleaseLost;
    std::function<void()> m_fnClose;
    int m_iDepth = 0;
    bool m_bReleaseLost = false;
    bool m_bCloseDeferred = false;
};
