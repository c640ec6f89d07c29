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

} // namespace

TakeFolder::TakeFolder(QObject *parent) : QObject(parent) { }

QString TakeFolder::ensureFolder()
{
    static QString folder;
    if (folder.isEmpty() || !isPrivateFolder(QFile::encodeName(folder)))
        folder = makeFolder();
    return folder;
}

QString TakeFolder::folderPath()
{
    return ensureFolder();
}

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

QUrl TakeFolder::urlFor(const QString &fileName)
{
    const QString path = pathFor(fileName);
    return path.isEmpty() ? QUrl() : QUrl::fromLocalFile(path);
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
    if (info.isSymLink() || QDir(info.absolutePath()).canonicalPath() != QDir(folder).canonicalPath())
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
