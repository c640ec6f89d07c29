#include "authclient.h"

void AuthClient::login(const QString &/*username*/, const QString &/*password*/, bool /*remember*/)
{
}

void AuthClient::submitTwoFactorCode(const QString &/*username*/, const QString &/*code*/)
{
}

void AuthClient::completeInitialPasswordSetup(const QString &/*username*/, const QString &/*newPassword*/)
{
}

void AuthClient::requestPasswordReset(const QString &/*username*/)
{
}

void AuthClient::verifyPasswordResetCode(const QString &/*username*/, const QString &/*code*/)
{
}

void AuthClient::completePasswordReset(const QString &/*newPassword*/)
{
}

void AuthClient::requestCaptcha()
{
}

void AuthClient::signUp(const QString &/*username*/, const QString &/*email*/, const QString &/*password*/, const QString &/*captchaId*/, const QString &/*captchaAnswer*/, bool /*remember*/)
{
}

void AuthClient::verifySignupCode(const QString &/*username*/, const QString &/*code*/)
{
}

void AuthClient::resendSignupCode(const QString &/*username*/)
{
}

QVariantMap AuthClient::checkPasswordPolicy(const QString &/*password*/) const
{
    return {};
}
