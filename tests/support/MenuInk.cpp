/*
 * Paints one menu entry into an image, takes the most frequent colour as background and counts the
 * right-half pixels whose grey level stands out from it.
 */
#include "support/MenuInk.h"

#include <QAction>
#include <QHash>
#include <QImage>
#include <QMenu>
#include <QPixmap>

#include <cstdlib>

namespace orvanta::test {

int shortcutInk(QMenu& menu, QAction* entry) {
    menu.ensurePolished();
    menu.adjustSize(); // lays the entries out
    const QRect area = menu.actionGeometry(entry);
    // An entry without geometry gives -1, distinct from 0, which means nothing stood out.
    if (area.isEmpty())
        return -1;
    const QImage image = menu.grab(area).toImage().convertToFormat(QImage::Format_RGB32);
    // The background is the colour most pixels have.
    QHash<QRgb, int> counts;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            ++counts[image.pixel(x, y)];
    QRgb background = 0;
    int most = 0;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        if (it.value() > most)
            most = it.value(), background = it.key();
    int ink = 0;
    // The difference must exceed 40: on a background of grey 240, a pixel of 200 is not counted
    // but 199 is.
    for (int y = 0; y < image.height(); ++y)
        for (int x = image.width() / 2; x < image.width(); ++x)
            ink += std::abs(qGray(image.pixel(x, y)) - qGray(background)) > 40;
    return ink;
}

} // namespace orvanta::test
