# The QML module Kavlo 1.0: native core (a shared backing library) plus the
# QML components, icons, sounds and logo, all under qrc:/qt/qml/Kavlo/.

# Native sources of the core: every src/*.cpp except the entry point.
file(GLOB KAVLO_CORE_SOURCES CONFIGURE_DEPENDS
    ${CMAKE_CURRENT_SOURCE_DIR}/src/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/src/*.h)
list(FILTER KAVLO_CORE_SOURCES EXCLUDE REGEX "/src/main\\.cpp$")

# The component order below is the order of the qmldir's component lines.
set(KAVLO_QML_FILES
    qml/Theme.qml
    qml/ThemedIcon.qml
    qml/LoadingOverlay.qml
    qml/Main.qml
    qml/LoginPage.qml
    qml/SignupPage.qml
    qml/FriendsPage.qml
    qml/ChatPage.qml
    qml/ProfilePage.qml
    qml/SettingsPage.qml
    qml/ForgotPasswordPage.qml
    qml/ViewProfilePage.qml
    qml/ImageViewer.qml
    qml/VideoViewer.qml
    qml/CameraCapturePage.qml
    qml/GroupChatPage.qml
    qml/GroupInfoPanel.qml
    qml/CreateGroupChatDialog.qml
    qml/EmojiPickerSheet.qml
    qml/ReactionDetailsPopup.qml
    qml/presence.js
)

# Pieces shared by several pages: found by the pages through their folder,
# never listed as public components of the module.
set(KAVLO_SHARED_QML_FILES
    qml/controls/PageHeader.qml
    qml/controls/PageColumn.qml
    qml/controls/SectionCaption.qml
    qml/controls/AvatarTile.qml
    qml/controls/ActionButton.qml
    qml/controls/FieldBox.qml
    qml/controls/FieldInput.qml
    qml/controls/PolicyChecklist.qml
    qml/controls/RevealToggle.qml
    qml/controls/TextLink.qml
    qml/controls/StatusLine.qml
    qml/controls/PopupHeader.qml
    qml/controls/CardPopup.qml
    qml/controls/TextButton.qml
    qml/controls/FlatButton.qml
    qml/controls/ErrorLine.qml
    qml/controls/ToastLine.qml
    qml/controls/NameLines.qml
    qml/controls/initials.js
    qml/controls/listsync.js
    qml/controls/CircleButton.qml
    qml/controls/FullWindowPopup.qml
    qml/controls/emoji.js
    qml/controls/RememberRow.qml
    qml/controls/ConfirmPopup.qml
    qml/controls/OnDemand.qml
)
# The pieces of the conversation pages (bubbles, meta row, reactions,
# composer, formatters, emoji table).
list(APPEND KAVLO_SHARED_QML_FILES
    qml/conversation/formatters.js
    qml/conversation/reactions.js
    qml/conversation/chatloads.js
    qml/conversation/directemojis.js
    qml/conversation/groupemojis.js
    qml/conversation/messagerows.js
    qml/conversation/MetaRow.qml
    qml/conversation/MessageBubble.qml
    qml/conversation/MessageItem.qml
    qml/conversation/ReactionChips.qml
    qml/conversation/ReactionBadge.qml
    qml/conversation/QuickReactionBar.qml
    qml/conversation/TypingFooter.qml
    qml/conversation/HeaderGlyph.qml
    qml/conversation/MessageList.qml
    qml/conversation/GlyphWarmup.qml
)
# The voice recorder with its bar, the voice bubble's content, the composer
# and the emoji panel (it draws with controls/emoji.js), shared by the direct
# and the group page.
list(APPEND KAVLO_SHARED_QML_FILES
    qml/conversation/VoiceRecorder.qml
    qml/conversation/RecordingBar.qml
    qml/conversation/VoiceContent.qml
    qml/conversation/ComposerRow.qml
    qml/conversation/EmojiPanel.qml
)
# The screen both conversation pages are made of (their root element), its
# message row, the header's name, and the direct page's menu.
list(APPEND KAVLO_SHARED_QML_FILES
    qml/conversation/ConversationScreen.qml
    qml/conversation/ConversationRow.qml
    qml/conversation/ChatMenu.qml
    qml/conversation/HeaderTitle.qml
)
# The pieces of the main window: the update dialog.
list(APPEND KAVLO_SHARED_QML_FILES
    qml/shell/UpdateDialog.qml
    qml/shell/Pages.qml
)
# Sections of the camera page.
list(APPEND KAVLO_SHARED_QML_FILES
    qml/camera/LiveView.qml
    qml/camera/ReviewView.qml
    qml/camera/CameraControls.qml
    qml/camera/choices.js
)
# Sections of the settings page.
list(APPEND KAVLO_SHARED_QML_FILES
    qml/settings/PaletteSection.qml
    qml/settings/DeviceSection.qml
    qml/settings/DeviceBox.qml
    qml/settings/TwoFactorSection.qml
    qml/settings/BlockedList.qml
)
# Sections of the home page and the pieces only it uses.
list(APPEND KAVLO_SHARED_QML_FILES
    qml/home/conversations.js
    qml/home/HomeHeader.qml
    qml/home/ListButtons.qml
    qml/home/AddFriendRow.qml
    qml/home/SearchSuggestions.qml
    qml/home/ConversationList.qml
    qml/home/ConversationRow.qml
    qml/home/HomePopups.qml
    qml/home/FriendMenu.qml
    qml/home/ReportPopup.qml
    qml/home/ButtonPair.qml
    qml/home/RequestsPopup.qml
    qml/home/RequestRow.qml
)
# The sign-in page's forms.
list(APPEND KAVLO_SHARED_QML_FILES
    qml/signin/SetupForm.qml
    qml/signin/TwoFactorForm.qml
)
# Pieces of the group information panel.
list(APPEND KAVLO_SHARED_QML_FILES
    qml/groupinfo/CandidateList.qml
    qml/groupinfo/MemberRow.qml
    qml/groupinfo/roles.js
)
set_source_files_properties(${KAVLO_SHARED_QML_FILES} PROPERTIES QT_QML_SKIP_QMLDIR_ENTRY TRUE)
# qmllint 6.4 reads the module's files through its resource map and cannot
# follow a "../" directory import there (a piece in one folder using the shared
# controls of another). The pieces in sub-folders are linted from the source
# tree instead, by kavlo_pieces_qmllint below, with the same settings.
set(KAVLO_PIECES_QML_FILES ${KAVLO_SHARED_QML_FILES})
list(FILTER KAVLO_PIECES_QML_FILES INCLUDE REGEX "\\.qml$")
set_source_files_properties(${KAVLO_PIECES_QML_FILES} PROPERTIES QT_QML_SKIP_QMLLINT TRUE)
list(APPEND KAVLO_QML_FILES ${KAVLO_SHARED_QML_FILES})
set_source_files_properties(qml/Theme.qml PROPERTIES QT_QML_SINGLETON_TYPE TRUE)
# The function library is imported by relative file name, not declared as a type.
set_source_files_properties(qml/presence.js PROPERTIES QT_QML_SKIP_QMLDIR_ENTRY TRUE)

set(KAVLO_RESOURCES
    assets/message.wav
    assets/sent.wav
    assets/friend_request.wav
    assets/friend_added.wav
    assets/logo-512.png
    assets/icons/attach.svg
    assets/icons/camera-flip.svg
    assets/icons/camera.svg
    assets/icons/check-delivered.svg
    assets/icons/check-read.svg
    assets/icons/check-sent.svg
    assets/icons/emoji.svg
    assets/icons/mic.svg
    assets/icons/pause-black.svg
    assets/icons/pause-white.svg
    assets/icons/play-black.svg
    assets/icons/play-white.svg
    assets/icons/trash.svg
)

qt_add_library(kavlo_core SHARED)
qt_add_qml_module(kavlo_core
    URI Kavlo
    VERSION 1.0
    RESOURCE_PREFIX /qt/qml
    PLUGIN_TARGET kavlo_coreplugin
    TYPEINFO Kavlo.qmltypes
    QML_FILES ${KAVLO_QML_FILES}
    RESOURCES ${KAVLO_RESOURCES}
    SOURCES ${KAVLO_CORE_SOURCES}
    DEPENDENCIES QtQuick QtQuick.Controls QtMultimedia
)

add_custom_target(kavlo_pieces_qmllint
    COMMAND $<TARGET_FILE:Qt6::qmllint> --bare -I ${CMAKE_BINARY_DIR}/qml
        -I ${QT6_INSTALL_PREFIX}/${QT6_INSTALL_QML} ${KAVLO_PIECES_QML_FILES}
    WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}
    DEPENDS ${KAVLO_PIECES_QML_FILES}
    COMMAND_EXPAND_LISTS
    VERBATIM)
add_dependencies(kavlo_pieces_qmllint all_qmltyperegistrations)
add_dependencies(all_qmllint kavlo_pieces_qmllint)

target_include_directories(kavlo_core PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/src)
target_compile_definitions(kavlo_core PUBLIC
    KAVLO_VERSION="${PROJECT_VERSION}"
    KAVLO_API_BASE_URL="${KAVLO_API_BASE_URL}"
    KAVLO_UPDATE_PUBLIC_KEY="${KAVLO_UPDATE_PUBLIC_KEY}"
)
target_link_libraries(kavlo_core PUBLIC
    Qt6::Core Qt6::Gui Qt6::Network Qt6::Sql Qt6::Multimedia Qt6::Qml Qt6::Quick
    OpenSSL::Crypto PkgConfig::LIBSECRET)
# Programs that link the core use it through its static registration of the
# module and its resources, without naming any of its symbols: keep it linked.
target_link_options(kavlo_core INTERFACE "LINKER:--no-as-needed")
set_target_properties(kavlo_core PROPERTIES
    LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/lib)
