/*
 * Makes the random verifier and its hashed challenge for a sign-in, both as unpadded base64url
 * text, which can go into a URL unescaped.
 */
#include "app/core/auth/pkce.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QRandomGenerator>

namespace corvalis::auth {

namespace {

QString base64Url(const QByteArray& bytes)
{
    return QString::fromLatin1(
        bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

} // namespace

QString randomUrlSafeToken(int byteCount)
{
    QByteArray bytes(byteCount, Qt::Uninitialized);
    auto* generator = QRandomGenerator::system();
    for (auto& byte : bytes)
        byte = static_cast<char>(generator->bounded(256));
    return base64Url(bytes);
}

Pkce Pkce::generate()
{
    Pkce pkce;
    pkce.verifier = randomUrlSafeToken(32); // 43 characters, within the 43 to 128 the exchange allows
    pkce.challenge = challengeFor(pkce.verifier);
    return pkce;
}

QString Pkce::challengeFor(const QString& verifier)
{
    // The verifier is hashed as its text, not as the bytes it was made from, because the token
    // endpoint repeats this over the text it receives.
    return base64Url(QCryptographicHash::hash(verifier.toLatin1(), QCryptographicHash::Sha256));
}

} // namespace corvalis::auth
