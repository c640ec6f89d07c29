#include <QtQuickTest>

#include "../common/twofriends.h"

// Two users, each with a real session object and a real conversation page,
// talk through the local chat service. The QML side sees the two session
// objects as `aliceSession` and `bobSession`.
QUICK_TEST_MAIN_WITH_SETUP(tst_chat_e2e, KavloClient::TwoFriendsSetup)
