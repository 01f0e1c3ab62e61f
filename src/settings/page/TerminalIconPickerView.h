#pragma once
// The notch icon picker: "Special Icons" (random and the eight animated icons, drawn live) and "Icons" (60
// symbols) side by side. A click on a cell writes its id into the icon setting; the page around it saves.
// The cells follow the setting, the icon colour and the icon size at once.
#include <QList>
#include <QString>
#include <QWidget>

namespace orvanta::notch {
class NotchModel;
}

namespace orvanta::settings::page {

class NotchIconGlyph;

class TerminalIconPickerView : public QWidget {
    Q_OBJECT
  public:
    struct IconOption {
        QString name;
        QString symbol; // the id written into the setting
    };
    static const QList<IconOption>& iconOptions();
    static const QList<IconOption>& specialIconOptions();
    // iconOptions without the ids of the special list.
    static QList<IconOption> regularIconOptions();
    // The glyph size for an icon size: 0.8 × size within 12 … 18.
    static double glyphSize(double iconSize);

    explicit TerminalIconPickerView(notch::NotchModel& model, QWidget* parent = nullptr);

    // The cell of an id (tests).
    QWidget* cell(const QString& id) const;
    NotchIconGlyph* glyph(const QString& id) const;
    bool isSelected(const QString& id) const;
    int specialCellCount() const { return m_specialCount; }
    int regularCellCount() const { return m_regularCount; }

  private:
    void refresh();

    notch::NotchModel& m_model;
    int m_specialCount = 0;
    int m_regularCount = 0;
};

} // namespace orvanta::settings::page
