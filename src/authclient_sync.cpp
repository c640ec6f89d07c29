#include "authclient.h"

void AuthClient::refreshFriends()
{
}

void AuthClient::pollSync()
{
}

void AuthClient::playSound(QSoundEffect &effect)
{
    if (m_myPresenceStatus == QLatin1String("away"))
        return;
    if (soundObserver)
        soundObserver(effect.source());
    effect.play();
}
