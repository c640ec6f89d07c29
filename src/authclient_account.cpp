/*
 * Carries the account dialogue with the server: the request methods hand a small JSON body to
 * apiCall, and the callback turns the reply into a signal, so results arrive through signals and
 * not return values. Three members link the steps: pendingPassword and rememberSession run from
 * login or signUp to the step that finishes the sign-in, and resetToken runs from the verified
 * reset code to the new password. Login, two-factor, first-password and sign-up verification all
 * end in completeLoginFlow once the server supplies a user and token. The password policy check
 * stands apart, working locally and returning its result directly.
 */
#include "authclient.h"

#include <QJsonValue>
#include <QRegularExpression>

// Sign-in, first password, two-factor code, password reset, CAPTCHA and
// sign-up. None of these requests carries the bearer token.

void AuthClient::login(const QString &username, const QString &password, bool remember)
{
    // Both values are stored before the request because the callback captures only this, and later
    // steps such as submitTwoFactorCode don't receive them as parameters.
    pendingPassword = password;
    rememberSession = remember;
    const QJsonObject body{
            {QStringLiteral("username"), username},
            {QStringLiteral("password"), password},
            {QStringLiteral("remember"), remember},
    };
    apiCall("POST", QStringLiteral("login.php"), body, false,
            [this](bool ok, int, const QJsonObject &reply) { handleLoginResponse(ok, reply); });
}

// Sorts a login reply into one of five outcomes, and the first match wins: a reply with both
// needsSetup and needsTwoFactor emits only passwordSetupRequired. A missing flag reads as false
// and a missing username as an empty string, so an ordinary reply falls through to the success
// test.
void AuthClient::handleLoginResponse(bool ok, const QJsonObject &body)
{
    // The three "more is needed" answers come before "ok" and regardless of
    // it; each keeps the password for the key setup after the next step.
    const QString username = body.value(QStringLiteral("username")).toString();
    if (ok && body.value(QStringLiteral("needsSetup")).toBool()) {
        emit passwordSetupRequired(username);
        return;
    }
    if (ok && body.value(QStringLiteral("needsVerification")).toBool()) {
        emit verificationRequired(username);
        return;
    }
    if (ok && body.value(QStringLiteral("needsTwoFactor")).toBool()) {
        emit twoFactorRequired(username);
        return;
    }
    // A refused login ends the attempt, so the password is dropped here; the next call to login
    // stores a fresh one.
    if (!replySucceeded(ok, body)) {
        emit loginFailed(replyErrorOrUnreachable(ok, body, tr("Login failed.")));
        pendingPassword.clear();
        return;
    }
    completeLoginFlow(body.value(QStringLiteral("user")).toObject(),
                      body.value(QStringLiteral("token")).toString());
}

// Second step after twoFactorRequired. The remember choice comes from the earlier login call, so
// that call must have been made on this same object.
void AuthClient::submitTwoFactorCode(const QString &username, const QString &code)
{
    const QJsonObject body{
            {QStringLiteral("username"), username},
            {QStringLiteral("code"), code},
            {QStringLiteral("remember"), rememberSession},
    };
    apiCall("POST", QStringLiteral("login_2fa_verify.php"), body, false,
            [this](bool ok, int, const QJsonObject &reply) {
                if (!replySucceeded(ok, reply)) {
                    // The password stays: a correct code entered next still unlocks the keys.
                    emit loginFailed(replyErrorOrUnreachable(ok, reply, tr("Invalid code.")));
                    return;
                }
                completeLoginFlow(reply.value(QStringLiteral("user")).toObject(),
                                  reply.value(QStringLiteral("token")).toString());
            });
}

// Follows passwordSetupRequired. The remember choice still comes from login, but the password
// stored there is replaced, since the new one is what the account uses from now on.
void AuthClient::completeInitialPasswordSetup(const QString &username, const QString &newPassword)
{
    pendingPassword = newPassword;
    const QJsonObject body{
            {QStringLiteral("username"), username},
            {QStringLiteral("newPassword"), newPassword},
            {QStringLiteral("remember"), rememberSession},
    };
    apiCall("POST", QStringLiteral("password_setup.php"), body, false,
            [this](bool ok, int, const QJsonObject &reply) {
                if (!replySucceeded(ok, reply)) {
                    emit passwordSetupFailed(
                            replyErrorOrUnreachable(ok, reply, tr("Couldn't set your password.")));
                    // Clearing loses nothing for a retry, because every call to this method stores
                    // its newPassword again.
                    pendingPassword.clear();
                    return;
                }
                completeLoginFlow(reply.value(QStringLiteral("user")).toObject(),
                                  reply.value(QStringLiteral("token")).toString());
            });
}

// First of three reset steps. The username isn't kept, so the caller has to pass it again to
// verifyPasswordResetCode. One signal reports both outcomes: true with an empty text, or false
// with the message to show.
void AuthClient::requestPasswordReset(const QString &username)
{
    const QJsonObject body{{QStringLiteral("username"), username}};
    apiCall("POST", QStringLiteral("password_reset_request.php"), body, false,
            [this](bool ok, int, const QJsonObject &reply) {
                if (replySucceeded(ok, reply))
                    emit passwordResetRequested(true, QString());
                else
                    emit passwordResetRequested(
                            false,
                            replyErrorOrUnreachable(ok, reply, tr("Couldn't send the code.")));
            });
}

void AuthClient::verifyPasswordResetCode(const QString &username, const QString &code)
{
    const QJsonObject body{
            {QStringLiteral("username"), username},
            {QStringLiteral("code"), code},
    };
    apiCall("POST", QStringLiteral("password_reset_verify.php"), body, false,
            [this](bool ok, int, const QJsonObject &reply) {
                if (replySucceeded(ok, reply)) {
                    // Stored before the signal goes out, so a slot that runs directly can call
                    // completePasswordReset at once. A rejected code leaves resetToken as it was.
                    resetToken = reply.value(QStringLiteral("resetToken")).toString();
                    emit passwordResetCodeVerified(true, QString());
                } else {
                    emit passwordResetCodeVerified(
                            false,
                            replyErrorOrUnreachable(ok, reply, tr("Invalid or expired code.")));
                }
            });
}

// Takes no username or code: resetToken alone ties the request to the earlier steps, so
// verifyPasswordResetCode must have succeeded first.
void AuthClient::completePasswordReset(const QString &newPassword)
{
    const QJsonObject body{
            {QStringLiteral("resetToken"), resetToken},
            {QStringLiteral("newPassword"), newPassword},
    };
    apiCall("POST", QStringLiteral("password_reset_complete.php"), body, false,
            [this](bool ok, int, const QJsonObject &reply) {
                if (replySucceeded(ok, reply)) {
                    // After a successful reset the token is gone before listeners run, so another
                    // reset has to begin with a newly verified code. The user isn't signed in by
                    // this; pendingPassword is untouched and completeLoginFlow isn't called.
                    resetToken.clear();
                    emit passwordResetCompleted(true, QString());
                } else {
                    // The token stays for another attempt.
                    emit passwordResetCompleted(
                            false, replyErrorOrUnreachable(ok, reply,
                                                           tr("Couldn't reset your password.")));
                }
            });
}

// The emitted captchaId must come back in signUp together with the user's answer. The image is
// passed on as the string the server sent, without decoding.
void AuthClient::requestCaptcha()
{
    apiCall("GET", QStringLiteral("captcha_new.php"), QJsonObject(), false,
            [this](bool ok, int, const QJsonObject &reply) {
                if (replySucceeded(ok, reply))
                    emit captchaReady(reply.value(QStringLiteral("captchaId")).toString(),
                                      reply.value(QStringLiteral("image")).toString());
                else
                    emit captchaFailed(
                            replyErrorOrUnreachable(ok, reply, tr("Couldn't load a CAPTCHA.")));
            });
}

void AuthClient::signUp(const QString &username, const QString &email, const QString &password,
                        const QString &captchaId, const QString &captchaAnswer, bool remember)
{
    pendingPassword = password;
    rememberSession = remember; // sent later, with the e-mailed code
    const QJsonObject body{
            {QStringLiteral("username"), username},
            {QStringLiteral("email"), email},
            {QStringLiteral("password"), password},
            {QStringLiteral("captchaId"), captchaId},
            {QStringLiteral("captchaAnswer"), captchaAnswer},
    };
    apiCall("POST", QStringLiteral("signup.php"), body, false,
            [this](bool ok, int, const QJsonObject &reply) {
                // Success doesn't sign the user in yet. The password stays in pendingPassword
                // until verifySignupCode reaches completeLoginFlow, while a failure drops it
                // because signUp will be called with it again.
                if (replySucceeded(ok, reply)) {
                    emit signupSucceeded(reply.value(QStringLiteral("username")).toString());
                } else {
                    emit signupFailed(replyErrorOrUnreachable(ok, reply,
                                                              tr("Couldn't create your account.")));
                    pendingPassword.clear();
                }
            });
}

void AuthClient::verifySignupCode(const QString &username, const QString &code)
{
    const QJsonObject body{
            {QStringLiteral("username"), username},
            {QStringLiteral("code"), code},
            {QStringLiteral("remember"), rememberSession},
    };
    apiCall("POST", QStringLiteral("signup_verify.php"), body, false,
            [this](bool ok, int, const QJsonObject &reply) {
                if (!replySucceeded(ok, reply)) {
                    emit signupVerifyFailed(
                            replyErrorOrUnreachable(ok, reply, tr("Invalid or expired code.")));
                    // Password and remember choice are left in place, so the user can enter
                    // another code without repeating the sign-up.
                    return;
                }
                const QJsonObject user = reply.value(QStringLiteral("user")).toObject();
                const QString token = reply.value(QStringLiteral("token")).toString();
                // Listeners connected directly hear of the verified account before the common
                // login flow starts; swapping the two calls would reverse that order.
                emit signupVerified(user.value(QStringLiteral("displayName")).toString(), token);
                completeLoginFlow(user, token);
            });
}

// Leaves pendingPassword and rememberSession alone, so a sign-up in progress can continue with the
// new code.
void AuthClient::resendSignupCode(const QString &username)
{
    const QJsonObject body{{QStringLiteral("username"), username}};
    apiCall("POST", QStringLiteral("signup_resend.php"), body, false,
            [this](bool ok, int, const QJsonObject &reply) {
                if (replySucceeded(ok, reply))
                    emit signupCodeResent(true, QString());
                else
                    emit signupCodeResent(
                            false,
                            replyErrorOrUnreachable(ok, reply, tr("Couldn't resend the code.")));
            });
}

QVariantMap AuthClient::checkPasswordPolicy(const QString &password) const
{
    // Static, so the patterns are built once and reused. The letter classes are ASCII only: in
    // "Äbcdef12" the "Ä" counts as special, not as upper case, so upperOk is false and specialOk
    // true. A space counts as special too.
    static const QRegularExpression upper(QStringLiteral("[A-Z]"));
    static const QRegularExpression lower(QStringLiteral("[a-z]"));
    static const QRegularExpression digit(QStringLiteral("[0-9]"));
    static const QRegularExpression special(QStringLiteral("[^A-Za-z0-9]"));

    // At least 8 units are needed. An emoji outside the basic plane takes two, so "Aa1bcd" plus
    // one such emoji gives 6 + 2 = 8 and passes with seven visible characters.
    const bool lengthOk = password.size() > 7; // UTF-16 code units
    const bool upperOk = password.contains(upper);
    const bool lowerOk = password.contains(lower);
    const bool digitOk = password.contains(digit);
    const bool specialOk = password.contains(special);
    // Each rule gets its own entry, present whether met or not, so a form can mark them one by
    // one. For "abcdefg1", lengthOk, lowerOk and digitOk are true, upperOk and specialOk false,
    // and therefore allOk is false.
    QVariantMap result;
    result.insert(QStringLiteral("lengthOk"), lengthOk);
    result.insert(QStringLiteral("upperOk"), upperOk);
    result.insert(QStringLiteral("lowerOk"), lowerOk);
    result.insert(QStringLiteral("digitOk"), digitOk);
    result.insert(QStringLiteral("specialOk"), specialOk);
    result.insert(QStringLiteral("allOk"), lengthOk && upperOk && lowerOk && digitOk && specialOk);
    return result;
}
