#pragma once
// The latest-release call of the project's repository (GitHub's REST API) and what the updater reads of its
// answer.
#include "updates/UpdateConfiguration.h"

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

class QNetworkAccessManager;

namespace orvanta::updates {

// A release newer than the running version, with its archive and the archive's signature.
struct Release {
    QString version; // "tag_name" without one leading "v" or "V"
    QUrl archiveUrl;
    QUrl signatureUrl;
};

// What a latest-release call found: a newer release, nothing newer, or no usable answer at all (no connection,
// an error status, a body that is no JSON).
struct ReleaseCheck {
    std::optional<Release> release;
    bool failed = false;
};

// The version a release tag names: the tag without one leading "v" or "V".
QString tagVersion(const QString& tag);

// Reads a latest-release answer: "tag_name" and, among "assets", the first whose "name" ends in ".zip" and the
// one named like it plus ".sig", both with a "browser_download_url" the updater may fetch from. Logs "Error
// parsing JSON:" for an answer that is no JSON (a failed check); finds nothing when a field is missing or the
// release is not newer than `runningVersion`.
ReleaseCheck readRelease(const QByteArray& answer, const QString& runningVersion);

class GitHubAPI {
  public:
    explicit GitHubAPI(QNetworkAccessManager& network) : m_network(network) {}

    // GET of the configured latest-release address; calls back once, on this thread, with what it found.
    void checkLatestRelease(const UpdateConfiguration& configuration, std::function<void(ReleaseCheck)> onChecked);

  private:
    QNetworkAccessManager& m_network;
};

} // namespace orvanta::updates
