// A recorder of what a session object announces, and a lookup in its lists;
// shared by the sync reply tests (no service) and the tests against the local
// chat service.
#pragma once

#include "authclient.h"

#include <QList>
#include <QObject>
#include <QStringList>
#include <QUrl>
#include <QVariantList>
#include <QVariantMap>

namespace synctest {

// Records the announcements of a session object, in order.
struct Recorder
{
    QStringList events;
    QStringList sounds;
    QList<QStringList> notifications;
    QStringList errors;

    explicit Recorder(AuthClient &c)
    {
        QObject::connect(&c, &AuthClient::friendAdded,
                         [this](const QString &u) { events << "friendAdded:" + u; });
        QObject::connect(&c, &AuthClient::presenceChanged,
                         [this](const QString &u, const QString &s) {
                             events << "presenceChanged:" + u + ":" + s;
                         });
        QObject::connect(&c, &AuthClient::friendRequestIncoming,
                         [this](const QString &u, const QString &d) {
                             events << "friendRequestIncoming:" + u + ":" + d;
                         });
        QObject::connect(&c, &AuthClient::friendsChanged, [this] { events << "friendsChanged"; });
        QObject::connect(&c, &AuthClient::groupChatsChanged,
                         [this] { events << "groupChatsChanged"; });
        QObject::connect(&c, &AuthClient::chatError, [this](const QString &m) { errors << m; });
        c.soundObserver = [this](const QUrl &source) {
            sounds << source.fileName().section('.', 0, 0);
        };
        c.notificationObserver = [this](const QString &title, const QString &body,
                                        const QString &username, qint64 userId) {
            notifications << QStringList{title, body, username, QString::number(userId)};
        };
    }
    void clear()
    {
        events.clear();
        sounds.clear();
        notifications.clear();
        errors.clear();
    }
    // Events other than the two change signals every reply emits.
    QStringList announcements() const
    {
        QStringList out;
        for (const QString &e : events)
            if (e != QLatin1String("friendsChanged") && e != QLatin1String("groupChatsChanged"))
                out << e;
        return out;
    }
};

// The entry of `username` in a list of user maps; empty when absent.
inline QVariantMap findByName(const QVariantList &list, const QString &username)
{
    for (const QVariant &v : list)
        if (v.toMap().value("username").toString() == username)
            return v.toMap();
    return {};
}

} // namespace synctest
