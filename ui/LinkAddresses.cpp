/*
 * Turns the build's address macros, which must be string literals, into QStrings.
 */
#include "ui/LinkAddresses.h"

namespace vantorel::ui::links {

QString website() { return QStringLiteral(VANTOREL_WEBSITE_URL); }
QString forum() { return QStringLiteral(VANTOREL_FORUM_URL); }
QString facebook() { return QStringLiteral(VANTOREL_FACEBOOK_URL); }
// No slash is added between the parts.
QString donations() { return website() + QStringLiteral("donates/"); }

} // namespace vantorel::ui::links
