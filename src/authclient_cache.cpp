#include "authclient.h"

void AuthClient::clearCachedMessages(const QString &/*conversation*/)
{
}
