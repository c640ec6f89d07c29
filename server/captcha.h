// The CAPTCHA picture: the answer drawn with noise, as a PNG data URL.
#pragma once

#include <QString>

namespace captcha {
QString renderDataUrl(const QString &answer);
}
