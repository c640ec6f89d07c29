// The photo provider: data URLs of message photos decoded off the GUI
// thread at the size asked for, keyed without copying the text, and a store
// that lets go of texts nobody holds any longer.
#include "photoprovider.h"

#include <QBuffer>
#include <QImage>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QtTest>

#include <memory>

namespace {

// A 40 x 20 PNG: left half red, right half blue.
QByteArray smallPng()
{
    QImage image(40, 20, QImage::Format_RGB32);
    image.fill(Qt::red);
    for (int y = 0; y < 20; ++y)
        for (int x = 20; x < 40; ++x)
            image.setPixel(x, y, qRgb(0, 0, 255));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

QString dataUrl(const QByteArray &bytes, const QString &type = QStringLiteral("image/png"))
{
    return QStringLiteral("data:%1;base64,").arg(type) + QString::fromLatin1(bytes.toBase64());
}

// A text of its own storage (as the session makes them), never a literal.
QString ownText(const QString &text) { return QString(text.constData(), text.size()); }

} // namespace

class TestPhotoProvider : public QObject
{
    Q_OBJECT

private slots:
    void decodes_data();
    void decodes();
    void keysFollowTheTextNotACopy();
    void textsNobodyHoldsAreLetGo();
    void imageElementsGetThePhoto();
};

void TestPhotoProvider::decodes_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<QSize>("requested");
    QTest::addColumn<QSize>("expected"); // invalid: an error

    const QByteArray png = smallPng();
    QTest::newRow("original size") << dataUrl(png) << QSize() << QSize(40, 20);
    // As Qt's own loader does for an image that keeps its aspect ratio: the
    // picture covers the box asked for, enlarged or reduced.
    QTest::newRow("box, enlarged to cover") << dataUrl(png) << QSize(80, 80) << QSize(160, 80);
    QTest::newRow("box, reduced to cover") << dataUrl(png) << QSize(20, 4) << QSize(20, 10);
    QTest::newRow("width only") << dataUrl(png) << QSize(20, 0) << QSize(20, 10);
    QTest::newRow("height only") << dataUrl(png) << QSize(0, 10) << QSize(20, 10);
    QTest::newRow("the bytes decide, not the type")
            << dataUrl(png, QStringLiteral("image/jpeg")) << QSize() << QSize(40, 20);
    QTest::newRow("no type") << dataUrl(png, QString()) << QSize() << QSize(40, 20);
    QTest::newRow("upper-case scheme")
            << QStringLiteral("DATA:image/png;BASE64,") + QString::fromLatin1(png.toBase64())
            << QSize() << QSize(40, 20);
    QTest::newRow("percent encoded")
            << QStringLiteral("data:image/png,") + QString::fromLatin1(png.toPercentEncoding())
            << QSize() << QSize(40, 20);
    QTest::newRow("cut short") << dataUrl(png.left(png.size() / 2)) << QSize() << QSize();
    QTest::newRow("not base64") << QStringLiteral("data:image/png;base64,@@@@") << QSize()
                                << QSize();
    QTest::newRow("no picture") << dataUrl("hello, world") << QSize() << QSize();
    QTest::newRow("empty") << QStringLiteral("data:image/png;base64,") << QSize() << QSize();
    QTest::newRow("no comma") << QStringLiteral("data:image/png;base64") << QSize() << QSize();
    QTest::newRow("no data URL") << QStringLiteral("file:///tmp/x.png") << QSize() << QSize();
}

void TestPhotoProvider::decodes()
{
    QFETCH(QString, url);
    QFETCH(QSize, requested);
    QFETCH(QSize, expected);
    QString error;
    const QImage image = PhotoProvider::decode(url, requested, &error);
    if (!expected.isValid()) {
        QVERIFY(image.isNull());
        QVERIFY(!error.isEmpty());
        return;
    }
    QVERIFY2(!image.isNull(), qPrintable(error));
    QCOMPARE(image.size(), expected);
    QCOMPARE(QColor(image.pixel(1, image.height() / 2)), QColor(Qt::red));
    QCOMPARE(QColor(image.pixel(image.width() - 2, image.height() / 2)), QColor(Qt::blue));
}

// The model's text, the row's and the viewer's are one shared QString: they
// get one key (one decode, one pixmap cache entry) and the store holds the
// same storage, not a copy of ten megabytes.
void TestPhotoProvider::keysFollowTheTextNotACopy()
{
    PhotoStore store;
    const QString text = ownText(dataUrl(smallPng()));
    const QString shared = text;
    const quint64 key = store.keyFor(text);
    QCOMPARE(store.keyFor(shared), key);
    QVERIFY(store.textFor(key).isSharedWith(text));
    // Another text of the same photo is another key; both serve.
    const quint64 other = store.keyFor(ownText(text));
    QVERIFY(other != key);
    QCOMPARE(store.textFor(other), text);
    // Literals (no storage of their own) are known by their content.
    static const char16_t literal[] = u"data:image/png;base64,AAAA";
    const QString raw = QString::fromRawData(reinterpret_cast<const QChar *>(literal), 26);
    const quint64 literalKey = store.keyFor(raw);
    QCOMPARE(store.keyFor(QString::fromRawData(reinterpret_cast<const QChar *>(literal), 26)),
             literalKey);
    QCOMPARE(store.textFor(literalKey), raw);
    // Unknown keys give nothing.
    QVERIFY(store.textFor(0).isNull());
    QVERIFY(store.textFor(literalKey + 1000).isNull());
}

// Texts only the store holds are kept a few at a time; held ones always stay;
// a dropped photo's text, held again, gets a key that serves it.
void TestPhotoProvider::textsNobodyHoldsAreLetGo()
{
    PhotoStore store;
    const QString base = dataUrl(smallPng());
    const QString held = ownText(base);
    const quint64 heldKey = store.keyFor(held);
    QList<quint64> keys;
    QString first = ownText(base + QStringLiteral("0"));
    const quint64 firstKey = store.keyFor(first);
    for (int i = 1; i <= 3 * PhotoStore::kSpareTexts; ++i)
        keys << store.keyFor(ownText(base + QString::number(i)));
    // "first" is still held by this test: it stays with "held".
    QVERIFY(store.size() <= PhotoStore::kSpareTexts + 3);
    QCOMPARE(store.textFor(heldKey), held);
    QCOMPARE(store.textFor(firstKey), first);
    QVERIFY(store.textFor(keys.first()).isNull());
    QCOMPARE(store.textFor(keys.last()), base + QString::number(3 * PhotoStore::kSpareTexts));

    // Let go of "first": once spares are counted again it goes too.
    first = QString();
    for (int i = 0; i < PhotoStore::kSpareTexts + 1; ++i)
        store.keyFor(ownText(base + QStringLiteral("x") + QString::number(i)));
    QVERIFY(store.textFor(firstKey).isNull());
    QCOMPARE(store.textFor(heldKey), held);

    // The row comes back with its text: a key that serves it.
    const QString back = ownText(base + QStringLiteral("0"));
    const quint64 again = store.keyFor(back);
    QVERIFY(again != firstKey);
    QCOMPARE(store.textFor(again), back);

    // A big text held by nobody else is not kept beyond the byte budget.
    quint64 bigKey = 0;
    {
        QString big = QStringLiteral("data:,");
        big.resize(PhotoStore::kSpareBytes / qint64(sizeof(QChar)) + 1, u'A');
        bigKey = store.keyFor(big);
    }
    store.keyFor(ownText(base + QStringLiteral("after")));
    QVERIFY(store.textFor(bigKey).isNull());
}

// Through an engine, as the pages use it: a text from C++ reaches
// Photos.source unchanged (the same storage), image elements decode it at
// their source size or the original, and a key that names nothing, or that
// was let go, gives an error status rather than a crash or a wrong picture.
void TestPhotoProvider::imageElementsGetThePhoto()
{
    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    const QString text = ownText(dataUrl(smallPng()));
    engine.rootContext()->setContextProperty(QStringLiteral("photoText"), text);
    QQmlComponent component(&engine);
    component.setData(R"(
        import QtQuick
        import Kavlo
        Item {
            property string text: photoText
            readonly property string first: Photos.source(text)
            readonly property string second: Photos.source(photoText)
            property alias row: row
            property alias viewer: viewer
            property alias unknown: unknown
            property alias garbled: garbled
            property alias plain: plain
            Image { id: row; source: Photos.source(parent.text); sourceSize.width: 80; sourceSize.height: 80 }
            Image { id: viewer; source: parent.second }
            Image { id: unknown; source: "image://photo/987654321" }
            Image { id: garbled; source: "image://photo/photo" }
            Image { id: plain; source: Photos.source("qrc:/qt/qml/Kavlo/assets/logo-512.png") }
        }
    )",
                      QUrl());
    std::unique_ptr<QObject> root(component.create());
    QVERIFY2(root, qPrintable(component.errorString()));

    const QString first = root->property("first").toString();
    QVERIFY(first.startsWith(QLatin1String("image://photo/")));
    QCOMPARE(root->property("second").toString(), first);
    auto *provider =
            dynamic_cast<PhotoProvider *>(engine.imageProvider(QLatin1String(PhotoProvider::kId)));
    QVERIFY(provider);
    const quint64 key = first.mid(int(qstrlen("image://photo/"))).toULongLong();
    QVERIFY(provider->photoStore()->textFor(key).isSharedWith(text));

    const auto image = [&](const char *name) { return root->property(name).value<QObject *>(); };
    QTRY_COMPARE(image("row")->property("status").toInt(), 1); // Image.Ready
    QCOMPARE(image("row")->property("implicitWidth").toReal(), 160.0);
    QCOMPARE(image("row")->property("implicitHeight").toReal(), 80.0);
    QTRY_COMPARE(image("viewer")->property("status").toInt(), 1);
    QCOMPARE(image("viewer")->property("sourceSize").toSize(), QSize(40, 20));
    QTRY_COMPARE(image("unknown")->property("status").toInt(), 3); // Image.Error
    QTRY_COMPARE(image("garbled")->property("status").toInt(), 3);
    QTRY_COMPARE(image("plain")->property("status").toInt(), 1);
    QCOMPARE(image("plain")->property("source").toUrl(),
             QUrl(QStringLiteral("qrc:/qt/qml/Kavlo/assets/logo-512.png")));
}

QTEST_MAIN(TestPhotoProvider)
#include "tst_photoprovider.moc"
