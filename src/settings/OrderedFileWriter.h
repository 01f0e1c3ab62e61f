#pragma once
// Writes snapshots of one document from a worker thread, in order: a newer snapshot replaces one still waiting,
// so the file always ends with the newest. A write is atomic and durable (QSaveFile), which takes milliseconds;
// the caller's thread only hands the bytes over. flush() waits until nothing is waiting or being written.
#include <QByteArray>
#include <QString>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

namespace orvanta::settings {

class OrderedFileWriter {
  public:
    // `write` runs on the worker thread, one snapshot at a time: (folder, path, bytes).
    using Write = std::function<void(const QString& folder, const QString& path, const QByteArray& bytes)>;
    explicit OrderedFileWriter(Write write);
    // Writes what is waiting, then stops.
    ~OrderedFileWriter();
    OrderedFileWriter(const OrderedFileWriter&) = delete;
    OrderedFileWriter& operator=(const OrderedFileWriter&) = delete;

    void submit(QString folder, QString path, QByteArray bytes);
    void flush();

  private:
    struct Snapshot {
        QString folder;
        QString path;
        QByteArray bytes;
    };
    void run();

    Write m_write;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::optional<Snapshot> m_waiting;
    bool m_writing = false;
    bool m_stopping = false;
    std::thread m_thread;
};

} // namespace orvanta::settings
