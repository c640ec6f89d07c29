#include "securestore.h"

#include <QSettings>
#include <QVariant>

// libsecret's headers use "signals" as an identifier, which Qt's keyword
// macro would rewrite.
#undef signals
#include <libsecret/secret.h>
#define signals Q_SIGNALS

namespace SecureStore {

namespace {

// Values that earlier versions kept in the plain settings file live under
// this prefix; they are still read and removed, never written.
const QString kSettingsPrefix = QStringLiteral("securestore/");

const char kItemLabel[] = "Kavlo remembered session";

const SecretSchema *kavloSecretSchema()
{
    static const SecretSchema schema = {
            "com.kavlo.app.SecureStore",
            SECRET_SCHEMA_NONE,
            {
                    {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
                    {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
            },
            // Reserved members.
            0,
            nullptr,
            nullptr,
            nullptr,
            nullptr,
            nullptr,
            nullptr,
            nullptr,
    };
    return &schema;
}

bool secretStore(const QString &key, const QByteArray &data)
{
    const QByteArray account = key.toUtf8();
    const QByteArray secret = data.toBase64();
    GError *error = nullptr;
    const gboolean ok = secret_password_store_sync(kavloSecretSchema(), SECRET_COLLECTION_DEFAULT,
                                                   kItemLabel, secret.constData(), nullptr, &error,
                                                   "account", account.constData(), nullptr);
    if (error)
        g_error_free(error);
    return ok;
}

bool secretRetrieve(const QString &key, QByteArray *out)
{
    const QByteArray account = key.toUtf8();
    GError *error = nullptr;
    gchar *secret = secret_password_lookup_sync(kavloSecretSchema(), nullptr, &error, "account",
                                                account.constData(), nullptr);
    if (error)
        g_error_free(error);
    if (!secret)
        return false;
    *out = QByteArray::fromBase64(QByteArray(secret));
    secret_password_free(secret);
    return true;
}

void secretRemove(const QString &key)
{
    const QByteArray account = key.toUtf8();
    GError *error = nullptr;
    secret_password_clear_sync(kavloSecretSchema(), nullptr, &error, "account", account.constData(),
                               nullptr);
    if (error)
        g_error_free(error);
}

bool fallbackRetrieve(const QString &key, QByteArray *out)
{
    QSettings settings;
    const QVariant value = settings.value(kSettingsPrefix + key);
    if (!value.isValid())
        return false;
    // Older versions stored a byte array; a value read back as text decodes alike.
    *out = QByteArray::fromBase64(value.toByteArray());
    return true;
}

void fallbackRemove(const QString &key)
{
    QSettings settings;
    settings.remove(kSettingsPrefix + key);
    settings.sync();
}

} // namespace

bool store(const QString &key, const QByteArray &data, bool *secure)
{
    const bool stored = secretStore(key, data);
    // No copy in the clear may outlive a store, and an older value must not
    // stand in later for the one just offered.
    fallbackRemove(key);
    if (secure)
        *secure = stored;
    return stored;
}

QByteArray retrieve(const QString &key, bool *found)
{
    QByteArray data;
    const bool got = secretRetrieve(key, &data) || fallbackRetrieve(key, &data);
    if (found)
        *found = got;
    return got ? data : QByteArray();
}

void remove(const QString &key)
{
    secretRemove(key);
    fallbackRemove(key);
}

} // namespace SecureStore
