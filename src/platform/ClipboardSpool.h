#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>

#include <atomic>
#include <memory>

// One large clipboard format kept in a private file rather than in memory while
// the program holds it (between the snapshot before a paste and the end of the
// restore that serves it back). The file is owner-only and has no name: nothing
// of the user's copy stays on disk once its last holder lets it go, nor after a
// crash.
class ClipboardSpool
{
public:
    // A format reaches a file from this size on; smaller ones stay in memory.
    static constexpr qint64 kFromBytes = qint64(1) << 20;

    // A new empty file in the data folder (the runtime folder, else the
    // temporary one, while the data folder is not made); null when none could be.
    static std::shared_ptr<ClipboardSpool> make();
    // The folder make() uses.
    static QString folder();
    // How many are open in this process.
    static int live() { return live_.load(); }

    ~ClipboardSpool();
    ClipboardSpool(const ClipboardSpool &) = delete;
    ClipboardSpool &operator=(const ClipboardSpool &) = delete;

    // Appends at the end; false when the disk refused (the file is then of no use).
    bool append(const char *data, qint64 size);
    bool append(const QByteArray &bytes) { return append(bytes.constData(), bytes.size()); }
    qint64 size() const { return size_; }
    // The whole content, read back into memory for one use.
    QByteArray bytes() const;
    // Up to `max` bytes from `offset`: how many were read, -1 on error. Any thread.
    qint64 readAt(qint64 offset, char *to, qint64 max) const;
    int descriptor() const { return fd_; }

private:
    explicit ClipboardSpool(int fd);
    int fd_ = -1;
    qint64 size_ = 0;
    static std::atomic<int> live_;
};

// The formats of a clipboard copy kept in files, by name; their bytes in the
// copy's list of formats are empty.
using SpooledFormats = QHash<QString, std::shared_ptr<const ClipboardSpool>>;
