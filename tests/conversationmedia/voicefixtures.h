#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QObject>
#include <QProcess>
#include <QUrl>

#include <sys/stat.h>
#include <unistd.h>

// What the voice tests ask of files and the sound server: the audio object
// type an MPEG-4 file declares, folders of a given mode, links, the user id,
// a silent microphone.
class VoiceFixtures : public QObject
{
    Q_OBJECT
public:
    explicit VoiceFixtures(QObject *parent = nullptr)
        : QObject(parent)
    { }

    Q_INVOKABLE int uid() const { return int(getuid()); }

    // Suspends or resumes a source of the test's PulseAudio server: a
    // suspended microphone accepts recordings and passes no sound on.
    Q_INVOKABLE bool suspendSource(const QString &name, bool suspend) const
    {
        return QProcess::execute(QStringLiteral("pactl"),
                                 {QStringLiteral("suspend-source"), name,
                                  suspend ? QStringLiteral("1") : QStringLiteral("0")})
               == 0;
    }

    // The file's major brand ("M4A ", "mp42", ...), "" when it is no MPEG-4 file.
    Q_INVOKABLE QString majorBrand(const QUrl &file) const
    {
        const QByteArray bytes = read(file);
        if (bytes.size() < 12 || bytes.mid(4, 4) != "ftyp")
            return QString();
        return QString::fromLatin1(bytes.mid(8, 4));
    }

    // The objectTypeIndication of the first elementary stream descriptor
    // (0x40 for AAC, 0x6B for MP3), -1 when there is none.
    Q_INVOKABLE int esdsObjectType(const QUrl &file) const
    {
        const QByteArray bytes = read(file);
        int i = bytes.indexOf("esds");
        if (i < 0)
            return -1;
        i += 4 + 4; // the box name, then version and flags
        auto descriptor = [&](int tag) {
            if (i >= bytes.size() || quint8(bytes.at(i)) != tag)
                return false;
            ++i;
            for (int n = 0; n < 4 && i < bytes.size(); ++n) { // length: up to 4 bytes of 7 bits
                const bool more = quint8(bytes.at(i)) & 0x80;
                ++i;
                if (!more)
                    break;
            }
            return true;
        };
        if (!descriptor(0x03) || i + 3 > bytes.size())
            return -1;
        const quint8 flags = quint8(bytes.at(i + 2));
        i += 3;
        if (flags & 0x80)
            i += 2;
        if (flags & 0x40 && i < bytes.size())
            i += 1 + quint8(bytes.at(i));
        if (flags & 0x20)
            i += 2;
        if (!descriptor(0x04) || i >= bytes.size())
            return -1;
        return quint8(bytes.at(i));
    }

    // Makes a folder (and its parents) with the given mode; false on failure.
    Q_INVOKABLE bool makeFolder(const QString &path, int mode) const
    {
        if (!QDir().mkpath(path))
            return false;
        return ::chmod(QFile::encodeName(path).constData(), mode_t(mode)) == 0;
    }

    Q_INVOKABLE bool makeLink(const QString &target, const QString &link) const
    {
        return ::symlink(QFile::encodeName(target).constData(), QFile::encodeName(link).constData())
               == 0;
    }

    Q_INVOKABLE bool writeFile(const QString &path, const QString &text) const
    {
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly))
            return false;
        f.write(text.toUtf8());
        return true;
    }

    // A copy of `source` at `path` (any name: the bytes stay as they are).
    Q_INVOKABLE QUrl copyAs(const QUrl &source, const QString &path) const
    {
        QFile::remove(path);
        if (!QFile::copy(source.toLocalFile(), path))
            return QUrl();
        return QUrl::fromLocalFile(path);
    }

    // The file's bytes in base64, "" when it cannot be read.
    Q_INVOKABLE QString base64(const QUrl &file) const
    {
        return QString::fromLatin1(read(file).toBase64());
    }

    Q_INVOKABLE bool isLink(const QString &path) const
    {
        struct stat st;
        return ::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISLNK(st.st_mode);
    }

private:
    static QByteArray read(const QUrl &file)
    {
        QFile f(file.isLocalFile() ? file.toLocalFile() : file.toString());
        if (!f.open(QIODevice::ReadOnly))
            return QByteArray();
        return f.readAll();
    }
};
