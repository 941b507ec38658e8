#include "DisplayLoss.h"

#include "CommandLines.h"
#include "GpibLink.h"

#include <QCoreApplication>
#include <QLoggingCategory>
#include <QThread>

#include <atomic>
#include <chrono>
#include <memory>
#include <semaphore>
#include <string>

namespace {

constexpr std::chrono::milliseconds kHandOverLimit{1500};

std::atomic<void (*)()> g_fnStop{nullptr};
QtMessageHandler g_fnPreviousHandler = nullptr;
QLoggingCategory::CategoryFilter g_fnPreviousFilter = nullptr;
// Built before any warning can need it, for a thread that writes it itself.
std::string g_strStopLine;

// Whether strMessage is the Wayland plugin's last word before it ends the process: "The
// Wayland connection broke. Did the Wayland compositor die?" or "The Wayland connection
// experienced a fatal error: ...", later versions' variants starting the same.
bool EndsTheProcess(const QString &strMessage)
{
    return strMessage.startsWith(QLatin1String("The Wayland connection "));
}

void StopBeforeTheEnd(void (*fnStop)())
{
    QCoreApplication *pApp = QCoreApplication::instance();
    if (pApp && QThread::currentThread() == pApp->thread()) {
        fnStop();
        return;
    }
    // Shared, since the main thread may come to it only after this thread has given up waiting.
    const auto pDone = std::make_shared<std::binary_semaphore>(0);
    if (pApp)
        QMetaObject::invokeMethod(
            pApp,
            [fnStop, pDone] {
                fnStop();
                pDone->release();
            },
            Qt::QueuedConnection);
    if (!pDone->try_acquire_for(kHandOverLimit))
        Velk::GpibLink::SendToDrivesFromHandler(g_strStopLine.data(), static_cast<long>(g_strStopLine.size()));
}

void OnMessage(QtMsgType eType, const QMessageLogContext &context, const QString &strMessage)
{
    if (void (*fnStop)() = g_fnStop.load(); fnStop && EndsTheProcess(strMessage))
        StopBeforeTheEnd(fnStop);
    g_fnPreviousHandler(eType, context, strMessage);
}

// The plugin's warning is one of the default category's.
void KeepWarnings(QLoggingCategory *pCategory)
{
    // Qt applies a new filter to every category before it hands back the one it replaces.
    if (g_fnPreviousFilter)
        g_fnPreviousFilter(pCategory);
    if (qstrcmp(pCategory->categoryName(), "default") == 0)
        pCategory->setEnabled(QtWarningMsg, true);
}

} // namespace

void InstallDisplayLossStop(void (*fnStop)())
{
    if (g_fnStop.exchange(fnStop) != nullptr)
        return;
    g_strStopLine = CommandLines::Stop() + "\r\n";
    g_fnPreviousHandler = qInstallMessageHandler(&OnMessage);
    g_fnPreviousFilter = QLoggingCategory::installFilter(&KeepWarnings);
}
