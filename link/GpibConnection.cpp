/*
 * Opens the link in stages, board, device, then listener check, and a stage that fails sets its
 * descriptor back to 0. The board stays open after a device failure, until GpibClose or the next
 * GpibOpen, which closes first. The descriptors live with the caller, who must pass the same two
 * variables each time.
 */
#include "GpibConnection.h"

#include "GpibLibrary.h"

#include <chrono>
#include <string>
#include <thread>

namespace {
constexpr int kPresenceTries = 10;
constexpr int kPresencePauseMs = 20;
// BIN + REOS + LF as the end-of-string byte: every read ends at LF, binary replies too.
constexpr int kDeviceEos = Gpib::BIN | Gpib::REOS | 0x0A;
} // namespace

GpibOpenOutcome GpibOpen(GpibLibrary &gpib, const SleepFunction &fnSleep, int16_t &iBoard, int16_t &iDevice,
                         int16_t iBoardNo, int16_t iAddress)
{
    GpibClose(gpib, iBoard, iDevice);

    const std::string strName = "GPIB" + std::to_string(iBoardNo);
    iBoard = static_cast<int16_t>(gpib.ibfind(strName.c_str()));
    if (gpib.ibsta() & Gpib::ERR) {
        iBoard = 0;
        return GpibOpenOutcome::BoardNotFound;
    }

    // With automatic polling on, the library could serial-poll a requesting device by itself and
    // clear SRQ before the program sees it.
    gpib.ibconfig(iBoard, Gpib::IbcAUTOPOLL, 0);

    iDevice = static_cast<int16_t>(gpib.ibdev(iBoardNo, iAddress, 0, Gpib::T1s, 1, kDeviceEos));
    if (gpib.ibsta() & Gpib::ERR) {
        iDevice = 0;
        return GpibOpenOutcome::ConnectionError;
    }

    short iListener = 0;
    // Ten tries with 20 ms after each: a device that never answers costs 200 ms of pauses, besides
    // the calls themselves.
    for (int iTry = 1; iTry <= kPresenceTries; ++iTry) {
        iListener = 0;
        gpib.ibln(iDevice, iAddress, 0, &iListener);
        if (iListener != 0)
            break;
        fnSleep(kPresencePauseMs);
    }
    if ((gpib.ibsta() & Gpib::ERR) || iListener == 0) {
        gpib.ibonl(iDevice, 0);
        iDevice = 0;
        return GpibOpenOutcome::DeviceNotFound;
    }
    return GpibOpenOutcome::Connected;
}

void GpibClose(GpibLibrary &gpib, int16_t &iBoard, int16_t &iDevice)
{
    if (iDevice != 0) {
        gpib.ibonl(iDevice, 0);
        iDevice = 0;
    }
    if (iBoard != 0) {
        gpib.ibonl(iBoard, 0);
        iBoard = 0;
    }
}

void SystemSleep(int iMilliseconds)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(iMilliseconds));
}
