#pragma once
// Records the web and mail addresses the desktop is asked to open, instead of opening them.
#include <QList>
#include <QObject>
#include <QUrl>

namespace orvanta::test {

class OpenedAddresses : public QObject {
    Q_OBJECT
  public:
    OpenedAddresses();
    ~OpenedAddresses() override;
    QList<QUrl> urls;

  public slots:
    void open(const QUrl& url) { urls.append(url); }
};

} // namespace orvanta::test
