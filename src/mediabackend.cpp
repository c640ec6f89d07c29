/*
 * Ranks two OpenMAX encoders NONE through the environment, leaving an existing value, even empty,
 * untouched.
 */
#include "mediabackend.h"

#include <QByteArray>
#include <QtGlobal>

void kavlo::prepareMediaBackend()
{
    if (qEnvironmentVariableIsSet("GST_PLUGIN_FEATURE_RANK"))
        return;
    qputenv("GST_PLUGIN_FEATURE_RANK",
            QByteArrayLiteral("avenc_h264_omx:NONE,avenc_mpeg4_omx:NONE"));
}
