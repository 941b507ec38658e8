#pragma once

#include <QGenericPlugin>

// Loaded by Qt into any program started with QT_QPA_GENERIC_PLUGINS=velkfirstpaint:NAME and
// this folder's plugins/ on QT_PLUGIN_PATH, so the panel's own program is timed unchanged.
class FirstPaintPlugin final : public QGenericPlugin
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID QGenericPluginFactoryInterface_iid FILE "FirstPaintPlugin.json")

public:
    QObject *create(const QString &strKey, const QString &strWindowName) override;
};
