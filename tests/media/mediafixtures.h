#pragma once

#include <QColor>
#include <QCoreApplication>
#include <QMouseEvent>
#include <QQuickItem>
#include <QQuickWindow>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QObject>
#include <QPainter>
#include <QProcess>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUrl>

#include <sys/stat.h>

// Media made by the tests themselves, in a folder of their own: pictures
// written with Qt's image writer, clips made with gst-launch-1.0 and files
// that are no media at all. Also answers questions about files on disk.
class MediaFixtures : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString folder READ folder CONSTANT)
public:
    explicit MediaFixtures(QObject *parent = nullptr)
        : QObject(parent)
    { }

    QString folder() const { return m_dir.path(); }

    // A picture whose left half is `left` and right half `right`.
    Q_INVOKABLE QUrl halves(const QString &name, int width, int height, const QColor &left,
                            const QColor &right)
    {
        QImage image(width, height, QImage::Format_RGB32);
        QPainter painter(&image);
        painter.fillRect(0, 0, width / 2, height, left);
        painter.fillRect(width / 2, 0, width - width / 2, height, right);
        painter.end();
        const QString path = m_dir.filePath(name);
        if (!image.save(path))
            return QUrl();
        return QUrl::fromLocalFile(path);
    }

    // A file of the given name holding bytes that are no picture or video.
    Q_INVOKABLE QUrl damaged(const QString &name)
    {
        const QString path = m_dir.filePath(name);
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly))
            return QUrl();
        f.write(QByteArray::fromHex("ffd8ffe000104a464946")); // a JPEG start, then nothing usable
        f.write(QByteArray(4096, '\x5a'));
        f.close();
        return QUrl::fromLocalFile(path);
    }

    // Bytes that no media reader recognises, under any name.
    Q_INVOKABLE QUrl junk(const QString &name)
    {
        QFile f(m_dir.filePath(name));
        if (!f.open(QIODevice::WriteOnly))
            return QUrl();
        quint32 x = 2463534242u;
        QByteArray bytes(8192, Qt::Uninitialized);
        for (char &c : bytes) {
            x ^= x << 13;
            x ^= x >> 17;
            x ^= x << 5;
            c = char(x & 0xff);
        }
        f.write(bytes);
        return QUrl::fromLocalFile(f.fileName());
    }

    // The first `bytes` bytes of a file, as a cut-off download would leave it.
    Q_INVOKABLE QUrl truncated(const QUrl &source, const QString &name, int bytes)
    {
        QFile in(source.toLocalFile());
        QFile out(m_dir.filePath(name));
        if (!in.open(QIODevice::ReadOnly) || !out.open(QIODevice::WriteOnly))
            return QUrl();
        out.write(in.read(bytes));
        return QUrl::fromLocalFile(out.fileName());
    }

    // An H.264 + AAC clip in MP4 of `seconds` length with a moving test
    // picture and a tone; an empty URL when the encoders are missing.
    Q_INVOKABLE QUrl clip(const QString &name, int seconds, int width, int height)
    {
        const QString path = m_dir.filePath(name);
        if (QFileInfo::exists(path))
            return QUrl::fromLocalFile(path);
        const int frames = seconds * 30;
        const int audioBuffers = seconds * 44100 / 1024 + 1;
        const QString pipeline =
                QStringLiteral("videotestsrc num-buffers=%1 pattern=smpte ! "
                               "video/x-raw,width=%2,height=%3,framerate=30/1 ! videoconvert ! "
                               "openh264enc ! h264parse ! mp4mux name=mux ! filesink location=%4 "
                               "audiotestsrc num-buffers=%5 ! audioconvert ! avenc_aac ! "
                               "aacparse ! mux.")
                        .arg(frames)
                        .arg(width)
                        .arg(height)
                        .arg(path)
                        .arg(audioBuffers);
        QProcess gst;
        gst.setProgram(QStringLiteral("gst-launch-1.0"));
        gst.setArguments(QStringList{QStringLiteral("-q"), QStringLiteral("-e")}
                         + QProcess::splitCommand(pipeline));
        gst.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        gst.start();
        if (!gst.waitForFinished(120000) || gst.exitCode() != 0 || !QFileInfo::exists(path)) {
            qWarning("MediaFixtures: couldn't make %s", qPrintable(name));
            return QUrl();
        }
        return QUrl::fromLocalFile(path);
    }

    // Permission bits of a file or folder (path or file URL), -1 when absent.
    Q_INVOKABLE int mode(const QString &pathOrUrl) const
    {
        struct stat st;
        if (::lstat(QFile::encodeName(localPath(pathOrUrl)).constData(), &st) != 0)
            return -1;
        return int(st.st_mode & 07777);
    }

    Q_INVOKABLE bool exists(const QString &pathOrUrl) const
    {
        return QFileInfo::exists(localPath(pathOrUrl));
    }

    Q_INVOKABLE qint64 size(const QString &pathOrUrl) const
    {
        return QFileInfo(localPath(pathOrUrl)).size();
    }

    // Names in a folder (path or URL), sorted; empty when it is absent.
    Q_INVOKABLE QStringList entries(const QString &pathOrUrl) const
    {
        return QDir(localPath(pathOrUrl)).entryList(QDir::Files | QDir::NoDotAndDotDot, QDir::Name);
    }

    Q_INVOKABLE QString tempLocation() const
    {
        return QStandardPaths::writableLocation(QStandardPaths::TempLocation);
    }

    // Writes an image handed over from QML (a captured frame) as JPEG, as the
    // session object does; false when it cannot.
    Q_INVOKABLE bool saveJpeg(const QVariant &image, const QString &path) const
    {
        const QImage img = image.value<QImage>();
        return !img.isNull() && img.save(path, "JPG");
    }

    // Width and height of a picture file, or 0 x 0.
    Q_INVOKABLE QSize imageSize(const QString &pathOrUrl) const
    {
        return QImage(localPath(pathOrUrl)).size();
    }

    // The picture size of an MP4 file's first video track, read from the
    // file's own boxes (the track header of the track whose handler is
    // "vide"); 0 x 0 when the file holds no picture track.
    Q_INVOKABLE QSize mp4VideoSize(const QString &pathOrUrl) const
    {
        QFile file(localPath(pathOrUrl));
        if (!file.open(QIODevice::ReadOnly))
            return QSize(0, 0);
        const QByteArray data = file.readAll();
        QSize found(0, 0);
        walkBoxes(data, 0, data.size(), QSize(), &found);
        return found;
    }

    // Writes one value of the application's settings store at once, as the
    // settings screen would.
    Q_INVOKABLE void setSetting(const QString &key, const QVariant &value) const
    {
        QSettings settings;
        settings.setValue(key, value);
        settings.sync();
    }

    Q_INVOKABLE QString localFile(const QUrl &url) const { return url.toLocalFile(); }

    // `count` quick clicks on a point of an item, 60 ms apart, as a hand
    // would make them (the test library's own clicks lie further apart than
    // a double-click interval).
    Q_INVOKABLE void quickClicks(QQuickItem *item, qreal x, qreal y, int count)
    {
        if (!item || !item->window())
            return;
        static ulong timestamp = 1000000000;
        timestamp += 100000;
        QQuickWindow *window = item->window();
        const QPointF local(x, y);
        const QPointF scene = item->mapToScene(local);
        const QPointF global = window->mapToGlobal(scene);
        for (int i = 0; i < count; ++i) {
            QMouseEvent press(QEvent::MouseButtonPress, scene, scene, global, Qt::LeftButton,
                              Qt::LeftButton, Qt::NoModifier);
            press.setTimestamp(timestamp += 30);
            QCoreApplication::sendEvent(window, &press);
            QMouseEvent release(QEvent::MouseButtonRelease, scene, scene, global, Qt::LeftButton,
                                Qt::NoButton, Qt::NoModifier);
            release.setTimestamp(timestamp += 30);
            QCoreApplication::sendEvent(window, &release);
        }
    }

private:
    static quint32 be32(const QByteArray &d, qint64 at)
    {
        const auto *p = reinterpret_cast<const uchar *>(d.constData() + at);
        return (quint32(p[0]) << 24) | (quint32(p[1]) << 16) | (quint32(p[2]) << 8) | quint32(p[3]);
    }

    // Goes through the boxes in [begin, end); inside a track, remembers its
    // header's size and reports it once the track's handler says "vide".
    static void walkBoxes(const QByteArray &d, qint64 begin, qint64 end, QSize trackSize,
                          QSize *found)
    {
        qint64 at = begin;
        while (found->isEmpty() && at + 8 <= end) {
            qint64 size = be32(d, at);
            const QByteArray type = d.mid(at + 4, 4);
            qint64 header = 8;
            if (size == 1) {
                if (at + 16 > end)
                    return;
                size = (qint64(be32(d, at + 8)) << 32) | be32(d, at + 12);
                header = 16;
            } else if (size == 0) {
                size = end - at;
            }
            if (size < header || at + size > end)
                return;
            const qint64 body = at + header;
            if (type == "moov" || type == "mdia") {
                walkBoxes(d, body, at + size, trackSize, found);
            } else if (type == "trak") {
                QSize inTrack;
                // The track header comes first in its track; find it, then
                // look for the handler with that size in hand.
                for (qint64 b = body; b + 8 <= at + size;) {
                    const qint64 bs = be32(d, b);
                    if (bs < 8 || b + bs > at + size)
                        break;
                    if (d.mid(b + 4, 4) == "tkhd" && bs >= 8 + 8)
                        inTrack = QSize(int(be32(d, b + bs - 8) >> 16),
                                        int(be32(d, b + bs - 4) >> 16));
                    b += bs;
                }
                walkBoxes(d, body, at + size, inTrack, found);
            } else if (type == "hdlr" && size >= header + 12) {
                if (d.mid(body + 8, 4) == "vide" && !trackSize.isEmpty())
                    *found = trackSize;
            }
            at += size;
        }
    }

    static QString localPath(const QString &pathOrUrl)
    {
        const QUrl url(pathOrUrl);
        if (url.isLocalFile())
            return url.toLocalFile();
        return pathOrUrl;
    }

    QTemporaryDir m_dir;
};
