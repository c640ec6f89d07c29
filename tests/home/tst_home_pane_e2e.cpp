#include <QtQuickTest>

#include "../common/twofriends.h"

// Alice's home page and Bob's conversation page, each with a real session
// object, against the local chat service: `aliceSession` and `bobSession`.
QUICK_TEST_MAIN_WITH_SETUP(tst_home_pane_e2e, KavloClient::TwoFriendsSetup)
