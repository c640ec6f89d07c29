pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Kavlo

// The pages above the sign-in page and their wiring into the window's page
// stack. The window loads this file after its first frame (or at the first
// push, whichever comes first), so that the first frame pays for the sign-in
// page alone and not for every page, popup and media type behind it.
QtObject {
    id: pages

    // The main window: its session object and `closePage()`.
    required property var shell
    required property StackView stack

    property Component signup: Component {
        SignupPage {
            id: signupPage
            objectName: "signupPage"
            session: pages.shell.sessionClient
            onBack: pages.shell.closePage(signupPage)
            onSignedUp: pages.stack.push(pages.friends)
        }
    }

    property Component forgotPassword: Component {
        ForgotPasswordPage {
            id: forgotPasswordPage
            objectName: "forgotPasswordPage"
            session: pages.shell.sessionClient
            onBack: pages.shell.closePage(forgotPasswordPage)
        }
    }

    property Component friends: Component {
        FriendsPage {
            objectName: "friendsPage"
            session: pages.shell.sessionClient
            onOpenChat: (username, displayName) => pages.stack.push(pages.chat,
                                                                    { friendUsername: username, friendDisplayName: displayName })
            onOpenProfile: pages.stack.push(pages.profile)
            onOpenUserProfile: username => pages.stack.push(pages.viewProfile, { username: username })
            onOpenGroupChat: (groupId, groupName) => pages.stack.push(pages.groupChat,
                                                                      { groupId: groupId, groupName: groupName })
        }
    }

    property Component chat: Component {
        ChatPage {
            id: chatPage
            objectName: "chatPage"
            session: pages.shell.sessionClient
            onBack: pages.shell.closePage(chatPage)
            onOpenProfile: username => pages.stack.push(pages.viewProfile, { username: username })
        }
    }

    property Component profile: Component {
        ProfilePage {
            id: profilePage
            objectName: "profilePage"
            session: pages.shell.sessionClient
            onBack: pages.shell.closePage(profilePage)
            onOpenSettings: pages.stack.push(pages.settings)
        }
    }

    property Component settings: Component {
        SettingsPage {
            id: settingsPage
            objectName: "settingsPage"
            session: pages.shell.sessionClient
            onBack: pages.shell.closePage(settingsPage)
        }
    }

    property Component viewProfile: Component {
        ViewProfilePage {
            id: viewProfilePage
            objectName: "viewProfilePage"
            session: pages.shell.sessionClient
            onBack: pages.shell.closePage(viewProfilePage)
            onOpenChat: (username, displayName) => pages.stack.push(pages.chat,
                                                                    { friendUsername: username, friendDisplayName: displayName })
        }
    }

    property Component groupChat: Component {
        GroupChatPage {
            id: groupChatPage
            objectName: "groupChatPage"
            session: pages.shell.sessionClient
            onBack: pages.shell.closePage(groupChatPage)
            onOpenUserProfile: username => pages.stack.push(pages.viewProfile, { username: username })
        }
    }
}
