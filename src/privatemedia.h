#pragma once

#include <QObject>
#include <QQmlEngine>
#include <QSet>
#include <QString>
#include <QUrl>

// The user's own folder for captured media under the temporary location.
// Voice clips, photos and videos taken in the app are the plaintext of
// encrypted messages, so they never lie in the shared temporary folder:
// they go into "kavlo-<uid>" below it, a folder only the user may enter
// (0700), and each file is made owner-only (0600). A folder of that name
// that is not a plain directory of ours with that mode is never used; a
// fresh private folder of a random name takes its place.
//
// From QML (import Kavlo): PrivateMedia.fileUrl(tempLocation, "kavlo_voice_", ".m4a").
class PrivateMedia : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    explicit PrivateMedia(QObject *parent = nullptr);

    // The private folder under `tempLocation` (a file URL or a plain path),
    // made when missing; an empty URL when none can be had.
    Q_INVOKABLE QUrl folderUrl(const QUrl &tempLocation);

    // A new file's URL in the private folder: prefix, the current time in
    // milliseconds, extension (e.g. "kavlo_voice_1700000000000.m4a"). The
    // file itself is not made. Empty when there is no private folder.
    Q_INVOKABLE QUrl fileUrl(const QUrl &tempLocation, const QString &prefix, const QString &extension);

    // Makes a file in a private folder owner-only. False when the file is
    // not in one or cannot be changed.
    Q_INVOKABLE bool restrictFile(const QUrl &file);

    // Deletes a file in a private folder (only there, and only a regular
    // file, never what a link points to). True when the file is gone.
    Q_INVOKABLE bool removeFile(const QUrl &file);

    // The plain path of a local file URL (escapes decoded), "" for others.
    Q_INVOKABLE QString localPath(const QUrl &file) const;

    // Whether the file lies directly in one of the private folders handed out.
    Q_INVOKABLE bool isPrivateFile(const QUrl &file) const;

private:
    QString ensureFolder(const QString &base);

    QSet<QString> m_folders; // canonical paths of the folders handed out
};
