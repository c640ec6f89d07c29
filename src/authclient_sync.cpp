#include "authclient.h"

void AuthClient::refreshFriends()
{
}

void AuthClient::pollSync()
{
}
