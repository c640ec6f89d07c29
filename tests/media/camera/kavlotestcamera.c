/* A stand-in camera for the tests of the camera page: a GStreamer device
 * provider that lists two video sources, "Kavlo Test Camera A" and
 * "Kavlo Test Camera B", each a live test pattern. Loaded through
 * GST_PLUGIN_PATH; built only with the tests.
 *
 * Each camera lists first a YUY2 format and then I420 formats of several
 * sizes, so the first listed pixel format differs from the rest, as with a
 * webcam whose first formats are compressed. Neither carries an
 * "is-default" property: Qt 6.4 lists every device that has one (whatever
 * its value) a second time at the head of its list; without it camera A,
 * the first, is the default video input. */

#define PACKAGE "kavlo-test-camera"
#include <gst/gst.h>

#define KAVLO_TYPE_TEST_CAMERA (kavlo_test_camera_get_type())
G_DECLARE_FINAL_TYPE(KavloTestCamera, kavlo_test_camera, KAVLO, TEST_CAMERA, GstDevice)

struct _KavloTestCamera
{
    GstDevice parent;
    gint pattern;
};

G_DEFINE_TYPE(KavloTestCamera, kavlo_test_camera, GST_TYPE_DEVICE)

static GstElement *kavlo_test_camera_create_element(GstDevice *device, const gchar *name)
{
    KavloTestCamera *self = KAVLO_TEST_CAMERA(device);
    GstElement *source = gst_element_factory_make("videotestsrc", name);
    if (source)
        g_object_set(source, "is-live", TRUE, "pattern", self->pattern, NULL);
    return source;
}

static void kavlo_test_camera_class_init(KavloTestCameraClass *klass)
{
    GST_DEVICE_CLASS(klass)->create_element = kavlo_test_camera_create_element;
}

static void kavlo_test_camera_init(KavloTestCamera *self) { self->pattern = 0; }

static GstCaps *camera_caps(void)
{
    GstCaps *caps = gst_caps_new_empty();
    gst_caps_append_structure(caps,
                              gst_structure_new("video/x-raw", "format", G_TYPE_STRING, "YUY2",
                                                "width", G_TYPE_INT, 640, "height", G_TYPE_INT, 480,
                                                "framerate", GST_TYPE_FRACTION, 30, 1, NULL));
    static const int sizes[][2] = {{320, 240}, {640, 480}, {1280, 720}};
    for (guint i = 0; i < G_N_ELEMENTS(sizes); ++i)
        gst_caps_append_structure(
                caps, gst_structure_new("video/x-raw", "format", G_TYPE_STRING, "I420", "width",
                                        G_TYPE_INT, sizes[i][0], "height", G_TYPE_INT, sizes[i][1],
                                        "framerate", GST_TYPE_FRACTION, 30, 1, NULL));
    return caps;
}

static GstDevice *make_camera(const gchar *name, const gchar *path, gint pattern)
{
    GstStructure *properties =
            gst_structure_new("kavlo-test-camera", "device.path", G_TYPE_STRING, path, "device.api",
                              G_TYPE_STRING, "kavlo-test", NULL);
    GstCaps *caps = camera_caps();
    KavloTestCamera *camera =
            g_object_new(KAVLO_TYPE_TEST_CAMERA, "display-name", name, "device-class",
                         "Video/Source", "caps", caps, "properties", properties, NULL);
    camera->pattern = pattern;
    gst_caps_unref(caps);
    gst_structure_free(properties);
    return GST_DEVICE(camera);
}

#define KAVLO_TYPE_TEST_CAMERA_PROVIDER (kavlo_test_camera_provider_get_type())
G_DECLARE_FINAL_TYPE(KavloTestCameraProvider, kavlo_test_camera_provider, KAVLO,
                     TEST_CAMERA_PROVIDER, GstDeviceProvider)

struct _KavloTestCameraProvider
{
    GstDeviceProvider parent;
    GList *cameras; /* made once, so every listing hands out the same objects */
};

G_DEFINE_TYPE(KavloTestCameraProvider, kavlo_test_camera_provider, GST_TYPE_DEVICE_PROVIDER)

static GList *cameras_of(GstDeviceProvider *provider)
{
    KavloTestCameraProvider *self = KAVLO_TEST_CAMERA_PROVIDER(provider);
    if (!self->cameras) {
        /* Pattern 0 is the colour bars (SMPTE), 18 the moving ball. */
        self->cameras = g_list_append(
                self->cameras,
                gst_object_ref_sink(make_camera("Kavlo Test Camera A", "/kavlo-test/camera-a", 0)));
        self->cameras = g_list_append(self->cameras,
                                      gst_object_ref_sink(make_camera("Kavlo Test Camera B",
                                                                      "/kavlo-test/camera-b", 18)));
    }
    return self->cameras;
}

static GList *kavlo_test_camera_provider_probe(GstDeviceProvider *provider)
{
    GList *copy = NULL;
    for (GList *l = cameras_of(provider); l; l = l->next)
        copy = g_list_append(copy, gst_object_ref(l->data));
    return copy;
}

static gboolean kavlo_test_camera_provider_start(GstDeviceProvider *provider)
{
    for (GList *l = cameras_of(provider); l; l = l->next)
        gst_device_provider_device_add(provider, GST_DEVICE(gst_object_ref(l->data)));
    return TRUE;
}

static void kavlo_test_camera_provider_stop(GstDeviceProvider *provider) { (void)provider; }

static void kavlo_test_camera_provider_class_init(KavloTestCameraProviderClass *klass)
{
    GstDeviceProviderClass *providerClass = GST_DEVICE_PROVIDER_CLASS(klass);
    providerClass->probe = kavlo_test_camera_provider_probe;
    providerClass->start = kavlo_test_camera_provider_start;
    providerClass->stop = kavlo_test_camera_provider_stop;
    gst_device_provider_class_set_static_metadata(
            providerClass, "Kavlo test cameras", "Source/Video",
            "Two live test-pattern cameras for tests", "Kavlo");
}

static void kavlo_test_camera_provider_init(KavloTestCameraProvider *self) { self->cameras = NULL; }

static gboolean plugin_init(GstPlugin *plugin)
{
    return gst_device_provider_register(plugin, "kavlotestcameras", GST_RANK_PRIMARY,
                                        KAVLO_TYPE_TEST_CAMERA_PROVIDER);
}

GST_PLUGIN_DEFINE(GST_VERSION_MAJOR, GST_VERSION_MINOR, kavlotestcamera,
                  "Stand-in cameras for the Kavlo tests", plugin_init, "1.0", "Proprietary",
                  "kavlo", "https://kavlo.invalid/")
