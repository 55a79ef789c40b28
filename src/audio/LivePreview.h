#pragma once

#include <QByteArrayView>
#include <QString>

#include <functional>
#include <memory>

// Live partial text of the audio being captured: the embedded recogniser
// (LocalRecogniser) run again and again over what was heard so far, while it is
// heard. Advisory only: nothing is ever pasted from it. Without the chosen model
// on disk it shows nothing; it never downloads one.
//
// start() and stop() on the main thread; feed() from any one thread (the
// capture's). onText is called on the main thread, never after stop().
class LivePreview
{
public:
    std::function<void(const QString &)> onText = [](const QString &) {};

    LivePreview();
    ~LivePreview();
    LivePreview(const LivePreview &) = delete;
    LivePreview &operator=(const LivePreview &) = delete;

    // `language` a locale code ("fr", "en-GB"). `longForm` and `download` are the
    // callers' wishes; a long session is transcribed window after window, and
    // nothing is downloaded here whatever `download` says.
    void start(const QString &language, bool longForm, bool download);
    // 16 kHz mono signed 16-bit PCM.
    void feed(QByteArrayView pcm);
    // Final texts will come through commit() in this session: the preview
    // leaves its windows open for them. Main thread, after start().
    void followPieces();
    // The final text of the audio up to capture byte `end` (counted from the
    // session's first fed byte) is known: it is shown in place of the preview's
    // own, which goes on only after it. Main thread.
    void commit(qint64 end, const QString &text);
    // What was fed so far is a finished segment (a call's subtitle line): its
    // audio and text are dropped, and the text starts again from the next byte
    // fed. A pass under way is aborted and its text dropped. Any thread.
    void cut();
    // Ends the session; a pass under way is aborted and its text dropped.
    void stop();
    // Whether the session waits for its next look at the audio (every 0.1 s);
    // never without the model. Main thread.
    bool waiting() const;
    // Takes that look now rather than at the end of the wait. Main thread.
    void lookNow();

    struct Session;

private:
    std::shared_ptr<Session> session_;
};
