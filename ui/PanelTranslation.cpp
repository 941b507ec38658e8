/*
 * Looks for the catalogue relative to the executable's folder, not the working directory, so the
 * application object must exist first.
 */
#include "PanelTranslation.h"

#include <QCoreApplication>
#include <QDir>
#include <QLocale>
#include <QTranslator>

void InstallPanelTranslation(QCoreApplication &app)
{
    auto *pTranslator = new QTranslator(&app);
    const QString strFolder =
        QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("../share/velkcontrol/translations"));
    // An installed translator must outlive this call, hence the application as its parent.
    if (pTranslator->load(QLocale::system(), QStringLiteral("velkcontrol"), QStringLiteral("_"), strFolder))
        QCoreApplication::installTranslator(pTranslator);
    else
        delete pTranslator;
}
