#pragma once
// The still forms of the eight animated notch icons, each drawn into its own frame (the frames of
// NotchViewRegistry::animatedIconFrame). The notch shows them until the animated icons are registered.
#include <QString>

class QPainter;
class QRectF;

namespace orvanta::notch {

// Draws the icon `id` filling `frame`; false (and nothing drawn) for an id that is not an animated icon.
bool paintPlainNotchIcon(QPainter& painter, const QString& id, const QRectF& frame);

} // namespace orvanta::notch
