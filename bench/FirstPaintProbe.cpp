#include "FirstPaintProbe.h"

#include <QCoreApplication>
#include <QEvent>
#include <QWidget>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>

namespace {

// VmHWM counts only this program's pages; getrusage would also count those of the
// process that started it, which it shared until exec.
long PeakResidentKb()
{
    std::ifstream status("/proc/self/status");
    for (std::string strLine; std::getline(status, strLine);) {
        if (strLine.rfind("VmHWM:", 0) == 0)
            return std::stol(strLine.substr(6));
    }
    return -1;
}

} // namespace

FirstPaintProbe::FirstPaintProbe(QString strWindowName) : m_strWindowName(std::move(strWindowName))
{
    QCoreApplication::instance()->installEventFilter(this);
}

bool FirstPaintProbe::eventFilter(QObject *pWatched, QEvent *pEvent)
{
    if (m_bReported)
        return false;
    const bool bPaint = pEvent->type() == QEvent::Paint && pWatched->isWidgetType();
    auto *pWidget = bPaint ? static_cast<QWidget *>(pWatched) : nullptr;
    if (!m_pWindow) {
        if (pWidget && pWidget->isWindow() && pWidget->objectName() == m_strWindowName) {
            m_pWindow = pWidget;
            // Ends the frame even in a program that has nothing else to do after it.
            QMetaObject::invokeMethod(
                this, [] {}, Qt::QueuedConnection);
        }
        return false;
    }
    if (pWidget && m_pWindow->isAncestorOf(pWidget))
        return false;
    Report();
    return false;
}

void FirstPaintProbe::Report()
{
    m_bReported = true;
    const auto tNow = std::chrono::steady_clock::now().time_since_epoch();
    std::printf("velk-first-paint %lld %ld\n",
                static_cast<long long>(std::chrono::duration_cast<std::chrono::nanoseconds>(tNow).count()),
                PeakResidentKb());
    std::fflush(stdout);
    QCoreApplication::quit();
}
