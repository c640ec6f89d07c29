#include "autoupdater.h"

AutoUpdater::AutoUpdater(QObject *parent)
    : QObject(parent)
{
}
