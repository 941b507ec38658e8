#pragma once

#include <condition_variable>
#include <mutex>

namespace Velk {

// The turn on one GPIB library, shared by every link that goes through it: the threads of a
// program (one per client request, one per axis watching a move) would otherwise mix their
// lines and replies on the bus, and one call's status with another's. A stop goes first: it
// waits for the exchange in flight and never behind the requests that queued before it.
class StageBus
{
public:
    // Proof of the turn, which every operation of a link takes; the turn ends with it.
    class Hold
    {
    public:
        Hold(Hold &&other) noexcept;
        Hold &operator=(Hold &&) = delete;
        Hold(const Hold &) = delete;
        Hold &operator=(const Hold &) = delete;
        ~Hold();

    private:
        friend class StageBus;
        explicit Hold(StageBus &bus);

        StageBus *m_pBus;
    };

    StageBus() = default;
    StageBus(const StageBus &) = delete;
    StageBus &operator=(const StageBus &) = delete;

    // The turn after every stop that is waiting for one.
    Hold Take();
    // The turn as soon as the one who holds it lets go.
    Hold TakeForStop();

private:
    void Release();

    std::mutex m_mtxTurn;
    std::condition_variable m_cvFree;
    bool m_bTaken = false;
    int m_iStopsWaiting = 0;
};

} // namespace Velk
