#pragma once

#include <QObject>
#include <QString>
#include <QUrl>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

// The private folder for captured media (photos, videos and voice clips
// being sent: the plaintext of encrypted messages). It lies in the temporary
// location, belongs to the user alone (0700) and its files are made
// private too (0600). One instance for the whole program, used from QML as
// the singleton `TakeFolder`.
//
// Only bare file names are accepted, and only files inside the folder are
// protected or removed, whatever path or URL a caller hands in.
class TakeFolder : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    explicit TakeFolder(QObject *parent = nullptr);

    // The folder's path, made on first use; empty when it cannot be made.
    Q_INVOKABLE QString folderPath();
    // Plain path of a file of that name in the folder; empty for a name with
    // a path in it, or without a folder.
    Q_INVOKABLE QString pathFor(const QString &fileName);
    // File URL for a recorder's output location. Qt 6.4's recorder writes
    // nothing when the URL's path needs escaping: for a folder whose path
    // does, the URL names a file of a second private folder (in the runtime
    // folder, else a fresh one in /tmp) that protect() and remove() accept too.
    Q_INVOKABLE QUrl urlFor(const QString &fileName);
    // File URL of any plain path; maps back to the same path.
    Q_INVOKABLE QUrl fileUrl(const QString &path) const;
    // Makes a file of the folder readable by the user alone (0600).
    Q_INVOKABLE bool protect(const QVariant &pathOrUrl);
    // Deletes a file of the folder; false for anything outside it.
    Q_INVOKABLE bool remove(const QVariant &pathOrUrl);

    // The same for native callers and tests.
    static QString ensureFolder();
    static QString recordingFolder();

private:
    static QString insidePath(const QVariant &pathOrUrl);
};
