#pragma once

#include <QString>

namespace corvalis::auth {

// An unguessable URL-safe text from the operating system's random source (base64url, no padding).
QString randomUrlSafeToken(int byteCount = 32);

// Proof key for the authorisation code exchange: the browser only ever sees the challenge, so a code that
// leaks from the redirect cannot be exchanged by another program.
struct Pkce {
    QString verifier;
    QString challenge; // base64url(SHA-256(verifier)), method S256

    static Pkce generate();
    static QString challengeFor(const QString& verifier);
};

} // namespace corvalis::auth
