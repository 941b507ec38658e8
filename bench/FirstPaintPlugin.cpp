/*
 * Hands the plugin's argument to a probe that installs itself, ignoring the key.
 */
#include "FirstPaintPlugin.h"

#include "FirstPaintProbe.h"

QObject *FirstPaintPlugin::create(const QString &, const QString &strWindowName)
{
    return new FirstPaintProbe(strWindowName);
}
