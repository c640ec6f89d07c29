// Account scripts: CAPTCHA, sign-up, sign-in, two-factor, first password,
// password reset, session resume, keys, administrator account creation,
// profile and two-factor settings, and the version check.
#include "api.h"
#include "captcha.h"
#include "secrets.h"

#include <QBuffer>
#include <QImage>
#include <QMimeDatabase>
#include <QSqlQuery>

namespace {
// Ten minutes, 600 seconds. A CAPTCHA made at second 1000 expires at 1600: signup still accepts it
// at 1600 and refuses it from 1601, because the lookup there uses >=.
constexpr qint64 kCaptchaLifetimeSecs = 10 * 60;
constexpr qint64 kResetTokenLifetimeSecs = 15 * 60;
// Compared with QString::size(), which counts UTF-16 units, so an emoji outside the basic plane
// uses up two of the 500. The display name limit below counts the same way.
constexpr int kMaxBioLength = 500;
constexpr int kMaxDisplayNameLength = 64;
// 10485760 bytes, measured on the decoded picture and not on the longer base64 text in the
// request.
constexpr int kMaxAvatarBytes = 10 * 1024 * 1024;

// login gives this one text both for an unknown username and for a wrong password, so the reply
// doesn't tell which of the two it was.
const QString kWrongCredentials = QStringLiteral("Wrong username or password.");
} // namespace

// ---------------------------------------------------------------------------
// CAPTCHA and sign-up

ApiReply Api::captchaNew(ApiRequest &)
{
    // Abandoned CAPTCHAs are cleared whenever a new one is requested. The strict < here matches
    // the >= in signup, so a row that could still be answered is not removed.
    exec(QStringLiteral("DELETE FROM captchas WHERE expires_at < ?"), {now()});
    const QString id = QString::fromLatin1(secrets::newToken().left(22));
    const QString answer = secrets::newCaptchaAnswer(5);
    exec(QStringLiteral("INSERT INTO captchas (id, answer, expires_at) VALUES (?, ?, ?)"),
         {id, answer, now() + kCaptchaLifetimeSecs});
    mailLog(QStringLiteral("CAPTCHA id=%1 answer=%2").arg(id, answer));
    return apiOk({{"captchaId", id}, {"image", captcha::renderDataUrl(answer)}});
}

// Creates an unconfirmed account and issues its "signup" code. No session is opened here: the
// client has to send the code to signupVerify, or sign in later and be pointed back to that step
// by login.
ApiReply Api::signup(ApiRequest &r)
{
    const QString username = str(r.body, "username").trimmed();
    const QString email = str(r.body, "email").trimmed();
    const QString password = str(r.body, "password", true);
    const QString captchaId = str(r.body, "captchaId");
    const QString captchaAnswer = str(r.body, "captchaAnswer");
    // These checks throw before the CAPTCHA is looked up, so a malformed name, email or password
    // does not use up the user's answer.
    checkUsername(username);
    checkEmail(email);
    checkPasswordPolicy(password);

    // A CAPTCHA serves one attempt, right or wrong.
    const QString expected =
            scalar(QStringLiteral("SELECT answer FROM captchas WHERE id = ? AND expires_at >= ?"),
                   {captchaId, now()})
                    .toString();
    // Deleted before the answer is compared. Both refusals below go through apiFail so that this
    // deletion commits; a throw would roll it back and leave the CAPTCHA open to further guesses.
    exec(QStringLiteral("DELETE FROM captchas WHERE id = ?"), {captchaId});
    // No matching row gives an invalid QVariant and so an empty string, which makes an unknown id
    // and an expired one look the same.
    if (expected.isEmpty())
        return apiFail(400, QStringLiteral("That CAPTCHA has expired. Please try the new one."));
    // Both sides are upper-cased and the typed answer is trimmed, so " ab3cd " matches "AB3CD".
    if (!secrets::equalConstantTime(expected.toUpper().toUtf8(),
                                    captchaAnswer.trimmed().toUpper().toUtf8()))
        return apiFail(400, QStringLiteral("The CAPTCHA answer was wrong. Please try again."));

    if (userIdByName(username) != 0)
        throw ApiError{409, QStringLiteral("That username is taken.")};
    if (scalar(QStringLiteral("SELECT 1 FROM users WHERE email = ? COLLATE NOCASE"), {email})
                .isValid())
        throw ApiError{409, QStringLiteral("An account with that email address already exists.")};
    // The display name starts out as the username, and verified stays 0 until signupVerify sets
    // it.
    exec(QStringLiteral("INSERT INTO users (username, email, display_name, password_hash, "
                        "verified, created_at)"
                        " VALUES (?, ?, ?, ?, 0, ?)"),
         {username, email, username, secrets::hashPassword(password), now()});
    // exec() hands back a statement and not the new row's id, so the id is looked up by the name
    // just inserted.
    const qint64 id = userIdByName(username);
    issueCode(id, QStringLiteral("signup"));
    return apiOk({{"username", username}});
}

// Trades the "signup" code for a confirmed account and a first session, which saves the user a
// separate sign-in after confirming.
ApiReply Api::signupVerify(ApiRequest &r)
{
    const QString username = str(r.body, "username");
    const QString code = str(r.body, "code");
    const qint64 id = userIdByName(username);
    if (id == 0)
        throw ApiError{404, QStringLiteral("No account with that username.")};
    if (scalar(QStringLiteral("SELECT verified FROM users WHERE id = ?"), {id}).toInt() != 0)
        throw ApiError{409, QStringLiteral("This account is already confirmed. Please sign in.")};
    // Returned and not thrown, because consumeCode may have counted a wrong attempt and that count
    // has to be committed. The other scripts that consume codes refuse in the same way.
    if (!consumeCode(id, QStringLiteral("signup"), code))
        return apiFail(400, QStringLiteral("Invalid or expired code."));
    exec(QStringLiteral("UPDATE users SET verified = 1 WHERE id = ?"), {id});
    const QString token = issueSession(id);
    return apiOk({{"token", token}, {"user", signedInUser(id)}});
}

// Issues another "signup" code for an account that is still unconfirmed; the account itself is
// left as it was.
ApiReply Api::signupResend(ApiRequest &r)
{
    const qint64 id = userIdByName(str(r.body, "username"));
    if (id == 0)
        throw ApiError{404, QStringLiteral("No account with that username.")};
    if (scalar(QStringLiteral("SELECT verified FROM users WHERE id = ?"), {id}).toInt() != 0)
        throw ApiError{409, QStringLiteral("This account is already confirmed. Please sign in.")};
    issueCode(id, QStringLiteral("signup"));
    return apiOk();
}

// ---------------------------------------------------------------------------
// Sign-in

ApiReply Api::login(ApiRequest &r)
{
    const QString username = str(r.body, "username");
    const QString password = str(r.body, "password", true);
    const qint64 id = userIdByName(username);
    if (id == 0)
        throw ApiError{401, kWrongCredentials};
    QSqlQuery &q = exec(
            QStringLiteral(
                    "SELECT username, password_hash, verified, two_factor FROM users WHERE id = ?"),
            {id});
    // The row is known to exist, since userIdByName has just returned this id, so the result of
    // next() needs no check.
    q.next();
    const QString name = q.value(0).toString();
    const QVariant hash = q.value(1);
    const bool verified = q.value(2).toInt() != 0;
    const bool twoFactor = q.value(3).toInt() != 0;
    // The values are copied out first because the statement is shared through exec()'s cache.
    // Finishing it ends the read before further statements run.
    q.finish();

    // This has to come before verifyPassword, as a null hash offers nothing to compare with. The
    // reply has status 200 but is built by apiFail, and the added fields tell the client to go on
    // to passwordSetup with the stored spelling of the name.
    if (hash.isNull()) {
        // Created by the administrator: the first sign-in chooses the password.
        ApiReply reply = apiFail(200, QStringLiteral("Please choose a password for your account."));
        reply.json.insert("needsSetup", true);
        reply.json.insert("username", name);
        return reply;
    }
    if (!secrets::verifyPassword(password, hash.toString()))
        throw ApiError{401, kWrongCredentials};
    // Tested only after the password has matched, so someone with a wrong password doesn't learn
    // that the account is unconfirmed.
    if (!verified) {
        // A new code is issued only when no unexpired one is left. Repeated sign-in attempts
        // therefore don't send a code each time, and the one already sent isn't disturbed.
        if (!scalar(QStringLiteral("SELECT 1 FROM codes WHERE user_id = ? AND kind = 'signup' AND "
                                   "expires_at >= ?"),
                    {id, now()})
                     .isValid())
            issueCode(id, QStringLiteral("signup"));
        ApiReply reply = apiFail(200, QStringLiteral("Please confirm your email address first."));
        reply.json.insert("needsVerification", true);
        reply.json.insert("username", name);
        return reply;
    }
    // The right password alone opens no session here. apiFail is needed in place of a throw, since
    // a rollback would discard the code just issued and login2faVerify would then find nothing to
    // match.
    if (twoFactor) {
        issueCode(id, QStringLiteral("2fa"));
        ApiReply reply = apiFail(200, QStringLiteral("We emailed you a sign-in code."));
        reply.json.insert("needsTwoFactor", true);
        reply.json.insert("username", name);
        return reply;
    }
    const QString token = issueSession(id);
    return apiOk({{"token", token}, {"user", signedInUser(id)}});
}

// Second half of a two-factor sign-in. The password isn't asked for again because login issues a
// "2fa" code only after the password has matched.
ApiReply Api::login2faVerify(ApiRequest &r)
{
    const qint64 id = userIdByName(str(r.body, "username"));
    const QString code = str(r.body, "code");
    if (id == 0)
        throw ApiError{401, QStringLiteral("Invalid code.")};
    if (!consumeCode(id, QStringLiteral("2fa"), code))
        return apiFail(401, QStringLiteral("Invalid or expired code."));
    const QString token = issueSession(id);
    return apiOk({{"token", token}, {"user", signedInUser(id)}});
}

// Finishes the needsSetup path of login: stores the first password and signs the user in at once.
ApiReply Api::passwordSetup(ApiRequest &r)
{
    const qint64 id = userIdByName(str(r.body, "username"));
    const QString password = str(r.body, "newPassword", true);
    if (id == 0)
        throw ApiError{404, QStringLiteral("No account with that username.")};
    // Only an account whose hash is still NULL gets through. The update below fills the hash, so a
    // second call ends in this 409 and an existing password can't be replaced by this route.
    if (!scalar(QStringLiteral("SELECT password_hash FROM users WHERE id = ?"), {id}).isNull())
        throw ApiError{409, QStringLiteral("This account already has a password.")};
    checkPasswordPolicy(password);
    exec(QStringLiteral("UPDATE users SET password_hash = ?, verified = 1 WHERE id = ?"),
         {secrets::hashPassword(password), id});
    const QString token = issueSession(id);
    return apiOk({{"token", token}, {"user", signedInUser(id)}});
}

// ---------------------------------------------------------------------------
// Password reset

ApiReply Api::passwordResetRequest(ApiRequest &r)
{
    const qint64 id = userIdByName(str(r.body, "username"));
    if (id == 0)
        throw ApiError{404, QStringLiteral("No account with that username.")};
    issueCode(id, QStringLiteral("reset"));
    return apiOk();
}

// Middle step of a reset: the emailed "reset" code is exchanged for a long token, which
// passwordResetComplete then accepts without asking for the username or the code again.
ApiReply Api::passwordResetVerify(ApiRequest &r)
{
    const qint64 id = userIdByName(str(r.body, "username"));
    const QString code = str(r.body, "code");
    if (id == 0)
        throw ApiError{400, QStringLiteral("Invalid or expired code.")};
    if (!consumeCode(id, QStringLiteral("reset"), code))
        return apiFail(400, QStringLiteral("Invalid or expired code."));
    const QByteArray token = secrets::newToken();
    // Only the hash of the token is stored; the token itself exists just in the reply. It is valid
    // for 15 minutes, counted from this step and not from the first request.
    exec(QStringLiteral(
                 "INSERT OR REPLACE INTO codes (user_id, kind, code_hash, expires_at, attempts)"
                 " VALUES (?, 'reset_token', ?, ?, 0)"),
         {id, secrets::tokenHash(token), now() + kResetTokenLifetimeSecs});
    return apiOk({{"resetToken", QString::fromLatin1(token)}});
}

ApiReply Api::passwordResetComplete(ApiRequest &r)
{
    // Empty text is allowed through so that a client that skipped the code step gets the specific
    // message below and not a general field error.
    const QString token = str(r.body, "resetToken", true);
    const QString password = str(r.body, "newPassword", true);
    if (token.isEmpty())
        throw ApiError{400, QStringLiteral("Please verify the emailed code first.")};
    // The request carries no username, so the account is found by the token's hash alone. If no
    // live row matches, toLongLong() gives 0, the value also used for an unknown user.
    const qint64 id =
            scalar(QStringLiteral(
                           "SELECT user_id FROM codes WHERE kind = 'reset_token' AND code_hash = ?"
                           " AND expires_at >= ?"),
                   {secrets::tokenHash(token.toLatin1()), now()})
                    .toLongLong();
    if (id == 0)
        throw ApiError{400, QStringLiteral("This reset link has expired. Please start again.")};
    // Checked before the token is deleted, so a password that breaks the policy can be corrected
    // and sent again with the same token.
    checkPasswordPolicy(password);
    exec(QStringLiteral("DELETE FROM codes WHERE user_id = ? AND kind = 'reset_token'"), {id});
    exec(QStringLiteral("UPDATE users SET password_hash = ?, verified = 1 WHERE id = ?"),
         {secrets::hashPassword(password), id});
    // The stored private key is wrapped under the old password and can no
    // longer be opened: drop it so the next sign-in registers new keys.
    exec(QStringLiteral("DELETE FROM user_keys WHERE user_id = ?"), {id});
    // Ends every session of the account, including any on other devices. No new one is issued, so
    // the user signs in with the new password.
    exec(QStringLiteral("DELETE FROM sessions WHERE user_id = ?"), {id});
    return apiOk();
}

// ---------------------------------------------------------------------------
// Session and keys

ApiReply Api::sessionResume(ApiRequest &r) { return apiOk({{"user", signedInUser(r.userId)}}); }

// Stores the user's key material as the base64 text received. The private key arrives already
// encrypted, and keysGet later returns the same fields so a client can unwrap it.
ApiReply Api::keysRegister(ApiRequest &r)
{
    // These calls are made for their checks alone: they throw on bad base64 or a wrong decoded
    // length, and the decoded bytes are dropped. The salt may have any length.
    base64Field(r.body, "publicKey", 32);
    base64Field(r.body, "encryptedPrivateKey", 48);
    base64Field(r.body, "privateKeyNonce", 12);
    base64Field(r.body, "keySalt");
    const qint64 iterations = integer(r.body, "keyKdfIterations");
    if (iterations < 1 || iterations > 10000000)
        throw ApiError{400, QStringLiteral("Invalid number \"keyKdfIterations\".")};
    // Existing keys are not overwritten. Only after passwordResetComplete has deleted the row can
    // an account that had keys register new ones.
    if (scalar(QStringLiteral("SELECT 1 FROM user_keys WHERE user_id = ?"), {r.userId}).isValid())
        throw ApiError{409, QStringLiteral("This account already has keys.")};
    exec(QStringLiteral("INSERT INTO user_keys (user_id, public_key, encrypted_private_key, "
                        "private_key_nonce,"
                        " key_salt, kdf_iterations, created_at) VALUES (?, ?, ?, ?, ?, ?, ?)"),
         {r.userId, r.body.value("publicKey").toString(),
          r.body.value("encryptedPrivateKey").toString(),
          r.body.value("privateKeyNonce").toString(), r.body.value("keySalt").toString(),
          iterations, now()});
    return apiOk();
}

ApiReply Api::keysGet(ApiRequest &r)
{
    QSqlQuery &q = exec(
            QStringLiteral("SELECT public_key, encrypted_private_key, private_key_nonce, key_salt,"
                           " kdf_iterations FROM user_keys WHERE user_id = ?"),
            {r.userId});
    // Having no keys yet is a normal state, as after sign-up or a password reset, so it is
    // answered as a success with hasKeys false.
    if (!q.next())
        return apiOk({{"hasKeys", false}});
    return apiOk({{"hasKeys", true},
                  {"publicKey", q.value(0).toString()},
                  {"encryptedPrivateKey", q.value(1).toString()},
                  {"privateKeyNonce", q.value(2).toString()},
                  {"keySalt", q.value(3).toString()},
                  {"keyKdfIterations", q.value(4).toLongLong()}});
}

// ---------------------------------------------------------------------------
// Administration and version check

ApiReply Api::adminCreateUser(ApiRequest &r)
{
    const QString secret = optStr(r.body, "secret");
    // Tested before the comparison: with no key configured, a request with an empty secret would
    // otherwise match.
    if (m_options.adminKey.isEmpty())
        throw ApiError{403, QStringLiteral("Account creation is switched off: the service has no "
                                           "administrator secret.")};
    if (!secrets::equalConstantTime(secrets::tokenHash(secret.toUtf8()),
                                    secrets::tokenHash(m_options.adminKey)))
        throw ApiError{403, QStringLiteral("Wrong administrator secret.")};
    QString username = str(r.body, "username").trimmed();
    // Leading @ signs are dropped, so "@@anna" becomes "anna". checkUsername runs afterwards and
    // sees the name as it will be stored.
    while (username.startsWith(QLatin1Char('@')))
        username.remove(0, 1);
    const QString email = str(r.body, "email").trimmed();
    checkUsername(username);
    checkEmail(email);
    if (userIdByName(username) != 0)
        throw ApiError{409, QStringLiteral("That username is taken.")};
    // The NULL hash is what steers the first login to passwordSetup. verified is set to 1, so no
    // "signup" code is asked for.
    exec(QStringLiteral("INSERT INTO users (username, email, display_name, password_hash, "
                        "verified, created_at)"
                        " VALUES (?, ?, ?, NULL, 1, ?)"),
         {username, email, username, now()});
    return apiOk({{"username", username}});
}

ApiReply Api::latestVersion(ApiRequest &)
{
    QJsonObject urls;
    // With no address configured, downloadUrls is sent as an empty object and not left out.
    if (!m_options.downloadUrl.isEmpty())
        urls.insert("linux", m_options.downloadUrl);
    return apiOk({{"version", m_options.latestVersion}, {"downloadUrls", urls}});
}

// ---------------------------------------------------------------------------
// Profile and two-factor settings

ApiReply Api::profileUpdate(ApiRequest &r)
{
    // Records that a known field was present, not that a value differs. Each field is optional and
    // written as soon as it passes, but a later refusal throws and rolls back the earlier ones: a
    // good bio sent with an oversized photo leaves the bio unchanged.
    bool changed = false;
    if (r.body.contains("bio")) {
        // An empty bio is allowed, which is how a user clears it.
        const QString bio = str(r.body, "bio", true);
        if (bio.size() > kMaxBioLength)
            throw ApiError{
                    400,
                    QStringLiteral("The bio can be at most %1 characters.").arg(kMaxBioLength)};
        exec(QStringLiteral("UPDATE users SET bio = ? WHERE id = ?"), {bio, r.userId});
        changed = true;
    }
    if (r.body.contains("displayName")) {
        const QString name = str(r.body, "displayName").trimmed();
        if (name.size() > kMaxDisplayNameLength)
            throw ApiError{400, QStringLiteral("The display name can be at most %1 characters.")
                                        .arg(kMaxDisplayNameLength)};
        QSqlQuery &q = exec(
                QStringLiteral(
                        "SELECT display_name, display_name_changed_at FROM users WHERE id = ?"),
                {r.userId});
        q.next();
        const QString current = q.value(0).toString();
        const QVariant changedAt = q.value(1);
        q.finish();
        // Sending the current name again is accepted without a write, so a client that submits the
        // whole profile neither hits the cooldown nor restarts it.
        if (name != current) {
            // A null time means the name was never changed, so the first change is free. After a
            // change at second 1000000 the next is refused up to 1086399 and accepted at 1086400.
            if (!changedAt.isNull() && changedAt.toLongLong() + kDisplayNameCooldownSecs > now())
                throw ApiError{
                        409,
                        QStringLiteral("You can change your display name again after %1.")
                                .arg(timestamp(changedAt.toLongLong() + kDisplayNameCooldownSecs))};
            exec(QStringLiteral("UPDATE users SET display_name = ?, display_name_changed_at = ? "
                                "WHERE id = ?"),
                 {name, now(), r.userId});
        }
        changed = true;
    }
    if (r.body.contains("theme")) {
        const QString theme = str(r.body, "theme").trimmed();
        // Only the length is checked; the theme is stored as free text and not compared with a
        // list of known themes.
        if (theme.size() > 64)
            throw ApiError{400, QStringLiteral("Invalid field \"theme\".")};
        exec(QStringLiteral("UPDATE users SET theme = ? WHERE id = ?"), {theme, r.userId});
        changed = true;
    }
    if (r.body.contains("photo")) {
        const QByteArray data = base64Field(r.body, "photo");
        if (data.size() > kMaxAvatarBytes)
            throw ApiError{400, QStringLiteral("That picture is too large (max 10 MB).")};
        const QString declared = optStr(r.body, "mimeType");
        // The type is worked out from the bytes, and this result is what gets stored, so the
        // client's own claim has no influence on it.
        const QString sniffed = QMimeDatabase().mimeTypeForData(data).name();
        // Raster pictures only: an SVG served from here could carry script.
        static const QStringList allowed{"image/png", "image/jpeg", "image/gif", "image/webp",
                                         "image/bmp"};
        // Matching the signature isn't enough, the data must also decode. A truncated file that
        // starts like a PNG is refused, and so is a listed format that the installed Qt has no
        // image plugin for.
        if (!allowed.contains(sniffed) || QImage::fromData(data).isNull())
            throw ApiError{400, QStringLiteral("That file isn't a picture.")};
        Q_UNUSED(declared);
        exec(QStringLiteral(
                     "INSERT OR REPLACE INTO avatars (user_id, mime_type, data) VALUES (?, ?, ?)"),
             {r.userId, sniffed, data});
        // avatarUrl takes this version as an argument, so it must rise with each upload for the
        // new picture to be told apart from the old one.
        exec(QStringLiteral("UPDATE users SET avatar_version = avatar_version + 1 WHERE id = ?"),
             {r.userId});
        changed = true;
    }
    if (!changed)
        throw ApiError{400, QStringLiteral("Nothing to update.")};
    // Read back after the updates, so the client receives the values as stored, such as a trimmed
    // display name.
    return apiOk({{"user", signedInUser(r.userId)}});
}

// Only issues the "2fa_enable" code. The setting stays off until twoFactorConfirmEnable gets that
// code back, so users who can't receive the mail don't lock themselves out.
ApiReply Api::twoFactorRequestEnable(ApiRequest &r)
{
    if (scalar(QStringLiteral("SELECT two_factor FROM users WHERE id = ?"), {r.userId}).toInt()
        != 0)
        throw ApiError{409, QStringLiteral("Two-factor sign-in is already on.")};
    issueCode(r.userId, QStringLiteral("2fa_enable"));
    return apiOk();
}

ApiReply Api::twoFactorConfirmEnable(ApiRequest &r)
{
    const QString code = str(r.body, "code");
    // This kind differs from login's "2fa", so a sign-in code can't be used to switch the setting
    // on.
    if (!consumeCode(r.userId, QStringLiteral("2fa_enable"), code))
        return apiFail(400, QStringLiteral("Invalid or expired code."));
    exec(QStringLiteral("UPDATE users SET two_factor = 1 WHERE id = ?"), {r.userId});
    return apiOk();
}

// Asks for the password although the caller already has a session, so an unattended signed-in
// device isn't enough to switch two-factor sign-in off.
ApiReply Api::twoFactorDisable(ApiRequest &r)
{
    const QString password = str(r.body, "password", true);
    const QString hash =
            scalar(QStringLiteral("SELECT password_hash FROM users WHERE id = ?"), {r.userId})
                    .toString();
    if (!secrets::verifyPassword(password, hash))
        throw ApiError{403, QStringLiteral("Wrong password.")};
    exec(QStringLiteral("UPDATE users SET two_factor = 0 WHERE id = ?"), {r.userId});
    return apiOk();
}
