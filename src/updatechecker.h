#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>

class UpdateChecker : public QObject
{
    Q_OBJECT
    QML_ELEMENT
public:
    explicit UpdateChecker(QObject *parent = nullptr);
};
