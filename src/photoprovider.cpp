#include "photoprovider.h"

#include "crypto.h"

#include <QBuffer>
#include <QImageReader>
#include <QMutexLocker>
#include <QQmlEngine>
#include <QQuickImageResponse>
#include <QQuickTextureFactory>

#include <algorithm>
#include <atomic>
#include <functional>
#include <vector>

namespace {

// Keys are counted for the whole process: one engine after another (a
// session after the one that ended) never sees a key again.
std::atomic<quint64> lastKey{0};

// The size at which Qt's own loader decodes a picture for an image element
// that keeps its aspect ratio: the picture covers the requested box (one
// side asked for: that side), reduced or enlarged; nothing asked for: the
// picture's own size (an invalid size here).
QSize coveringSize(const QSize &original, const QSize &requested)
{
    if (original.isEmpty() || (requested.width() <= 0 && requested.height() <= 0))
        return {};
    qreal ratio = 0;
    if (requested.width() > 0)
        ratio = qreal(requested.width()) / original.width();
    if (requested.height() > 0)
        ratio = std::max(ratio, qreal(requested.height()) / original.height());
    return QSize(std::max(1, qRound(original.width() * ratio)),
                 std::max(1, qRound(original.height() * ratio)));
}

// What a request and its pool job share: the job answers the response only
// while it still exists.
struct Job
{
    QMutex mutex;
    class PhotoResponse *response = nullptr;
    std::atomic<bool> cancelled{false};
};

class PhotoResponse : public QQuickImageResponse
{
public:
    explicit PhotoResponse(std::shared_ptr<Job> job)
        : job(std::move(job))
    {
        this->job->response = this;
    }
    ~PhotoResponse() override
    {
        QMutexLocker lock(&job->mutex);
        job->response = nullptr;
    }

    QQuickTextureFactory *textureFactory() const override
    {
        return QQuickTextureFactory::textureFactoryForImage(image);
    }
    QString errorString() const override { return error; }
    void cancel() override { job->cancelled = true; }

    void finish(const QImage &decoded, const QString &why)
    {
        image = decoded;
        error = why;
        emit finished();
    }

private:
    std::shared_ptr<Job> job;
    QImage image;
    QString error;
};

} // namespace

// ---- The store -----------------------------------------------------------------

quint64 PhotoStore::keyFor(const QString &text)
{
    QMutexLocker lock(&mutex);
    ++uses;
    // A text without storage of its own (QString::fromRawData, as literals
    // may come) can change or vanish with its owner: it is copied and known
    // by its content, which is short.
    const bool literal = !text.data_ptr().isMutable();
    if (literal) {
        const auto found = byContent.constFind(text);
        if (found != byContent.constEnd()) {
            entries[*found].lastUse = uses;
            return *found;
        }
    } else {
        const auto found = byIdentity.constFind(Identity(text.constData(), text.size()));
        if (found != byIdentity.constEnd()) {
            entries[*found].lastUse = uses;
            return *found;
        }
    }
    dropSpares();
    const quint64 key = ++lastKey;
    Entry entry;
    entry.lastUse = uses;
    entry.literal = literal;
    if (literal) {
        entry.text = QString(text.constData(), text.size());
        byContent.insert(entry.text, key);
    } else {
        entry.text = text;
        byIdentity.insert(Identity(text.constData(), text.size()), key);
    }
    entries.insert(key, entry);
    return key;
}

QString PhotoStore::textFor(quint64 key)
{
    QMutexLocker lock(&mutex);
    const auto found = entries.find(key);
    if (found == entries.end())
        return {};
    found->lastUse = ++uses;
    return found->text;
}

int PhotoStore::size() const
{
    QMutexLocker lock(&mutex);
    return int(entries.size());
}

// Texts nobody else holds any longer (their rows and model are gone) are
// kept only a little while: the most recently used few, within a budget.
void PhotoStore::dropSpares()
{
    std::vector<std::pair<quint64, quint64>> spare; // last use, key
    for (auto it = entries.cbegin(); it != entries.cend(); ++it) {
        if (!it->literal && it->text.isDetached())
            spare.emplace_back(it->lastUse, it.key());
    }
    std::sort(spare.begin(), spare.end(), std::greater<>());
    qint64 bytes = 0;
    for (size_t i = 0; i < spare.size(); ++i) {
        const auto it = entries.find(spare[i].second);
        bytes += it->text.size() * qint64(sizeof(QChar));
        if (int(i) < kSpareTexts && bytes <= kSpareBytes)
            continue;
        byIdentity.remove(Identity(it->text.constData(), it->text.size()));
        entries.erase(it);
    }
}

// ---- The provider --------------------------------------------------------------

PhotoProvider::PhotoProvider(std::shared_ptr<PhotoStore> store)
    : store(std::move(store))
{
    // A few photos at once at most: each decode holds its text's bytes and
    // the picture.
    pool.setMaxThreadCount(2);
}

PhotoProvider::~PhotoProvider()
{
    pool.clear();
    pool.waitForDone();
}

QQuickImageResponse *PhotoProvider::requestImageResponse(const QString &id,
                                                         const QSize &requestedSize)
{
    auto job = std::make_shared<Job>();
    auto *response = new PhotoResponse(job);
    bool numeric = false;
    const quint64 key = id.toULongLong(&numeric);
    pool.start([job, key, numeric, requestedSize, store = store] {
        QImage image;
        QString error;
        if (job->cancelled) {
            error = QStringLiteral("cancelled");
        } else {
            const QString text = numeric ? store->textFor(key) : QString();
            if (text.isNull())
                error = QStringLiteral("no such photo");
            else
                image = decode(text, requestedSize, &error);
        }
        // Answered through the response's own thread, once control is back
        // in its event loop: never before the image loader listens to it.
        QMutexLocker lock(&job->mutex);
        if (PhotoResponse *response = job->response) {
            QMetaObject::invokeMethod(
                    response, [response, image, error] { response->finish(image, error); },
                    Qt::QueuedConnection);
        }
    });
    return response;
}

QImage PhotoProvider::decode(const QString &dataUrl, const QSize &requestedSize, QString *error)
{
    const auto fail = [error](const QString &why) {
        if (error)
            *error = why;
        return QImage();
    };
    const QStringView text(dataUrl);
    if (!text.startsWith(u"data:", Qt::CaseInsensitive))
        return fail(QStringLiteral("not a data URL"));
    // The media type and its parameters are short; a comma further in is
    // no header's.
    const qsizetype comma = text.left(1024).indexOf(u',');
    if (comma < 0)
        return fail(QStringLiteral("a data URL without a comma"));
    const QStringView header = text.sliced(5, comma - 5);
    const QStringView payload = text.sliced(comma + 1);
    QByteArray bytes = header.endsWith(u";base64", Qt::CaseInsensitive)
                               ? KavloCrypto::fromBase64(payload.toLatin1())
                               : QByteArray::fromPercentEncoding(payload.toUtf8());
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    const QSize scaled = coveringSize(reader.size(), requestedSize);
    if (scaled.isValid())
        reader.setScaledSize(scaled);
    QImage image;
    if (!reader.read(&image))
        return fail(reader.errorString());
    return image;
}

// ---- The pages' side -----------------------------------------------------------

Photos::Photos(std::shared_ptr<PhotoStore> store, QObject *parent)
    : QObject(parent)
    , store(std::move(store))
{ }

Photos *Photos::create(QQmlEngine *engine, QJSEngine *)
{
    install(engine);
    auto *provider =
            dynamic_cast<PhotoProvider *>(engine->imageProvider(QLatin1String(PhotoProvider::kId)));
    if (!provider) {
        qWarning("Photos: the engine's \"photo\" images come from another provider");
        return new Photos(std::make_shared<PhotoStore>());
    }
    return new Photos(provider->photoStore());
}

void Photos::install(QQmlEngine *engine)
{
    if (!engine->imageProvider(QLatin1String(PhotoProvider::kId)))
        engine->addImageProvider(QLatin1String(PhotoProvider::kId),
                                 new PhotoProvider(std::make_shared<PhotoStore>()));
}

QString Photos::source(const QString &imageUrl)
{
    if (!imageUrl.startsWith(QLatin1String("data:"), Qt::CaseInsensitive))
        return imageUrl;
    return QStringLiteral("image://photo/") + QString::number(store->keyFor(imageUrl));
}
