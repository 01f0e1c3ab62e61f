/*
 * Passes snapshots to one worker thread through a single slot under a mutex: submit overwrites the
 * slot, run empties it and writes.
 */
#include "settings/OrderedFileWriter.h"

namespace orvanta::settings {

// The thread starts last, because m_thread is declared after the members run uses.
OrderedFileWriter::OrderedFileWriter(Write write) : m_write(std::move(write)), m_thread([this] { run(); }) {}

OrderedFileWriter::~OrderedFileWriter() {
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_changed.notify_all();
    m_thread.join();
}

void OrderedFileWriter::submit(QString folder, QString path, QByteArray bytes) {
    {
        std::lock_guard lock(m_mutex);
        m_waiting = Snapshot{std::move(folder), std::move(path), std::move(bytes)};
    }
    // flush waits on the same condition, so notify_one could wake it instead of the worker.
    m_changed.notify_all();
}

void OrderedFileWriter::flush() {
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [this] { return !m_waiting && !m_writing; });
}

void OrderedFileWriter::run() {
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_changed.wait(lock, [this] { return m_waiting || m_stopping; });
        if (!m_waiting)
            return; // stopping with nothing left
        Snapshot snapshot = std::move(*m_waiting);
        m_waiting.reset();
        m_writing = true;
        // Unlocked so that submit need not wait for the write; m_writing holds flush back while
        // the slot is already empty.
        lock.unlock();
        m_write(snapshot.folder, snapshot.path, snapshot.bytes);
        lock.lock();
        m_writing = false;
        m_changed.notify_all();
    }
}

} // namespace orvanta::settings
