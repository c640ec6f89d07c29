#pragma once

#include <QHash>
#include <QImage>
#include <QMutex>
#include <QObject>
#include <QQuickAsyncImageProvider>
#include <QSize>
#include <QString>
#include <QThreadPool>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <utility>

class QQmlEngine;
class QJSEngine;

// The photos of messages reach the pages as data URLs of ten megabytes and
// more. Handing such a text to an image element costs its conversion to a
// URL and the URL's parsing on the GUI thread, each time a row is made
// again. Instead the pages ask `Photos.source(text)` for a short
// "image://photo/<key>" URL, and the picture is decoded from the text on a
// pool thread, at the size the image element asks for.
//
// The store keeps each text under a key without copying it: QString is
// implicitly shared, and the same text (the model's, the row's, the
// viewer's) gives the same key, so the pixmap cache serves a row made again.
// A text stays while anyone else still holds it; once only the store does,
// it is kept among a few recent ones and then dropped. A row that comes back
// holds its text again and gets a key for it. Keys are never reused in the
// process, so a key of an ended session never names another photo.
class PhotoStore
{
public:
    // The key of a text, made on first sight. Cheap for a text of any size.
    quint64 keyFor(const QString &text);
    // The text of a key; a null string when the key is unknown or dropped.
    QString textFor(quint64 key);
    // Keys held now.
    int size() const;

    // At most this many texts held by the store alone are kept, and at most
    // this many bytes of them.
    static constexpr int kSpareTexts = 4;
    static constexpr qint64 kSpareBytes = 64LL * 1024 * 1024;

private:
    struct Entry
    {
        QString text;
        quint64 lastUse = 0;
        // A copy of a text without storage of its own (a literal): keyed by
        // its content and always kept (there are only so many literals).
        bool literal = false;
    };
    using Identity = std::pair<const QChar *, qsizetype>;

    void dropSpares();

    mutable QMutex mutex;
    QHash<quint64, Entry> entries;
    QHash<Identity, quint64> byIdentity;
    QHash<QString, quint64> byContent;
    quint64 uses = 0;
};

// Serves "image://photo/<key>" from a PhotoStore, decoding on a pool thread.
class PhotoProvider : public QQuickAsyncImageProvider
{
public:
    static constexpr const char *kId = "photo";

    explicit PhotoProvider(std::shared_ptr<PhotoStore> store);
    ~PhotoProvider() override;

    QQuickImageResponse *requestImageResponse(const QString &id,
                                              const QSize &requestedSize) override;

    // The picture of a data URL ("data:<type>;base64,<text>", or percent
    // encoded without ";base64") at the size an image element that keeps the
    // aspect ratio asks for (none: the original size); a null image and the
    // reason in *error when the text is no data URL or no picture.
    static QImage decode(const QString &dataUrl, const QSize &requestedSize, QString *error);

    const std::shared_ptr<PhotoStore> &photoStore() const { return store; }

private:
    std::shared_ptr<PhotoStore> store;
    QThreadPool pool;
};

// The pages' side of it: `Photos.source(imageUrl)` in QML. One per engine;
// making it installs the engine's photo provider.
class Photos : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    explicit Photos(std::shared_ptr<PhotoStore> store, QObject *parent = nullptr);
    static Photos *create(QQmlEngine *engine, QJSEngine *);

    // The source for an image element: a data URL becomes its short
    // "image://photo/<key>" URL; any other text (a file, resource or network
    // URL, or an empty text) is given back unchanged.
    Q_INVOKABLE QString source(const QString &imageUrl);

    // Puts the photo provider into an engine that has none yet.
    static void install(QQmlEngine *engine);

private:
    std::shared_ptr<PhotoStore> store;
};
