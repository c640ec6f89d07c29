/*
 * Tests the Kavlo QML module through its resources: the listed files exist, qmldir declares the
 * expected names in order, and Main.qml loads as a window. The tests share no state, so each can
 * run alone. resourcesPresent takes one path per run from resourcesPresent_data, while the other
 * two open fixed paths.
 */
#include <QFile>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QtTest>

// The module's resources are where the components and the session object expect them.
class TestModule : public QObject
{
    Q_OBJECT
private slots:
    void resourcesPresent_data()
    {
        QTest::addColumn<QString>("path");
        for (const char *p :
             {":/qt/qml/Kavlo/qmldir", ":/qt/qml/Kavlo/qml/Main.qml",
              ":/qt/qml/Kavlo/qml/presence.js", ":/qt/qml/Kavlo/assets/message.wav",
              ":/qt/qml/Kavlo/assets/sent.wav", ":/qt/qml/Kavlo/assets/friend_request.wav",
              ":/qt/qml/Kavlo/assets/friend_added.wav", ":/qt/qml/Kavlo/assets/logo-512.png",
              ":/qt/qml/Kavlo/assets/icons/mic.svg"})
            QTest::newRow(p) << QString::fromLatin1(p);
    }
    void resourcesPresent()
    {
        QFETCH(QString, path);
        QVERIFY2(QFile::exists(path), qPrintable(path));
    }

    void qmldirDeclaresComponentsInOrder()
    {
        QFile f(QStringLiteral(":/qt/qml/Kavlo/qmldir"));
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QStringList lines = QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'));
        QStringList components;
        for (const QString &line : lines) {
            // A line of the form "ThemedIcon 1.0 file" gives three words with 1.0 in the middle,
            // so ThemedIcon is collected. The Theme line has four words because of its leading
            // "singleton", so it is left out here and checked on its own below.
            const QStringList words = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
            if (words.size() == 3 && words.at(1) == QLatin1String("1.0"))
                components << words.at(0);
        }
        // The lists are compared by position as well as name, so a component added, dropped or
        // moved in qmldir fails until this list matches.
        const QStringList expected = {QStringLiteral("ThemedIcon"),
                                      QStringLiteral("LoadingOverlay"),
                                      QStringLiteral("Main"),
                                      QStringLiteral("LoginPage"),
                                      QStringLiteral("SignupPage"),
                                      QStringLiteral("FriendsPage"),
                                      QStringLiteral("ChatPage"),
                                      QStringLiteral("ProfilePage"),
                                      QStringLiteral("SettingsPage"),
                                      QStringLiteral("ForgotPasswordPage"),
                                      QStringLiteral("ViewProfilePage"),
                                      QStringLiteral("ImageViewer"),
                                      QStringLiteral("VideoViewer"),
                                      QStringLiteral("CameraCapturePage"),
                                      QStringLiteral("GroupChatPage"),
                                      QStringLiteral("GroupInfoPanel"),
                                      QStringLiteral("CreateGroupChatDialog"),
                                      QStringLiteral("EmojiPickerSheet"),
                                      QStringLiteral("ReactionDetailsPopup")};
        QCOMPARE(components, expected);
        // The lookup compares entire lines, so a trailing space or carriage return in qmldir would
        // fail it.
        QVERIFY(lines.contains(QStringLiteral("module Kavlo")));
        QVERIFY(lines.contains(QStringLiteral("singleton Theme 1.0 qml/Theme.qml")));
        QVERIFY(lines.contains(QStringLiteral("prefer :/qt/qml/Kavlo/")));
    }

    void mainWindowLoads()
    {
        QQmlApplicationEngine engine;
        engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
        engine.load(QUrl(QStringLiteral("qrc:/qt/qml/Kavlo/qml/Main.qml")));
        // A failed load leaves no root objects, so this ends the test before constFirst is called
        // on an empty list.
        QCOMPARE(engine.rootObjects().size(), 1);
        auto *window = qobject_cast<QQuickWindow *>(engine.rootObjects().constFirst());
        // The cast gives null when the root is not a window, and title() must not be reached then.
        QVERIFY(window);
        QCOMPARE(window->title(), QStringLiteral("Kavlo"));
    }
};

// Loading a window needs a GUI application object, which the guiless main would not create.
QTEST_MAIN(TestModule)
#include "tst_module.moc"
