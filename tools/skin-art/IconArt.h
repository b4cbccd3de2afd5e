#pragma once
// The application's icon: a gold V on a night-blue medallion with a bronze ring.
#include <QImage>
#include <QString>

namespace vantorel::skin {

QImage drawAppIcon(const QString& family, int size);

} // namespace vantorel::skin
