#pragma once
// The memory banner: how much memory this computer has (availableRAMInGB) and whether it suffices for the
// assistant. 24 GB or more is sufficient (green), 9 to 23 insufficient (orange), 8 or less not enough (red). Read
// anew each time it is drawn.
#include <QColor>
#include <QString>
#include <QWidget>

namespace orvanta::settings::page {

class TavrinRamBanner : public QWidget {
    Q_OBJECT
  public:
    enum class Tier { sufficient, insufficient, notEnough };
    struct Look {
        Tier tier;
        int gigabytes;
        QColor color;
        QString title;
        QString subtitle;
        QString statusSymbol;
        QString amountText; // "16 GB RAM available"
    };

    explicit TavrinRamBanner(QWidget* parent = nullptr);

    static Tier tierFor(int gigabytes);
    static Look lookFor(int gigabytes);
    // The look for this computer now.
    static Look currentLook();

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    // The look read when the banner was created or last drawn, for the layout: measuring the memory reads hundreds of sysfs
    // files, too slow for every layout pass.
    Look m_look;
};

} // namespace orvanta::settings::page
