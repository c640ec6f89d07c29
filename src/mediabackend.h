#pragma once

// Settles how the media back end records, before Qt Multimedia starts.
// Debian's GStreamer offers libav's OpenMAX encoders first for MP4 video;
// with them (and no OpenMAX hardware) a recording holds sound only. They are
// demoted unless the user has set GST_PLUGIN_FEATURE_RANK, so the platform's
// default MP4 recording keeps its picture.
namespace kavlo {
void prepareMediaBackend();
}
