/*
 * Draws the given answer as a distorted 220 by 80 picture and returns it as a PNG data URL,
 * without touching the disk. Curves go down first, then the shifted and tilted characters, then
 * dots on top of them. The answer isn't stored here, so checking a reply is up to the caller.
 */
#include "captcha.h"

#include <QBuffer>
#include <QFont>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QRandomGenerator>

namespace captcha {

QString renderDataUrl(const QString &answer)
{
    constexpr int kWidth = 220;
    constexpr int kHeight = 80;
    QRandomGenerator *rng = QRandomGenerator::global();
    QImage image(kWidth, kHeight, QImage::Format_RGB32);
    image.fill(QColor(245, 245, 240));
    {
        // The painter lives in its own block so that it has finished with the image before the
        // image is saved.
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        for (int i = 0; i < 6; ++i) {
            p.setPen(QPen(
                    QColor(rng->bounded(120, 200), rng->bounded(120, 200), rng->bounded(120, 200)),
                    2));
            QPainterPath path(QPointF(0, rng->bounded(kHeight)));
            path.cubicTo(rng->bounded(kWidth), rng->bounded(kHeight), rng->bounded(kWidth),
                         rng->bounded(kHeight), kWidth, rng->bounded(kHeight));
            p.drawPath(path);
        }
        QFont font(QStringLiteral("DejaVu Sans"));
        font.setPixelSize(38);
        font.setBold(true);
        p.setFont(font);
        // Shares the width among the characters: six give 190 / 6 = 31 pixels each. qMax prevents
        // a division by zero for an empty answer.
        const int step = (kWidth - 30) / qMax(1, int(answer.size()));
        for (int i = 0; i < answer.size(); ++i) {
            p.save();
            p.translate(18 + i * step + rng->bounded(6), 54 + rng->bounded(10));
            p.rotate(rng->bounded(-25, 26));
            p.setPen(QColor(rng->bounded(20, 90), rng->bounded(20, 90), rng->bounded(60, 140)));
            p.drawText(0, 0, answer.mid(i, 1));
            p.restore();
        }
        for (int i = 0; i < 250; ++i) {
            p.setPen(
                    QColor(rng->bounded(100, 220), rng->bounded(100, 220), rng->bounded(100, 220)));
            p.drawPoint(rng->bounded(kWidth), rng->bounded(kHeight));
        }
    }
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return QStringLiteral("data:image/png;base64,") + QString::fromLatin1(png.toBase64());
}

} // namespace captcha
