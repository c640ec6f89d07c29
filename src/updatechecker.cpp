#include "updatechecker.h"

UpdateChecker::UpdateChecker(QObject *parent)
    : QObject(parent)
{
}
