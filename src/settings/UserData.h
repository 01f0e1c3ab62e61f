#pragma once
// One JSON text document kept in a file of the application's data folder.
#include <QString>

#include <memory>

namespace orvanta::settings {

class OrderedFileWriter;

class UserData {
  public:
    // Stores the values and creates the data folder when nothing stands at its path. The subclass loads.
    UserData(QString name, QString data, QString fileName);
    virtual ~UserData();
    UserData(const UserData&) = delete;
    UserData& operator=(const UserData&) = delete;

    QString name() const { return m_name; }
    void setName(const QString& name) { m_name = name; }
    QString data() const { return m_data; }
    void setData(const QString& data) { m_data = data; }
    QString fileName() const { return m_fileName; }
    void setFileName(const QString& fileName) { m_fileName = fileName; }
    // The data folder (ends with '/'), worked out anew at every call.
    QString folderPath() const;
    QString filePath() const;

    // Writes data to the file atomically; failures are only logged. Waits for background writes first.
    virtual void save();
    // Hands data to a worker thread that writes it the same way; a newer snapshot replaces one still waiting.
    void writeInBackground();
    // Returns once every background write has reached the file.
    void flush();
    // Reads the file into data; when there is no file, saves (through the virtual save) to create it.
    virtual void load();

    // Size above which a file is not taken for a document of ours.
    static constexpr qint64 maximumFileSize = 1 << 20;

  protected:
    // The file on disk could not be used. The first save that would replace it moves it aside first
    // ("<fileName>.invalid"), so that a bad edit never silently destroys what the user had.
    void markFileUnusable() { m_fileUnusable = true; }

  private:
    bool moveUnusableFileAside(const QString& path);
    bool prepareFolderAndFile();

    QString m_name;
    QString m_data;
    QString m_fileName;
    bool m_fileUnusable = false;
    std::unique_ptr<OrderedFileWriter> m_writer;
};

} // namespace orvanta::settings
