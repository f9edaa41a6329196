#pragma once

#include <QString>
#include <QStringList>

namespace corvalis::auth {

// The text with every appearance of each secret replaced by "[redacted]". A server that echoes what it was
// sent may spell a secret in any of the encodings text goes through on its way, and mixes them freely, so
// each character is matched in all of them: as it is, percent-encoded (either case of hex digits, also
// encoded twice), JSON-escaped ("\/", "\u002f" in either case), as an HTML character reference, and a
// blank as "+". Letters match in either case. Empty secrets are ignored.
QString redactSecrets(QString text, const QStringList& secrets);

} // namespace corvalis::auth
