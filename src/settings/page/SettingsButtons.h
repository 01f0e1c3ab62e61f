#pragma once
// The buttons of the settings page's frame: a section tab, a footer button (a symbol or the spinner, then a
// text), the bordered-prominent "Done" button and the header's icon button.
#include <QAbstractButton>

namespace orvanta::settings::page {

class SectionTab : public QAbstractButton {
    Q_OBJECT
  public:
    SectionTab(const QString& symbol, const QString& title, QWidget* parent = nullptr);
    void setSelected(bool selected);
    bool isSelected() const { return m_selected; }
    QSize sizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QString m_symbol;
    bool m_selected = false;
};

class FooterButton : public QAbstractButton {
    Q_OBJECT
  public:
    explicit FooterButton(QWidget* parent = nullptr);
    // An empty symbol shows the spinner; no text shows the symbol alone.
    void setLabel(const QString& symbol, const QString& text);
    QString symbol() const { return m_symbol; }
    bool showsSpinner() const { return m_spinner != nullptr; }
    QSize sizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QString m_symbol;
    QWidget* m_spinner = nullptr;
};

class ProminentButton : public QAbstractButton {
    Q_OBJECT
  public:
    explicit ProminentButton(const QString& text, QWidget* parent = nullptr);
    QSize sizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;
};

// A bordered button showing one symbol at 11 pt in an 18 × 18 frame.
class SymbolButton : public QAbstractButton {
    Q_OBJECT
  public:
    SymbolButton(const QString& symbol, const QColor& colour, QWidget* parent = nullptr);
    QString symbol() const { return m_symbol; }
    QSize sizeHint() const override { return {26, 22}; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QString m_symbol;
    QColor m_colour;
};

class AppIconButton : public QAbstractButton {
    Q_OBJECT
  public:
    explicit AppIconButton(QWidget* parent = nullptr);
    QSize sizeHint() const override { return {32, 32}; }

  protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace orvanta::settings::page
