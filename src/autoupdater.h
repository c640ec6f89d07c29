#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>

class AutoUpdater : public QObject
{
    Q_OBJECT
    QML_ELEMENT
public:
    explicit AutoUpdater(QObject *parent = nullptr);
};
