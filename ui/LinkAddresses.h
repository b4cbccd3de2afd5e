#pragma once
// The web pages the link buttons open: settings of the build.
#include <QString>

namespace vantorel::ui::links {

QString website();
QString forum();
QString facebook();
// The web site's address followed by "donates/".
QString donations();

} // namespace vantorel::ui::links
