#pragma once
// A certificate's fingerprint as a technician types it. Apart from the trust itself, so that the
// command line can read one without linking the database clients.
#include <QString>
#include <optional>

namespace impresso {

// A SHA-256 fingerprint as a technician may write it ("SHA256:" first or not, hex pairs with or
// without ':', any case), in the stored form (upper-case pairs joined by ':'); nullopt when it is
// not one.
std::optional<QString> parseCertificateFingerprint(const QString& text);

}  // namespace impresso
