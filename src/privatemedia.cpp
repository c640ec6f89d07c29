/*
 * Creates or reuses an owner-only folder, names files in it, and restricts or deletes such files.
 * folderUrl and fileUrl go through ensureFolder, which records each accepted folder in m_folders;
 * restrictFile and removeFile act only on paths directly inside a recorded one. The set lives in
 * memory, so a file from an earlier run is refused until its folder has been handed out again by
 * this object.
 */
#include "privatemedia.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>

#include <cerrno>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// QUrl("/tmp") has no scheme and gives "/tmp"; an https URL gives an empty string, which callers
// treat as a refusal.
QString pathOf(const QUrl &url)
{
    if (url.isLocalFile())
        return url.toLocalFile();
    if (url.scheme().isEmpty())
        return url.path();
    return QString();
}

// A directory (not a link) owned by us that nobody else may enter.
bool isOwnPrivateDir(const QByteArray &path)
{
    struct stat st;
    if (lstat(path.constData(), &st) != 0)
        return false;
    // The mask covers the group and other bits: 0700 passes, 0750 leaves 050 and fails.
    return S_ISDIR(st.st_mode) && st.st_uid == getuid() && (st.st_mode & 077) == 0;
}

} // namespace

PrivateMedia::PrivateMedia(QObject *parent) : QObject(parent) {}

QString PrivateMedia::ensureFolder(const QString &base)
{
    if (base.isEmpty())
        return QString();
    const QString cleanBase = QDir::cleanPath(base);
    const QString wanted = cleanBase + QStringLiteral("/kavlo-") + QString::number(getuid());
    const QByteArray wantedPath = QFile::encodeName(wanted);
    // An existing path is no failure yet; the check below decides whether it may be used.
    if (mkdir(wantedPath.constData(), 0700) != 0 && errno != EEXIST)
        return QString();
    if (isOwnPrivateDir(wantedPath)) {
        m_folders.insert(wanted);
        return wanted;
    }
    // Someone else's, a link, or too open: a folder of our own instead.
    for (const QString &folder : std::as_const(m_folders)) {
        // Reuses a random-named folder made earlier under the same base, so repeated calls do not
        // each create another.
        if (QFileInfo(folder).path() == cleanBase && isOwnPrivateDir(QFile::encodeName(folder)))
            return folder;
    }
    // mkdtemp replaces the six X characters in this buffer and creates the directory with mode
    // 0700.
    QByteArray pattern = wantedPath + "-XXXXXX";
    if (!mkdtemp(pattern.data()))
        return QString();
    const QString made = QFile::decodeName(pattern);
    m_folders.insert(made);
    return made;
}

QUrl PrivateMedia::folderUrl(const QUrl &tempLocation)
{
    const QString folder = ensureFolder(pathOf(tempLocation));
    return folder.isEmpty() ? QUrl() : QUrl::fromLocalFile(folder);
}

QUrl PrivateMedia::fileUrl(const QUrl &tempLocation, const QString &prefix, const QString &extension)
{
    const QString folder = ensureFolder(pathOf(tempLocation));
    if (folder.isEmpty())
        return QUrl();
    return QUrl::fromLocalFile(folder + QLatin1Char('/') + prefix
                               + QString::number(QDateTime::currentMSecsSinceEpoch()) + extension);
}

bool PrivateMedia::isPrivateFile(const QUrl &file) const
{
    const QString path = pathOf(file);
    if (path.isEmpty())
        return false;
    const QFileInfo info(path);
    // "<folder>/.." has the private folder as its parent path and would otherwise match.
    return info.fileName() != QLatin1String("..") && info.fileName() != QLatin1String(".")
           && m_folders.contains(QDir::cleanPath(info.path()));
}

bool PrivateMedia::restrictFile(const QUrl &file)
{
    if (!isPrivateFile(file))
        return false;
    const QByteArray path = QFile::encodeName(pathOf(file));
    struct stat st;
    // chmod follows links, so lstat rejects a link before its target could be changed.
    if (lstat(path.constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    return chmod(path.constData(), 0600) == 0;
}

bool PrivateMedia::removeFile(const QUrl &file)
{
    if (!isPrivateFile(file))
        return false;
    const QByteArray path = QFile::encodeName(pathOf(file));
    struct stat st;
    // A file that is already gone counts as removed.
    if (lstat(path.constData(), &st) != 0)
        return errno == ENOENT;
    if (S_ISDIR(st.st_mode))
        return false;
    return unlink(path.constData()) == 0 || errno == ENOENT;
}

QString PrivateMedia::localPath(const QUrl &file) const
{
    return file.isLocalFile() ? file.toLocalFile() : QString();
}
