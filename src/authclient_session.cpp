#include "authclient.h"

void AuthClient::tryResumeSession()
{
}

void AuthClient::logout()
{
}
