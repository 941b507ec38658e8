#include "GpibLibrary.h"

int16_t SrqTest(GpibLibrary &gpib, int16_t iBoard)
{
    gpib.ibwait(iBoard, 0);
    return (gpib.ibsta() & Gpib::SRQI) ? 1 : 0;
}
