#include "takefolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <cerrno>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Whether `path` is a real folder (no link) of this user with no access for
// others, after making it so where it can.
bool isPrivateFolder(const QByteArray &path)
{
    struct stat st;
    if (::lstat(path.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid())
        return false;
    if ((st.st_mode & 0777) != 0700 && ::chmod(path.constData(), 0700) != 0)
        return false;
    return true;
}

QString makeFolder()
{
    const QString temp = QStandardPaths::writableLocation(QStandardPaths::TempLocation);
    if (temp.isEmpty())
        return QString();
    // A folder of a stable name, so that takes of earlier runs stay together;
    // somebody else's folder (or a link) of that name is never used.
    const QString stable = temp + QStringLiteral("/kavlo-takes-") + QString::number(::getuid());
    const QByteArray stableName = QFile::encodeName(stable);
    if (::mkdir(stableName.constData(), 0700) == 0 || errno == EEXIST) {
        if (isPrivateFolder(stableName))
            return stable;
    }
    QByteArray pattern = QFile::encodeName(temp + QStringLiteral("/kavlo-takes-XXXXXX"));
    if (::mkdtemp(pattern.data()) == nullptr) {
        qWarning("TakeFolder: couldn't make a private folder in %s", qPrintable(temp));
        return QString();
    }
    return QFile::decodeName(pattern);
}

// Whether a path can be handed to the media recorder as a file URL: Qt 6.4's
// GStreamer recorder writes nothing (and reports nothing) when the URL's path
// needs escaping (a space, "#", "%", a non-ASCII letter).
bool recorderSafe(const QString &path)
{
    for (const QChar c : path) {
        const ushort u = c.unicode();
        const bool plain = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z')
                           || (u >= '0' && u <= '9') || u == '/' || u == '.' || u == '_'
                           || u == '-';
        if (!plain)
            return false;
    }
    return !path.isEmpty();
}

// A private folder for recordings when the take folder's path is not safe
// for the recorder: in the user's runtime folder, else a fresh one in /tmp.
QString makeRecordingFolder()
{
    const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (recorderSafe(runtime)) {
        const QString folder = runtime + QStringLiteral("/kavlo-takes");
        const QByteArray name = QFile::encodeName(folder);
        if ((::mkdir(name.constData(), 0700) == 0 || errno == EEXIST) && isPrivateFolder(name))
            return folder;
    }
    QByteArray pattern("/tmp/kavlo-takes-XXXXXX");
    if (::mkdtemp(pattern.data()) == nullptr) {
        qWarning("TakeFolder: couldn't make a private folder for recordings");
        return QString();
    }
    return QFile::decodeName(pattern);
}

} // namespace

TakeFolder::TakeFolder(QObject *parent)
    : QObject(parent)
{ }

QString TakeFolder::ensureFolder()
{
    static QString folder;
    if (folder.isEmpty() || !isPrivateFolder(QFile::encodeName(folder)))
        folder = makeFolder();
    return folder;
}

QString TakeFolder::folderPath() { return ensureFolder(); }

QString TakeFolder::pathFor(const QString &fileName)
{
    if (fileName.isEmpty() || fileName.contains(QLatin1Char('/')) || fileName == QLatin1String(".")
        || fileName == QLatin1String(".."))
        return QString();
    const QString folder = ensureFolder();
    if (folder.isEmpty())
        return QString();
    return folder + QLatin1Char('/') + fileName;
}

QString TakeFolder::recordingFolder()
{
    const QString folder = ensureFolder();
    if (folder.isEmpty() || recorderSafe(folder))
        return folder;
    static QString other;
    if (other.isEmpty() || !isPrivateFolder(QFile::encodeName(other)))
        other = makeRecordingFolder();
    return other;
}

QUrl TakeFolder::urlFor(const QString &fileName)
{
    const QString path = pathFor(fileName);
    if (path.isEmpty())
        return QUrl();
    const QString folder = recordingFolder();
    if (folder.isEmpty())
        return QUrl();
    return QUrl::fromLocalFile(folder + QLatin1Char('/') + fileName);
}

QUrl TakeFolder::fileUrl(const QString &path) const
{
    return path.isEmpty() ? QUrl() : QUrl::fromLocalFile(path);
}

QString TakeFolder::insidePath(const QVariant &pathOrUrl)
{
    QString path;
    if (pathOrUrl.userType() == QMetaType::QUrl) {
        const QUrl url = pathOrUrl.toUrl();
        if (!url.isLocalFile())
            return QString();
        path = url.toLocalFile();
    } else {
        const QString text = pathOrUrl.toString();
        const QUrl url(text);
        path = url.isLocalFile() ? url.toLocalFile() : text;
    }
    const QString folder = ensureFolder();
    if (path.isEmpty() || folder.isEmpty())
        return QString();
    const QFileInfo info(path);
    const QString where = QDir(info.absolutePath()).canonicalPath();
    if (info.isSymLink()
        || (where != QDir(folder).canonicalPath()
            && where != QDir(recordingFolder()).canonicalPath()))
        return QString();
    return info.absoluteFilePath();
}

bool TakeFolder::protect(const QVariant &pathOrUrl)
{
    const QString path = insidePath(pathOrUrl);
    return !path.isEmpty() && ::chmod(QFile::encodeName(path).constData(), 0600) == 0;
}

bool TakeFolder::remove(const QVariant &pathOrUrl)
{
    const QString path = insidePath(pathOrUrl);
    return !path.isEmpty() && QFileInfo(path).isFile() && QFile::remove(path);
}
