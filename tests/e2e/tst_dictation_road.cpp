/*
 * Runs the processing road end to end against fakes and checks its results. Each test builds a
 * Request, which holds a synthetic WAV and a front application, then awaits ProcessingRoad::run or
 * transcribeKept as a coroutine. The road talks to fake HTTP services for the cloud, for the
 * on-device engines and for Deepgram, and to a desktop made of lambdas over fixture fields. Tests
 * then compare what was pasted, the host's recorded calls, the store's records and the journal.
 * init resets every fake and field before each test. Environment variables aim the program at the
 * fakes, and scope guards write them back. SlowReader and WatchedHost drive a real
 * DictationController with scaled time against its watchdog.
 */
#include "audio/AudioRecorder.h"
#include "dictation/DictationController.h"
#include "dictation/ProcessingRoad.h"
#include "engines/CloudFirst.h"
#include "engines/Net.h"
#include "fakes/FakeHttpService.h"
#include "model/AppSettings.h"
#include "model/KeyStore.h"
#include "core/Clock.h"
#include "core/Log.h"
#include "model/Store.h"
#include "support/TestEnv.h"
#include "text/RichReplace.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QElapsedTimer>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

namespace {

// The controller as the road sees it, recording every call.
struct FakeHost : RoadHost
{
    // What owns() answers for every serial. The stale-road test sets it false to play a road the
    // controller has given up on.
    bool current = true;
    // Each callback appends its kind and its message, such as "show 11 mots". Tests compare the
    // whole list or its last entries, and most expect "finish" last.
    QStringList calls;
    // Ignores the serial, so any Request serial counts as current while current is true.
    bool owns(quint64) const override { return current; }
    void fail(const QString &m) override { calls << QStringLiteral("fail ") + m; }
    void show(const QString &m) override { calls << QStringLiteral("show ") + m; }
    void warn(const QString &m) override { calls << QStringLiteral("warn ") + m; }
    void setLastError(const QString &m) override { calls << QStringLiteral("lastError ") + m; }
    void clearCommandText() override { calls << QStringLiteral("clearCommand"); }
    void finish() override { calls << QStringLiteral("finish"); }
};

// The chat service: audio requests get the transcript, the others are told
// apart by their system prompt.
struct Cloud
{
    FakeHttpService http;
    static QString spoken() { return QStringLiteral("euh bonjour je voudrais réserver une table pour deux personnes ce soir"); }
    QString transcript = spoken();
    QString rewrite = QStringLiteral("Bonjour, je voudrais réserver une table pour deux personnes ce soir");
    QString translation = QStringLiteral("Hello, I would like to book a table for two tonight.");
    QString command = QStringLiteral("Texte modifié par la commande.");
    bool failTranscription = false;
    // When set, it answers every transcription request before failTranscription is consulted.
    // transcriptionFallsBack uses it to script a 401, a 500 or a hanging reply.
    std::optional<ScriptedReply> transcriptionReply; // instead of the transcript
    bool failRewrite = false;
    bool failTranslation = false;
    bool failCommand = false;

    // Returns the content of the first message whose role is "system". It returns an empty string
    // when there are no messages or no system message, and kind then files the request under
    // rewrite.
    static QString systemOf(const QJsonObject &body)
    {
        for (const QJsonValue &m : body.value(QStringLiteral("messages")).toArray())
            if (m.toObject().value(QStringLiteral("role")).toString() == QLatin1String("system"))
                return m.toObject().value(QStringLiteral("content")).toString();
        return {};
    }

    // Wraps the text in the chat-completion shape choices[0].message.content with role
    // "assistant", the only part the road's parsing needs here.
    static ScriptedReply chat(const QString &content)
    {
        return ScriptedReply::json(QJsonObject{
            {QStringLiteral("choices"), QJsonArray{QJsonObject{{QStringLiteral("message"),
                QJsonObject{{QStringLiteral("role"), QStringLiteral("assistant")}, {QStringLiteral("content"), content}}}}}}});
    }

    // The order of the checks matters. Audio is found in the raw body bytes before any JSON is
    // read. Then the lowercased system prompt is matched by prefix. Anything unmatched, including
    // a request with no system prompt, counts as a rewrite.
    static QString kind(const RecordedRequest &r)
    {
        if (r.body.contains("input_audio"))
            return QStringLiteral("transcription");
        const QString system = systemOf(r.json()).toLower();
        if (system.startsWith(QStringLiteral("tu modifies un texte")))
            return QStringLiteral("command");
        if (system.startsWith(QStringLiteral("traduis ce texte")))
            return QStringLiteral("translation");
        return QStringLiteral("rewrite");
    }

    // Installs one handler for every path. A failing kind answers 500 with the body "panne", and a
    // working kind answers with the matching canned text.
    void start()
    {
        QVERIFY(http.start());
        http.setHandler([this](const RecordedRequest &r) {
            const QString k = kind(r);
            if (k == QLatin1String("transcription") && transcriptionReply)
                return *transcriptionReply;
            if (k == QLatin1String("transcription"))
                return failTranscription ? ScriptedReply::text("panne", 500) : chat(transcript);
            if (k == QLatin1String("translation"))
                return failTranslation ? ScriptedReply::text("panne", 500) : chat(translation);
            if (k == QLatin1String("command"))
                return failCommand ? ScriptedReply::text("panne", 500) : chat(command);
            return failRewrite ? ScriptedReply::text("panne", 500) : chat(rewrite);
        });
        // The hosted service URL points at this fake for the whole run. HostedUrl changes it only
        // inside one test's scope.
        qputenv("OMBRY_HOSTED_URL", http.url(QStringLiteral("/")).toUtf8());
    }

    // Classifies each recorded request with kind and counts the matches. init clears the
    // recordings, so the count covers one test only.
    int count(const QString &k) const
    {
        int n = 0;
        for (const RecordedRequest &r : http.requests())
            n += kind(r) == k;
        return n;
    }
};

// Builds a square wave of 160000 16-bit samples: 40 samples at +8000 then 40 at -8000, repeated.
// That is 16000 × 2 × 10 = 320000 bytes before AudioRecorder::wav adds its header.
QByteArray tenSecondsWav()
{
    QByteArray pcm(16000 * 2 * 10, '\0');
    // The PCM buffer is reinterpreted as 16-bit samples in place. The loop writes exactly 16000 ×
    // 10 of them, which fills the 320000 bytes.
    auto *s = reinterpret_cast<qint16 *>(pcm.data());
    for (int i = 0; i < 16000 * 10; ++i)
        s[i] = qint16((i % 80) < 40 ? 8000 : -8000);
    return AudioRecorder::wav(pcm);
}

// Waits for pending log writes and then reads the whole journal file. Because the journal grows
// across tests, tests compare counts taken before and after a run, or read the last match.
QString journal()
{
    Log::waitUntilWritten();
    return QString::fromUtf8(TestEnv::readFile(Log::path()));
}

// Flushes the store first, then lists only the bare .wav file names in the audio folder. Tests
// diff two such lists to find the file a run added.
QStringList recordings()
{
    TestEnv::store()->flush();
    return QDir(Store::audioFolder()).entryList({QStringLiteral("*.wav")}, QDir::Files);
}

// Points the hosted service elsewhere for one scope.
class HostedUrl
{
public:
    // An empty URL unsets the variable, which the tests use to mean no hosted service. Any other
    // value replaces the variable for the guard's life.
    explicit HostedUrl(const QByteArray &url) : saved_(qgetenv("OMBRY_HOSTED_URL"))
    {
        if (url.isEmpty())
            qunsetenv("OMBRY_HOSTED_URL");
        else
            qputenv("OMBRY_HOSTED_URL", url);
    }
    // Writes back the value read at construction with qputenv.
    ~HostedUrl() { qputenv("OMBRY_HOSTED_URL", saved_); }

private:
    QByteArray saved_;
};

// Sets environment variables for one scope.
class Environment
{
public:
    // Saves the variable's previous value on every call, so setting the same name twice keeps both
    // earlier values. Names are stored as raw pointers, and the callers pass string literals.
    void set(const char *name, const QByteArray &value)
    {
        saved_.append({name, qgetenv(name)});
        qputenv(name, value);
    }
    ~Environment()
    {
        // Rewinds newest first, so a name set twice ends with the value it had before the first
        // set.
        for (auto it = saved_.crbegin(); it != saved_.crend(); ++it)
            qputenv(it->first, it->second);
    }

private:
    QList<QPair<const char *, QByteArray>> saved_;
};

// Used wherever a test wants a connection attempt that finds no listener. Rows call this state
// "down" or "closed", and the fakes then record no request.
const QByteArray kClosed = "http://127.0.0.1:9";

// The on-device engines: a transcription server and a language model on
// loopback, each up, down (nothing listens) or failing with a reply body.
struct OnDevice
{
    FakeHttpService http;
    QString speech = QStringLiteral("up");
    QString model = QStringLiteral("up");
    // The on-device recogniser's transcript. Tests expect it pasted capitalised as "Texte entendu
    // sur cet ordinateur", which is 5 words, hence "show 5 mots".
    static QString heard() { return QStringLiteral("texte entendu sur cet ordinateur"); }

    // Both engines share one server and are told apart by path prefix. A "down" state never
    // reaches this handler, because point() aims that engine at kClosed instead.
    void start()
    {
        QVERIFY(http.start());
        http.setHandler([this](const RecordedRequest &r) {
            const bool asr = r.path.startsWith(QStringLiteral("/asr/"));
            const QString state = asr ? speech : model;
            // Model lists answer before the state is consulted, so model discovery succeeds even
            // for an engine set to "404" or "401".
            if (r.path.endsWith(QStringLiteral("/models")))
                return ScriptedReply::json(QJsonObject{{QStringLiteral("data"),
                    QJsonArray{QJsonObject{{QStringLiteral("id"), QStringLiteral("petit")}}}}});
            // "404" and "401" reply with that status and a JSON detail body. Any other state
            // reaching here, normally "up", falls through to a successful answer.
            if (state == QLatin1String("404") || state == QLatin1String("401"))
                return ScriptedReply::text("{\"detail\":\"Not Found\"}", state.toInt());
            if (asr)
                return ScriptedReply::json(QJsonObject{{QStringLiteral("text"), heard()}});
            // Language-model requests reuse Cloud::kind, so translation, command and rewrite each
            // get their own on-device text.
            const QString kind = Cloud::kind(r);
            if (kind == QLatin1String("translation"))
                return Cloud::chat(QStringLiteral("Translated on this computer."));
            if (kind == QLatin1String("command"))
                return Cloud::chat(QStringLiteral("Commande appliquée sur cet ordinateur."));
            return Cloud::chat(QStringLiteral("Phrase réécrite sur cet ordinateur avec soin"));
        });
    }
    // Points the program at the engines as they are set.
    void point(Environment &env) const
    {
        // With speech set to "down", the recogniser URL becomes kClosed + "/v1". No request
        // arrives and count("/asr/v1/audio") stays 0.
        env.set("OMBRY_LOCAL_ASR_URL", speech == QLatin1String("down") ? kClosed + "/v1" : http.url(QStringLiteral("/asr/v1")).toUtf8());
        env.set("OMBRY_LOCAL_LLM_URL", model == QLatin1String("down") ? kClosed + "/v1" : http.url(QStringLiteral("/llm/v1")).toUtf8());
    }
    // Leaves out /models requests, so discovery is not counted as work. For example, one
    // transcription counts as 1 under "/asr/v1/audio".
    int count(const QString &prefix) const
    {
        int n = 0;
        for (const RecordedRequest &r : http.requests())
            n += r.path.startsWith(prefix) && !r.path.endsWith(QStringLiteral("/models"));
        return n;
    }
};

// A chat service that reads its requests slowly, `perTick` bytes every 50 ms
// (none after `stallAfter` bytes when set), and answers once it has a request
// whole: a slow uplink.
class SlowReader : public QObject
{
public:
    // Bytes read per socket on each 50 ms tick. The default 64 kB per tick is far faster than the
    // slow-upload test's setting.
    qint64 perTick = 64 * 1024;
    // -1 means never stall. Once the total received reaches this many bytes, readSome reads
    // nothing more, and the client's writes back up in the kernel buffers.
    qint64 stallAfter = -1;
    QString content;

    bool start()
    {
        // Small kernel buffers and segments as on a real link, set before the
        // connection is made: what the sender has written is then about what
        // was read (loopback's 64 kB segments would let it buffer a megabyte).
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        const int small = 64 * 1024;
        const int segment = 1400;
        ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
        ::setsockopt(fd, IPPROTO_TCP, TCP_MAXSEG, &segment, sizeof segment);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // The zeroed address leaves the port at 0, so bind picks a free loopback port, which url()
        // reads back through serverPort(). The listening descriptor is then handed to QTcpServer.
        if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 || ::listen(fd, 8) != 0
            || !server_.setSocketDescriptor(fd))
            return false;
        connect(&server_, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = server_.nextPendingConnection()) {
                // Capping Qt's read buffer at perTick keeps Qt from draining the kernel buffer on
                // its own. Only readSome pulls data, at the chosen pace.
                socket->setReadBufferSize(perTick);
                sockets_.append(socket);
            }
        });
        connect(&tick_, &QTimer::timeout, this, [this] { readSome(); });
        // The only thing that drives reading. Without this timer, accepted sockets would sit with
        // nothing read.
        tick_.start(50);
        return true;
    }
    QString url() const { return QStringLiteral("http://127.0.0.1:%1/").arg(server_.serverPort()); }
    qint64 received() const { return received_; }

private:
    // Reads up to perTick bytes from each connected socket into that socket's buffer. Once the
    // header and Content-Length bytes of body are in, it answers one JSON chat completion carrying
    // content and closes the connection.
    void readSome()
    {
        for (QTcpSocket *socket : std::as_const(sockets_)) {
            if (socket->state() != QAbstractSocket::ConnectedState)
                continue;
            // The stall test uses received_, the total over all sockets, so a stall applies to
            // every connection at once.
            if (stallAfter >= 0 && received_ >= stallAfter)
                continue;
            QByteArray &got = requests_[socket];
            const QByteArray piece = socket->read(perTick);
            received_ += piece.size();
            got += piece;
            const qsizetype headerEnd = got.indexOf("\r\n\r\n");
            if (headerEnd < 0)
                continue;
            const QRegularExpressionMatch length =
                QRegularExpression(QStringLiteral("content-length: *(\\d+)"), QRegularExpression::CaseInsensitiveOption)
                    .match(QString::fromLatin1(got.left(headerEnd)));
            // Example: headers end at offset 200 and Content-Length is 1000. The request counts as
            // whole once got holds 200 + 4 + 1000 = 1204 bytes. A request without Content-Length
            // is never answered.
            if (!length.hasMatch() || got.size() - headerEnd - 4 < length.captured(1).toLongLong())
                continue;
            const QByteArray body = QJsonDocument(chatCompletion(content)).toJson(QJsonDocument::Compact);
            socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nConnection: close\r\nContent-Length: "
                          + QByteArray::number(body.size()) + "\r\n\r\n" + body);
            socket->disconnectFromHost();
            // The socket's buffer is dropped. Later ticks skip the socket by its state once it has
            // left ConnectedState.
            requests_.remove(socket);
        }
    }

    QTcpServer server_;
    QTimer tick_;
    QList<QPointer<QTcpSocket>> sockets_;
    // The bytes gathered so far for each socket, kept until that socket's request is complete.
    QHash<QTcpSocket *, QByteArray> requests_;
    // Total bytes read over all sockets. stallAfter is measured against it, and the stalled test
    // checks it stayed under 512 kB.
    qint64 received_ = 0;
};

// The road as the program runs it: a controller whose watchdog watches it.
struct WatchedHost : RoadHost
{
    DictationController *controller;
    quint64 seq;
    QStringList calls;
    // All three must hold: the serial is this road's, the controller still sees it as its current
    // road, and the controller is in Processing. Once the watchdog moves the controller on, the
    // road stops speaking for it.
    bool owns(quint64 serial) const override
    {
        return serial == seq && controller->isCurrentRoad(seq) && controller->state() == DictationController::State::Processing;
    }
    // Records the call for the test and forwards it to the controller, so the controller's own
    // state and error text change as they would in the program.
    void fail(const QString &m) override { calls << QStringLiteral("fail ") + m; controller->fail(m); }
    void show(const QString &m) override { calls << QStringLiteral("show ") + m; controller->show(m, false); }
    void setLastError(const QString &m) override { controller->setLastError(m); }
    void clearCommandText() override {}
    // Finishing goes by this road's seq, so the controller can tell which road ended.
    void finish() override { controller->finishRoad(seq); }
    void progress() override { controller->progress(); }
};

} // namespace

// The processing road from a recording to a pasted text and a saved record,
// against fake cloud services and a fake desktop.

namespace {

// The program's data the roads of these tests run on: the installed ones.
DictationData installedData()
{
    // Every road in these tests shares the installed settings, store and keys. Changes a test
    // makes to them persist until init or cleanup undoes them.
    return DictationData{TestEnv::settings(), TestEnv::store(), TestEnv::keys()};
}

} // namespace
// Fixture fields are read through closures while a road runs, so a test sets them before runRoad.
// init puts each back to its default.
class TestDictationRoad : public QObject
{
    Q_OBJECT

    Cloud cloud;
    OnDevice onDevice;
    FakeHttpService deepgram;
    FakeHost host;
    QStringList pasted;
    QStringList pastedHtml;
    // The selections the pasted texts were to replace, in their formatting.
    QStringList replaced;
    bool trusted = true;
    bool keyPosted = true;
    QString clipboardNote;
    bool leftOnClipboard = false;
    // Editability as read at paste time. It is empty unless a test sets it, and false plays a
    // read-only field.
    std::optional<bool> editable;
    // The text before the caret as read at paste time. An empty string means the caret's neighbour
    // was read and is nothing, while no value means it could not be read.
    std::optional<QString> beforeCaret;
    bool endOfInline = false;
    std::optional<QString> lastInserted;
    QList<RunningApp> activated;

    // Every closure captures this and reads the fields at call time. Paste and replaceSelection
    // both append to pasted. The third PasteOutcome field is true only when the key was not posted
    // and leftOnClipboard is set.
    RoadDesktop desktop()
    {
        RoadDesktop d;
        d.trusted = [this] { return trusted; };
        d.activate = [this](const RunningApp &app) { activated << app; };
        d.paste = [this](QString text, bool, QString html) -> QCoro::Task<PasteOutcome> {
            pasted << text;
            pastedHtml << html;
            co_return PasteOutcome{keyPosted, clipboardNote, !keyPosted && leftOnClipboard};
        };
        d.replaceSelection = [this](QString selected, QString text, bool) -> QCoro::Task<PasteOutcome> {
            replaced << selected;
            pasted << text;
            co_return PasteOutcome{keyPosted, clipboardNote, !keyPosted && leftOnClipboard};
        };
        // Fills the same positions the tests use for Request::focus: editability, text before the
        // caret, and the end-of-inline flag. All other positions are left empty.
        d.focus = [this]() -> QCoro::Task<Accessibility::FocusRead> { co_return Accessibility::FocusRead{{}, editable, beforeCaret, endOfInline, {}, {}, {}}; };
        d.lastInserted = [this] { return lastInserted; };
        return d;
    }

    // Serial 1, ten seconds of audio with a matching 10.0 duration, and an "Éditeur" front
    // application. Tests compare the saved record's duration, app name and date against these
    // values.
    ProcessingRoad::Request request()
    {
        ProcessingRoad::Request r;
        r.serial = 1;
        r.wav = tenSecondsWav();
        r.duration = 10.0;
        RunningApp app;
        app.name = QStringLiteral("Éditeur");
        app.bundleId = QStringLiteral("org.example.editor");
        r.app = app;
        r.startedAt = QDateTime::currentDateTimeUtc();
        return r;
    }

    // Sets up the road a row names: a dictation, a voice snippet (the spoken
    // words are its trigger) or a voice command over a selection.
    static void takeRoad(const QString &road, ProcessingRoad::Request &r)
    {
        if (road == QLatin1String("snippet")) {
            Snippet snippet;
            snippet.trigger = Cloud::spoken();
            snippet.text = QStringLiteral("Texte du raccourci");
            TestEnv::store()->setSnippets({snippet});
        } else if (road == QLatin1String("command")) {
            r.commandText = QStringLiteral("texte sélectionné");
        }
    }

    // The coroutine takes the fixture by pointer and the request by value, so its frame owns its
    // own copy. The task is held in a local while the event loop runs until the flag is set.
    void runRoad(ProcessingRoad::Request r)
    {
        bool done = false;
        auto task = [](TestDictationRoad *self, ProcessingRoad::Request req, bool *flag) -> QCoro::Task<> {
            co_await ProcessingRoad::run(&self->host, installedData(), std::move(req), self->desktop());
            *flag = true;
        }(this, std::move(r), &done);
        QVERIFY(TestEnv::waitForState([&] { return done; }));
    }

private Q_SLOTS:
    // The three fake servers start once for the whole class. Transcription goes to Gemini and
    // rewriting to OpenRouter unless a test changes them.
    void initTestCase()
    {
        cloud.start();
        onDevice.start();
        QVERIFY(deepgram.start());
        TestEnv::settings()->setTranscriptionEngine(TranscriptionEngine::Gemini);
        TestEnv::settings()->setRewriteEngine(RewriteEngine::OpenRouter);
    }

    // Runs before every test, so no test relies on another's scripted replies, recordings, fixture
    // fields or snippets. It also calls CloudFirst::forgetLocal.
    void init()
    {
        cloud.http.clear();
        cloud.failTranscription = false;
        cloud.failRewrite = false;
        cloud.failTranslation = false;
        cloud.transcriptionReply.reset();
        cloud.failCommand = false;
        onDevice.http.clear();
        onDevice.speech = onDevice.model = QStringLiteral("up");
        deepgram.clear();
        CloudFirst::forgetLocal();
        cloud.transcript = Cloud::spoken();
        // A default FakeHost has current true and no calls.
        host = {};
        pasted.clear();
        pastedHtml.clear();
        replaced.clear();
        activated.clear();
        trusted = true;
        keyPosted = true;
        clipboardNote.clear();
        leftOnClipboard = false;
        editable.reset();
        beforeCaret.reset();
        endOfInline = false;
        lastInserted.reset();
        TestEnv::settings()->setRewriteEngine(RewriteEngine::OpenRouter);
        TestEnv::settings()->setTranscriptionEngine(TranscriptionEngine::Gemini);
        TestEnv::store()->setSnippets({});
    }

    // Undoes the settings only some tests change: the network time scale, own-key mode and stored
    // keys.
    void cleanup()
    {
        Net::setTimeScale(1);
        TestEnv::settings()->setOwnKeyMode(false);
        TestEnv::keys()->setKeys({});
    }

    // The cloud rewrite has no final stop, and the pasted text gains one. "11 mots" is the word
    // count of the pasted sentence. "68 caractères" is its length: 67 characters of rewrite plus
    // the period.
    void rewriteRoadPastesAndSaves()
    {
        const qsizetype before = TestEnv::store()->dictations().size();
        runRoad(request());
        QCOMPARE(pasted, QStringList{QStringLiteral("Bonjour, je voudrais réserver une table pour deux personnes ce soir.")});
        QCOMPARE(cloud.count(QStringLiteral("transcription")), 1);
        QCOMPARE(cloud.count(QStringLiteral("rewrite")), 1);
        QCOMPARE(host.calls, (QStringList{QStringLiteral("show 11 mots"), QStringLiteral("finish")}));
        QCOMPARE(activated.size(), 1);

        QCOMPARE(TestEnv::store()->dictations().size(), before + 1);
        // The newest record comes first. The other tests read the record a run just added through
        // first() or at(0) as well.
        const Dictation d = TestEnv::store()->dictations().first();
        QCOMPARE(d.rawText, cloud.transcript);
        QCOMPARE(d.duration, 10.0);
        QCOMPARE(d.appName, QStringLiteral("Éditeur"));
        // Expects a 36-character name of uppercase hex digits and hyphens, in UUID form, followed
        // by .wav.
        QVERIFY(QRegularExpression(QStringLiteral("^[0-9A-F-]{36}\\.wav$")).match(d.audioFileText()).hasMatch());
        // The record is there at once, but its audio file is written on the store's thread, so the
        // file check waits first.
        TestEnv::store()->waitForIo(); // written on the store's thread
        QVERIFY(TestEnv::readFile(QDir(Store::audioFolder()).filePath(d.audioFileText())).startsWith("RIFF"));
        QVERIFY(journal().contains(QStringLiteral("collé: 68 caractères dans Éditeur, ")));
    }

    // Three rows. A three-word transcript gets no rewrite request, only a capital. The same
    // transcript with translate on sends one rewrite and one translation. Under light punctuation,
    // the semicolon and commas between words go while "3,5" stays and a period ends the text.
    void roadChoice_data()
    {
        QTest::addColumn<QString>("transcript");
        QTest::addColumn<bool>("translate");
        QTest::addColumn<int>("rewrites");
        QTest::addColumn<int>("translations");
        QTest::addColumn<QString>("expected");
        QTest::newRow("short: basic clean-up") << "trois mots là" << false << 0 << 0 << "Trois mots là";
        QTest::newRow("short to translate: model and translation")
            << "trois mots là" << true << 1 << 1 << "Hello, I would like to book a table for two tonight.";
        QTest::newRow("already clean, light punctuation keeps the decimal comma")
            << "il fait 3,5 degrés dehors; c'est doux, agréable et calme" << false << 0 << 0
            << "Il fait 3,5 degrés dehors c'est doux agréable et calme.";
    }
    void roadChoice()
    {
        QFETCH(QString, transcript);
        QFETCH(bool, translate);
        QFETCH(int, rewrites);
        QFETCH(int, translations);
        QFETCH(QString, expected);
        TestEnv::settings()->setPunctuation(PunctuationLevel::Light);
        cloud.transcript = transcript;
        ProcessingRoad::Request r = request();
        // Every row uses this bundle id in place of the default editor's.
        r.app->bundleId = QStringLiteral("org.example.plain");
        r.translate = translate;
        runRoad(r);
        QCOMPARE(cloud.count(QStringLiteral("rewrite")), rewrites);
        QCOMPARE(cloud.count(QStringLiteral("translation")), translations);
        QCOMPARE(pasted, QStringList{expected});
    }

    // Text heard while speaking is carried in pre, so no audio is sent and the five words are not
    // rewritten. Only a capital and a stop are added, and the raw text saved is pre's first
    // string.
    void chunkTextSkipsTranscription()
    {
        ProcessingRoad::Request r = request();
        r.pre = ChunkText{QStringLiteral("un deux trois quatre cinq"), QStringLiteral("un deux trois quatre cinq")};
        runRoad(r);
        QCOMPARE(cloud.count(QStringLiteral("transcription")), 0);
        QCOMPARE(cloud.count(QStringLiteral("rewrite")), 0);
        QCOMPARE(pasted, QStringList{QStringLiteral("Un deux trois quatre cinq.")});
        QCOMPARE(TestEnv::store()->dictations().first().rawText, QStringLiteral("un deux trois quatre cinq"));
    }

    // The journal's timings count from the key's release, not from the road's
    // start: words heard during the dictation are not "0.00 s" away, and the
    // paste is as far from the key as the user waited.
    void timingsCountFromTheRelease_data()
    {
        QTest::addColumn<bool>("heardWhileSpeaking");
        QTest::addColumn<qint64>("releasedAgoMs");
        QTest::newRow("heard while speaking, released 1.5 s ago") << true << qint64(1500);
        QTest::newRow("transcribed after the release, 2 s ago") << false << qint64(2000);
    }
    void timingsCountFromTheRelease()
    {
        QFETCH(bool, heardWhileSpeaking);
        QFETCH(qint64, releasedAgoMs);
        ProcessingRoad::Request r = request();
        if (heardWhileSpeaking)
            r.pre = ChunkText{QStringLiteral("un deux trois"), QString()};
        // Moves the release into the past on the monotonic clock. The journal's timings must then
        // include that wait.
        r.releasedMs = Clock::monotonicMs() - releasedAgoMs;
        runRoad(r);
        QCOMPARE(pasted.size(), 1);
        const QString text = journal();
        // Returns the capture of the last match in the whole journal, or -1 when none. Because the
        // journal accumulates, the last match is this run's line.
        const auto last = [&](const QString &pattern) {
            double seconds = -1;
            QRegularExpressionMatchIterator it = QRegularExpression(pattern).globalMatch(text);
            while (it.hasNext())
                seconds = it.next().captured(1).toDouble();
            return seconds;
        };
        const double transcribed = last(QStringLiteral("transcription: \\d+ caractères en (\\d+\\.\\d\\d) s\n"));
        const double pastedAfter = last(QStringLiteral("collé: [^\n]*, (\\d+\\.\\d\\d) s après la touche\n"));
        // For example, a release 1500 ms ago means the transcription line must read at least 1.50
        // s. The paste line cannot read less than the transcription line.
        QVERIFY2(transcribed >= releasedAgoMs / 1000.0, qPrintable(QString::number(transcribed)));
        QVERIFY2(pastedAfter >= transcribed, qPrintable(QString::number(pastedAfter)));
    }

    void failures_data()
    {
        QTest::addColumn<QString>("transcript");
        QTest::addColumn<bool>("isTrusted");
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("saved");
        // Silence keeps nothing.
        QTest::newRow("blank transcript") << "  \t " << true << "Transcription vide" << false;
        // A transcript that is only a hesitation fails with advice but still keeps its record. An
        // untrusted desktop also fails after the record exists.
        QTest::newRow("hesitation only") << "Euh." << true << "Je n'ai rien entendu, parle un peu plus près du micro" << true;
        QTest::newRow("not trusted") << "un deux trois" << false << "Accessibilité non autorisée" << true;
    }
    void failures()
    {
        QFETCH(QString, transcript);
        QFETCH(bool, isTrusted);
        QFETCH(QString, message);
        QFETCH(bool, saved);
        cloud.transcript = transcript;
        trusted = isTrusted;
        const qsizetype before = TestEnv::store()->dictations().size();
        runRoad(request());
        QVERIFY(pasted.isEmpty());
        // The check looks for the whole fail call, message included. The loop after it makes sure
        // nothing on a failed road was shown as a result.
        QVERIFY2(host.calls.contains(QStringLiteral("fail ") + message), qPrintable(host.calls.join(u'|')));
        QCOMPARE(host.calls.last(), QStringLiteral("finish"));
        for (const QString &call : std::as_const(host.calls))
            QVERIFY2(!call.startsWith(QStringLiteral("show ")), qPrintable(call));
        // Only rows whose record is kept add one entry. Those rows must also have a valid audio
        // URL once the store's writes are done.
        QCOMPARE(TestEnv::store()->dictations().size(), before + (saved ? 1 : 0));
        if (saved) {
            TestEnv::store()->waitForIo();
            QVERIFY(TestEnv::store()->audioURL(TestEnv::store()->dictations().first()).isValid());
        }
    }

    // A road that fails before its record exists keeps the recording all the
    // same, as a history entry without text named by the dictation's id, and
    // says so in the journal.
    void failureKeepsTheRecording_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("message");
        QTest::newRow("transcription service down")
            << "transcription" << "Ombry : erreur 500";
        QTest::newRow("no key and no hosted service") << "no route" << "Clé OpenRouter absente";
    }
    // The "transcription" row makes the audio request answer 500. The "no route" row unsets the
    // hosted URL with no key stored. Both must leave one untranscribed record whose recording
    // holds this request's exact bytes.
    void failureKeepsTheRecording()
    {
        QFETCH(QString, fault);
        QFETCH(QString, message);
        cloud.failTranscription = fault == QLatin1String("transcription");
        // For the "transcription" row the guard rewrites the current value, so only the "no route"
        // row changes anything.
        const HostedUrl hosted(fault == QLatin1String("no route") ? QByteArray() : qgetenv("OMBRY_HOSTED_URL"));
        ProcessingRoad::Request r = request();
        // Sets byte 100 to the fault name's length, 13 for "transcription" and 8 for "no route".
        // Each row's recording then differs, and the byte comparison below shows the file is this
        // row's.
        r.wav[100] = char(fault.size()); // its own bytes
        const QStringList before = recordings();
        const qsizetype dictations = TestEnv::store()->dictations().size();
        runRoad(r);
        QVERIFY(pasted.isEmpty());
        QVERIFY2(host.calls.contains(QStringLiteral("fail ") + message), qPrintable(host.calls.join(u'|')));
        QCOMPARE(host.calls.last(), QStringLiteral("finish"));
        for (const QString &call : std::as_const(host.calls))
            QVERIFY2(!call.startsWith(QStringLiteral("show ")), qPrintable(call));
        QCOMPARE(TestEnv::store()->dictations().size(), dictations + 1);
        const Dictation kept = TestEnv::store()->dictations().first();
        QVERIFY(kept.untranscribed());
        QCOMPARE(kept.appName, QStringLiteral("Éditeur"));
        QCOMPARE(kept.duration, 10.0);
        QCOMPARE(kept.date, r.startedAt);

        // Removes every name that existed before the run, leaving only the files this run wrote.
        QStringList added = recordings();
        for (const QString &f : before)
            added.removeAll(f);
        QCOMPARE(added.size(), 1);
        // An uppercase UUID in 8-4-4-4-12 groups, the same text the journal line must quote.
        QVERIFY2(QRegularExpression(QStringLiteral("^[0-9A-F]{8}(-[0-9A-F]{4}){3}-[0-9A-F]{12}\\.wav$")).match(added[0]).hasMatch(),
                 qPrintable(added[0]));
        QCOMPARE(TestEnv::readFile(QDir(Store::audioFolder()).filePath(added[0])), r.wav);
        QCOMPARE(kept.audioFileText(), added[0]);
        QVERIFY(journal().contains(QStringLiteral("dictée: enregistrement gardé ") + added[0] + QStringLiteral(" (")
                                   + message + QStringLiteral(")")));
    }

    // Silence and a failed voice command are no speech left without its text:
    // nothing is kept ("Transcrire" on a command would paste the instruction).
    void nothingKeptWithoutDictatedSpeech_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("message");
        QTest::newRow("voice command fails") << "command" << "Ombry : erreur 500";
    }
    // With a selection, a failed command must leave neither a record nor a recording file, and it
    // must not even clear the command text first.
    void nothingKeptWithoutDictatedSpeech()
    {
        QFETCH(QString, fault);
        QFETCH(QString, message);
        cloud.failCommand = fault == QLatin1String("command");
        if (fault == QLatin1String("blank"))
            cloud.transcript = QStringLiteral(" ");
        ProcessingRoad::Request r = request();
        if (fault == QLatin1String("command"))
            r.commandText = QStringLiteral("texte sélectionné");
        const QStringList before = recordings();
        const qsizetype dictations = TestEnv::store()->dictations().size();
        runRoad(r);
        QVERIFY(pasted.isEmpty());
        // Exactly a fail and a finish. No clearCommand comes before the fail.
        QCOMPARE(host.calls, (QStringList{QStringLiteral("fail ") + message, QStringLiteral("finish")}));
        QCOMPARE(TestEnv::store()->dictations().size(), dictations);
        QCOMPARE(recordings(), before);
    }

    // "Transcrire" on a kept recording: the road runs on it again, gives the
    // entry its text and pastes nothing.
    void keptRecordingIsTranscribedLater_data()
    {
        QTest::addColumn<QString>("later"); // the state of things when the user asks
        QTest::addColumn<QString>("failure");
        QTest::newRow("the cloud answers") << "up" << QString();
        QTest::newRow("the cloud is still down") << "down" << "Ombry : erreur 500";
        QTest::newRow("the recording is gone") << "gone" << "L'enregistrement de cette dictée n'existe plus";
    }
    // A first run with transcription failing leaves an untranscribed record. transcribeKept then
    // runs on that record, and the row decides whether the cloud answers, still fails, or finds
    // the recording deleted.
    void keptRecordingIsTranscribedLater()
    {
        QFETCH(QString, later);
        QFETCH(QString, failure);
        Store *store = TestEnv::store();
        cloud.failTranscription = true;
        runRoad(request());
        const Dictation kept = store->dictations().first();
        QVERIFY(kept.untranscribed());
        store->waitForIo();
        const qsizetype entries = store->dictations().size();
        const qint64 counted = store->transcribedCount();

        cloud.failTranscription = later == QLatin1String("down");
        if (later == QLatin1String("gone"))
            QVERIFY(QFile::remove(store->audioURL(kept).toLocalFile()));
        // Clears what the first run recorded, so the checks below see only the second run.
        host = {};
        pasted.clear();
        activated.clear();
        bool done = false;
        auto task = [](TestDictationRoad *self, Dictation entry, bool *flag) -> QCoro::Task<> {
            co_await ProcessingRoad::transcribeKept(&self->host, installedData(), std::move(entry));
            *flag = true;
        }(this, kept, &done);
        QVERIFY(TestEnv::waitForState([&] { return done; }));

        QVERIFY(pasted.isEmpty());
        QVERIFY(activated.isEmpty());
        QCOMPARE(store->dictations().size(), entries);
        const Dictation now = store->dictations().first();
        QCOMPARE(now.id, kept.id);
        QCOMPARE(now.date, kept.date);
        QCOMPARE(now.audioFile, kept.audioFile);
        // On success the record keeps its id, date and audio file and gains raw and final text.
        // The final text is the rewrite with a stop, and transcribedCount rises by one. Nothing is
        // pasted or activated.
        if (failure.isEmpty()) {
            QCOMPARE(host.calls, QStringList{QStringLiteral("finish")});
            QCOMPARE(now.rawText, cloud.transcript);
            QCOMPARE(now.finalText, QStringLiteral("Bonjour, je voudrais réserver une table pour deux personnes ce soir."));
            QCOMPARE(store->transcribedCount(), counted + 1);
        } else {
            QCOMPARE(host.calls, (QStringList{QStringLiteral("fail ") + failure, QStringLiteral("finish")}));
            QVERIFY(now.untranscribed());
            QCOMPARE(store->transcribedCount(), counted);
            // Kept once, not again.
            QCOMPARE(recordings().filter(QUuid(kept.id).toString(QUuid::WithoutBraces).toUpper()).size(),
                     later == QLatin1String("gone") ? 0 : 1);
        }
    }

    // Without a key nor the hosted service the OpenRouter rewrite fails, and so
    // does the on-device model that is not installed: the cause kept is the key.
    void missingKeyBehindTheRewrite()
    {
        // With no hosted URL, and cleanup leaving no keys, the rewrite has nowhere to go. The text
        // is cleaned simply: "euh" dropped, a capital added, no stop. The first host call reports
        // the missing key.
        const HostedUrl hosted({});
        ProcessingRoad::Request r = request();
        r.pre = ChunkText{QStringLiteral("euh une phrase assez longue pour la réécriture"), QString()};
        runRoad(r);
        QCOMPARE(pasted, QStringList{QStringLiteral("Une phrase assez longue pour la réécriture")});
        QCOMPARE(host.calls.first(), QStringLiteral("lastError Clé OpenRouter absente"));
        QVERIFY(journal().contains(QStringLiteral("reformulation: Clé OpenRouter absente")));
    }

    // The recording is written once the paste is on its way, not before: the
    // record already names it when the paste goes out.
    void recordingIsWrittenAfterThePaste()
    {
        std::optional<bool> presentAtPaste;
        QString named;
        ProcessingRoad::Request r = request();
        RoadDesktop d = desktop();
        // A replacement paste that looks for the named recording at the moment of pasting. The
        // record must already exist and name the file, while the file itself must not yet be on
        // disk.
        d.paste = [&](QString text, bool, QString) -> QCoro::Task<PasteOutcome> {
            pasted << text;
            named = TestEnv::store()->dictations().first().audioFileText();
            presentAtPaste = QFileInfo::exists(QDir(Store::audioFolder()).filePath(named));
            co_return PasteOutcome{true, {}};
        };
        bool done = false;
        [](TestDictationRoad *self, ProcessingRoad::Request req, RoadDesktop desk, bool *flag) -> QCoro::Task<> {
            co_await ProcessingRoad::run(&self->host, installedData(), std::move(req), std::move(desk));
            *flag = true;
        }(this, r, d, &done);
        QVERIFY(TestEnv::waitForState([&] { return done; }));
        QCOMPARE(pasted.size(), 1);
        QCOMPARE(presentAtPaste, std::optional<bool>(false));
        // After the store's writes finish, the file holds exactly the request's bytes.
        TestEnv::store()->waitForIo();
        QCOMPARE(TestEnv::readFile(QDir(Store::audioFolder()).filePath(named)), r.wav);
    }

    // Nothing pasted is never reported as pasted or applied: a paste key that
    // could not be posted (no key code, XTEST refused), or read-only text in
    // front (page text, a label) as read while recording or at the paste. The
    // text stays in the history.
    void unpastedIsNotReported_data()
    {
        QTest::addColumn<QString>("road");
        QTest::addColumn<bool>("posted");
        QTest::addColumn<QString>("readOnly"); // "", "at paste", "at start"
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("journalLine");
        QTest::addColumn<QString>("absentLine");
        const QString refused = QStringLiteral("(touche de collage non envoyée)");
        const QString commandReadOnly = QStringLiteral("Champ non modifiable : le résultat est dans l'historique");
        QTest::newRow("key refused: dictation")
            << "dictation" << false << "" << Road::pasteFailed() << refused << "caractères dans Éditeur";
        QTest::newRow("key refused: voice snippet")
            << "snippet" << false << "" << Road::pasteFailed() << refused << "raccourci vocal: ";
        QTest::newRow("key refused: voice command")
            << "command" << false << "" << Road::pasteFailed() << refused << "commande appliquée: ";
        QTest::newRow("read-only: dictation") << "dictation" << true << "at paste" << Road::notEditable()
                                              << "non collé: champ non modifiable dans Éditeur"
                                              << "caractères dans Éditeur";
        QTest::newRow("read-only as read while recording: dictation")
            << "dictation" << true << "at start" << Road::notEditable() << "non collé: champ non modifiable dans Éditeur"
            << "caractères dans Éditeur";
        QTest::newRow("read-only: voice command") << "command" << true << "at paste" << commandReadOnly
                                                  << "commande non appliquée: champ non modifiable"
                                                  << "commande appliquée: ";
        QTest::newRow("read-only as read while recording: voice command")
            << "command" << true << "at start" << commandReadOnly << "commande non appliquée: champ non modifiable"
            << "commande appliquée: ";
        // Our own window with no field that takes text: the history names no
        // application, and nothing is told as pasted.
        QTest::newRow("no field in our own window: dictation")
            << "own dictation" << true << "at paste" << Road::notEditable()
            << "non collé: champ non modifiable dans Ombry Voice" << "caractères dans Ombry Voice";
    }
    // The "own " prefix is stripped after the request is given the program's own name and bundle
    // id. The record must then show "Inconnue" and no bundle id.
    void unpastedIsNotReported()
    {
        QFETCH(QString, road);
        QFETCH(bool, posted);
        QFETCH(QString, readOnly);
        QFETCH(QString, message);
        QFETCH(QString, journalLine);
        QFETCH(QString, absentLine);
        keyPosted = posted;
        ProcessingRoad::Request r = request();
        const bool own = road.startsWith(QLatin1String("own "));
        if (own) {
            road = road.mid(4);
            r.app->name = FrontmostApp::ownName();
            r.app->bundleId = FrontmostApp::ownBundleId();
        }
        // "at paste" makes the desktop's focus read report a field that takes no text. "at start"
        // puts that read on the request instead, so the road never asks the desktop.
        if (readOnly == QLatin1String("at paste"))
            editable = false;
        else if (readOnly == QLatin1String("at start"))
            r.focus = Accessibility::FocusRead{std::nullopt, false, std::nullopt, false, {}, {}, {}};
        takeRoad(road, r);
        const QString logBefore = journal();
        const qsizetype dictations = TestEnv::store()->dictations().size();
        const qsizetype fixes = TestEnv::store()->fixes().size();
        runRoad(r);
        // Rows with a refused key still call paste once, and their outcome says the key was not
        // posted. Read-only rows never call paste.
        QCOMPARE(pasted.size(), readOnly.isEmpty() ? 1 : 0);
        QCOMPARE(host.calls.last(), QStringLiteral("finish"));
        QVERIFY2(host.calls.contains(QStringLiteral("fail ") + message), qPrintable(host.calls.join(u'|')));
        for (const QString &call : std::as_const(host.calls))
            QVERIFY2(!call.startsWith(QStringLiteral("show ")), qPrintable(call));
        const QString log = journal();
        // The journal counts are taken before and after the run, so exactly one new line of the
        // expected kind must appear, and none of the kind that would claim a paste.
        QCOMPARE(log.count(journalLine), logBefore.count(journalLine) + 1);
        QCOMPARE(log.count(absentLine), logBefore.count(absentLine));
        // Command rows add one entry to fixes() even when the command was not applied. The
        // dictation rows keep their record and recording instead.
        QCOMPARE(TestEnv::store()->fixes().size(), fixes + (road == QLatin1String("command") ? 1 : 0));
        if (road == QLatin1String("dictation")) {
            // The text is not lost: the record and its recording are kept.
            QCOMPARE(TestEnv::store()->dictations().size(), dictations + 1);
            const Dictation &kept = TestEnv::store()->dictations().first();
            QCOMPARE(kept.appName, own ? QStringLiteral("Inconnue") : QStringLiteral("Éditeur"));
            QCOMPARE(kept.bundleID.has_value(), !own);
            TestEnv::store()->waitForIo();
            QVERIFY(TestEnv::store()->audioURL(TestEnv::store()->dictations().first()).isValid());
        } else {
            QCOMPARE(TestEnv::store()->dictations().size(), dictations);
        }
    }

    // A clipboard that could be kept only in part is what the capsule tells
    // after the paste, on every road that pastes.
    void clipboardNoteIsShown_data()
    {
        QTest::addColumn<QString>("road");
        QTest::newRow("dictation") << "dictation";
        QTest::newRow("voice snippet") << "snippet";
        QTest::newRow("voice command") << "command";
    }
    // Sets a non-empty clipboard note, which must be the last thing shown before finish on every
    // road, in place of the usual word count or confirmation.
    void clipboardNoteIsShown()
    {
        QFETCH(QString, road);
        clipboardNote = QStringLiteral("Presse-papiers gardé en partie");
        ProcessingRoad::Request r = request();
        takeRoad(road, r);
        runRoad(r);
        QCOMPARE(pasted.size(), 1);
        QCOMPARE(host.calls.mid(host.calls.size() - 2),
                 (QStringList{QStringLiteral("show Presse-papiers gardé en partie"), QStringLiteral("finish")}));
    }

    // No keys reach the window in front: the text waits on the clipboard and the
    // capsule says how to paste it, neither a failure nor a paste.
    void noKeysLeaveTheTextToPaste_data()
    {
        QTest::addColumn<QString>("road");
        QTest::addColumn<QString>("journalLine");
        QTest::newRow("dictation") << "dictation" << "collé: ";
        QTest::newRow("voice snippet") << "snippet" << "raccourci vocal: ";
        QTest::newRow("voice command") << "command" << "commande appliquée: ";
    }
    // The paste reports the key as not posted with the text left on the clipboard. The road must
    // show how to paste it, fail nothing, and write no success line to the journal. A dictation
    // still keeps its record.
    void noKeysLeaveTheTextToPaste()
    {
        QFETCH(QString, road);
        QFETCH(QString, journalLine);
        keyPosted = false;
        leftOnClipboard = true;
        ProcessingRoad::Request r = request();
        takeRoad(road, r);
        const qsizetype linesBefore = journal().count(journalLine);
        const qsizetype dictations = TestEnv::store()->dictations().size();
        runRoad(r);
        QCOMPARE(pasted.size(), 1);
        QCOMPARE(host.calls.last(), QStringLiteral("finish"));
        QVERIFY2(host.calls.contains(QStringLiteral("show Texte copié : colle-le avec Ctrl+V")),
                 qPrintable(host.calls.join(u'|')));
        for (const QString &call : std::as_const(host.calls))
            QVERIFY2(!call.startsWith(QStringLiteral("fail ")), qPrintable(call));
        QCOMPARE(journal().count(journalLine), linesBefore);
        if (road == QLatin1String("dictation"))
            QCOMPARE(TestEnv::store()->dictations().size(), dictations + 1);
    }

    // The character before the caret, as AT-SPI tells it, decides the space;
    // where it could not tell, the end of our own last paste there does. At
    // the end of a link the text goes as HTML too, which a browser pastes after
    // the link instead of into it.
    void dictationAfterAWordIsSeparated_data()
    {
        QTest::addColumn<QString>("readAt"); // "paste", "start"
        QTest::addColumn<std::optional<QString>>("before");
        QTest::addColumn<std::optional<QString>>("ourLast");
        QTest::addColumn<bool>("atLinkEnd");
        QTest::addColumn<bool>("spaced");
        const std::optional<QString> none;
        const std::optional<QString> letter = QStringLiteral("t");
        const std::optional<QString> stop = QStringLiteral(".");
        QTest::newRow("after a word") << "paste" << letter << none << false << true;
        QTest::newRow("at the end of a link") << "paste" << letter << none << true << true;
        QTest::newRow("read while speaking, caret untold, after our paste") << "start" << none << stop << false << true;
        QTest::newRow("read while speaking, caret told") << "start" << std::optional<QString>(QString()) << stop << false
                                                          << false;
        QTest::newRow("read while speaking, nothing known") << "start" << none << none << false << false;
    }
    // A read taken at start travels in the request's focus, while a read at paste comes from the
    // desktop's beforeCaret. The link-end flag is set on the desktop in both cases, and
    // lastInserted answers for our own last paste.
    void dictationAfterAWordIsSeparated()
    {
        QFETCH(QString, readAt);
        QFETCH(std::optional<QString>, before);
        QFETCH(std::optional<QString>, ourLast);
        QFETCH(bool, atLinkEnd);
        QFETCH(bool, spaced);
        ProcessingRoad::Request r = request();
        if (readAt == QLatin1String("start"))
            r.focus = Accessibility::FocusRead{std::nullopt, true, before, atLinkEnd, {}, {}, {}};
        else
            beforeCaret = before;
        endOfInline = atLinkEnd;
        lastInserted = ourLast;
        runRoad(r);
        const QString text = QStringLiteral("Bonjour, je voudrais réserver une table pour deux personnes ce soir.");
        const QString expected = spaced ? u' ' + text : text;
        QCOMPARE(pasted, QStringList{expected});
        // HTML is expected only at a link's end, built from the same spaced plain text. Otherwise
        // an empty string is expected.
        QCOMPARE(pastedHtml, QStringList{atLinkEnd ? RichReplace::fromPlain(expected) : QString()});
    }

    // A road the watchdog gave up on (the user read "réessaie" and moved on) still
    // saves its text and recording, but neither takes the desktop back nor
    // pastes, and no longer speaks for the controller.
    void staleRoadLeavesTheControllerAlone_data()
    {
        QTest::addColumn<bool>("command");
        QTest::newRow("dictation") << false;
        QTest::newRow("voice command") << true;
    }
    // With the host no longer current, nothing is pasted or activated and not one host callback is
    // made. The dictation is still saved with its cleaned text and one recording, the command
    // still adds to fixes(), and the journal says why.
    void staleRoadLeavesTheControllerAlone()
    {
        QFETCH(bool, command);
        cloud.transcript = QStringLiteral("une phrase assez longue pour la réécriture complète");
        host.current = false;
        Store *store = TestEnv::store();
        const qsizetype before = store->dictations().size();
        const qsizetype fixes = store->fixes().size();
        ProcessingRoad::Request r = request();
        if (command)
            r.commandText = QStringLiteral("Texte sélectionné.");
        runRoad(r);
        QVERIFY(pasted.isEmpty());
        QVERIFY(activated.isEmpty());
        QCOMPARE(store->dictations().size(), before + (command ? 0 : 1));
        QCOMPARE(store->fixes().size(), fixes + (command ? 1 : 0));
        if (!command) {
            QCOMPARE(store->dictations().first().finalText, QStringLiteral("Une phrase assez longue pour la réécriture complète."));
            QCOMPARE(recordings().filter(uuidText(store->dictations().first().id)).size(), 1);
        }
        QVERIFY(host.calls.isEmpty());
        QVERIFY(journal().contains("non collé: dictée abandonnée après le délai"));
    }

    // Two records of one id (a history edited by hand): "Transcrire" gives the
    // text to the record whose recording it is, never to the other.
    void keptRecordingFindsItsOwnRecord()
    {
        Store *store = TestEnv::store();
        cloud.failTranscription = true;
        runRoad(request());
        // The failed road's recording is written on the store's thread.
        store->waitForIo();
        const Dictation kept = store->dictations().first();
        Dictation twin = kept;
        twin.audioFile = QStringLiteral("autre.wav");
        twin.date = kept.date.addSecs(60);
        store->add(twin);
        cloud.failTranscription = false;
        bool done = false;
        auto task = [](TestDictationRoad *self, Dictation entry, bool *flag) -> QCoro::Task<> {
            co_await ProcessingRoad::transcribeKept(&self->host, installedData(), std::move(entry));
            *flag = true;
        }(this, kept, &done);
        QVERIFY(TestEnv::waitForState([&] { return done; }));
        QCOMPARE(store->dictations().at(0).audioFile, twin.audioFile);
        QVERIFY(store->dictations().at(0).untranscribed());
        QCOMPARE(store->dictations().at(1).audioFile, kept.audioFile);
        QCOMPARE(store->dictations().at(1).rawText, cloud.transcript);
    }

    // A chosen local model that does not answer hands nothing to the cloud, and
    // the capsule says the basic clean-up stood in.
    void rewriteFailureFallsBackToBasicCleanup_data()
    {
        QTest::addColumn<RewriteEngine>("engine");
        QTest::addColumn<int>("cloudRewrites");
        QTest::addColumn<QString>("shown");
        QTest::newRow("cloud fails") << RewriteEngine::OpenRouter << 1 << "show 7 mots";
        QTest::newRow("chosen local model down")
            << RewriteEngine::Local << 0 << "show Modèle local injoignable : texte nettoyé simplement";
    }
    void rewriteFailureFallsBackToBasicCleanup()
    {
        QFETCH(RewriteEngine, engine);
        QFETCH(int, cloudRewrites);
        QFETCH(QString, shown);
        TestEnv::settings()->setRewriteEngine(engine);
        cloud.transcript = QStringLiteral("euh une phrase assez longue pour la réécriture");
        cloud.failRewrite = true;
        runRoad(request());
        // Both rows paste the same simple clean-up: "euh" dropped, a capital added, no stop. The
        // first call records the rewrite error.
        QCOMPARE(pasted, QStringList{QStringLiteral("Une phrase assez longue pour la réécriture")});
        QVERIFY(host.calls.first().startsWith(QStringLiteral("lastError ")));
        QCOMPARE(cloud.count(QStringLiteral("rewrite")), cloudRewrites);
        QCOMPARE(host.calls.at(host.calls.size() - 2), shown);
    }

    // Every cloud transcription that fails hands the recording to the
    // on-device recogniser when one is there; when the dictation fails all the
    // same, the user is told the true cause: a refused key above all, never a
    // server's reply.
    void transcriptionFallsBack_data()
    {
        QTest::addColumn<TranscriptionEngine>("engine");
        QTest::addColumn<QString>("fault");  // of the cloud: 401, 500, closed, hang
        QTest::addColumn<QString>("speech"); // the on-device recogniser: up, down, 404, 401
        QTest::addColumn<QString>("failure"); // "" when the on-device text is pasted
        QTest::addColumn<int>("cloudCalls");
        QTest::addColumn<QString>("shown"); // then, what the capsule says
        const auto G = TranscriptionEngine::Gemini;
        const auto D = TranscriptionEngine::Deepgram;
        const auto L = TranscriptionEngine::Local;
        QTest::newRow("audio model refuses the key, on-device up") << G << "401" << "up" << "" << 1 << "warn Clé OpenRouter refusée : texte transcrit sur cet ordinateur";
        QTest::newRow("audio model refuses the key, on-device down") << G << "401" << "down" << "Clé OpenRouter refusée" << 1 << "";
        QTest::newRow("audio model refuses the key, on-device fails") << G << "401" << "404" << "Clé OpenRouter refusée" << 1 << "";
        QTest::newRow("audio model fails, on-device fails") << G << "500" << "404" << "Reconnaissance locale : erreur 404" << 1 << "";
        QTest::newRow("audio model hangs, on-device up") << G << "hang" << "up" << "" << 1 << "show 5 mots";
        QTest::newRow("Deepgram refuses the key, on-device up") << D << "401" << "up" << "" << 1 << "warn Clé Deepgram refusée : texte transcrit sur cet ordinateur";
        QTest::newRow("Deepgram refuses the key, on-device down") << D << "401" << "down" << "Clé Deepgram refusée" << 1 << "";
        QTest::newRow("Deepgram fails, on-device up") << D << "500" << "up" << "" << 1 << "show 5 mots";
        QTest::newRow("Deepgram fails, on-device down") << D << "500" << "down" << "Deepgram : erreur 500" << 1 << "";
        QTest::newRow("Deepgram closed, on-device up") << D << "closed" << "up" << "" << 0 << "show 5 mots";
        QTest::newRow("Deepgram hangs, on-device up") << D << "hang" << "up" << "" << 1 << "show 5 mots";
        QTest::newRow("Deepgram hangs, on-device down") << D << "hang" << "down" << "Deepgram ne répond pas" << 1 << "";
        QTest::newRow("on-device chosen and down: no cloud") << L << "" << "down" << "Reconnaissance locale injoignable" << 0 << "";
        QTest::newRow("on-device chosen and failing: no cloud") << L << "" << "404" << "Reconnaissance locale : erreur 404" << 0 << "";
        // A local server holds no key of the user's.
        QTest::newRow("on-device chosen and refusing") << L << "" << "401" << "Reconnaissance locale : erreur 401" << 0 << "";
    }
    // Own-key mode with test keys sends transcription to the fakes through OMBRY_OPENROUTER_URL
    // and OMBRY_DEEPGRAM_URL, or to kClosed for "closed". Rewriting is off so the pasted text is
    // the on-device transcript as cleaned. The Environment guard writes every variable back.
    void transcriptionFallsBack()
    {
        QFETCH(TranscriptionEngine, engine);
        QFETCH(QString, fault);
        QFETCH(QString, speech);
        QFETCH(QString, failure);
        QFETCH(int, cloudCalls);
        QFETCH(QString, shown);
        Environment env;
        TestEnv::settings()->setTranscriptionEngine(engine);
        TestEnv::settings()->setRewriteEngine(RewriteEngine::None);
        TestEnv::settings()->setOwnKeyMode(true);
        TestEnv::keys()->setKeys({{APIService::OpenRouter, QStringLiteral("sk-or-test")},
                                  {APIService::Deepgram, QStringLiteral("dg-test")}});
        env.set("OMBRY_OPENROUTER_URL", fault == QLatin1String("closed") ? kClosed : cloud.http.url().toUtf8());
        env.set("OMBRY_DEEPGRAM_URL", fault == QLatin1String("closed") ? kClosed : deepgram.url().toUtf8());
        onDevice.speech = speech;
        onDevice.point(env);
        // An error body shaped as a server's JSON reply. The final loop checks that no host call
        // carries a brace or "INVALID", so this body never reaches the user.
        const QByteArray body = "{\"err_code\":\"INVALID_AUTH\",\"err_msg\":\"Invalid credentials.\"}";
        ScriptedReply reply = fault == QLatin1String("hang") ? ScriptedReply::hanging()
                              : ScriptedReply::text(body, fault.toInt());
        // The hanging reply never answers. Scaling the network's time limits down lets the timeout
        // fire within the test.
        if (fault == QLatin1String("hang"))
            Net::setTimeScale(0.05); // 1.5 s without an answer
        // Both fakes get the same reply, but only the chosen engine's fake is asked. The other's
        // count stays 0.
        cloud.transcriptionReply = reply;
        deepgram.on("POST", QStringLiteral("/v1/listen"), reply);

        runRoad(request());
        const int asked = engine == TranscriptionEngine::Deepgram ? deepgram.count(QStringLiteral("/v1/listen"))
                                                                   : cloud.count(QStringLiteral("transcription"));
        QCOMPARE(asked, cloudCalls);
        if (engine == TranscriptionEngine::Local)
            QCOMPARE(cloud.http.count() + deepgram.count(), 0);
        // "down" aims the recogniser at kClosed, so the fake records nothing. "up", "404" and
        // "401" each receive one audio request.
        const int onDeviceCalls = speech == QLatin1String("down") ? 0 : 1;
        QCOMPARE(onDevice.count(QStringLiteral("/asr/v1/audio")), onDeviceCalls);
        if (failure.isEmpty()) {
            QCOMPARE(pasted, QStringList{QStringLiteral("Texte entendu sur cet ordinateur")});
            // A refused key is told, though this computer stood in.
            QCOMPARE(host.calls.at(host.calls.size() - 2), shown);
            const bool refused = shown.startsWith(QStringLiteral("warn "));
            // lastError leads the calls exactly when a refused key was warned about, even though
            // the dictation went through.
            QCOMPARE(host.calls.first().startsWith(QStringLiteral("lastError Clé ")), refused);
            return;
        }
        QVERIFY(pasted.isEmpty());
        QVERIFY2(host.calls.contains(QStringLiteral("fail ") + failure), qPrintable(host.calls.join(u'|')));
        for (const QString &call : std::as_const(host.calls))
            QVERIFY2(!call.contains(u'{') && !call.contains(QStringLiteral("INVALID")), qPrintable(call));
    }

    // An audio model that just left a piece of this dictation unanswered is not
    // waited on again: the recording goes to the on-device recogniser at once.
    void aHungAudioModelIsNotWaitedOnAgain()
    {
        // Only the on-device engines are pointed at the fake. The cloud would hang if asked, and a
        // timeout for Gemini is noted before the run. The road must send no cloud transcription,
        // paste the on-device text, and journal why it went local first.
        Environment env;
        onDevice.point(env);
        TestEnv::settings()->setRewriteEngine(RewriteEngine::None);
        cloud.transcriptionReply = ScriptedReply::hanging();
        CloudFirst::noteCloudFailure(QStringLiteral("Gemini"), NetworkError(NetworkError::Reason::TimedOut));
        runRoad(request());
        QCOMPARE(cloud.count(QStringLiteral("transcription")), 0);
        QCOMPARE(pasted, QStringList{QStringLiteral("Texte entendu sur cet ordinateur")});
        QVERIFY(journal().contains(QStringLiteral("transcription: Gemini n'a pas répondu à l'instant, modèle local d'abord")));
    }

    // The rewrite chosen on this computer keeps the translation and the voice
    // command there too; with no local model they fail, saying so, and nothing
    // goes to the cloud.
    void engineChoiceHoldsForEveryText_data()
    {
        QTest::addColumn<QString>("text"); // translation, command
        QTest::addColumn<RewriteEngine>("rewrite");
        QTest::addColumn<QString>("model"); // the local model: up, down
        QTest::addColumn<int>("cloudCalls");
        QTest::addColumn<QString>("outcome"); // pasted text, or "fail …"
        const auto L = RewriteEngine::Local;
        const auto O = RewriteEngine::OpenRouter;
        QTest::newRow("translation, cloud rewrite") << "translation" << O << "up" << 2 << "Hello, I would like to book a table for two tonight.";
        QTest::newRow("translation, rewrite on the computer") << "translation" << L << "up" << 0 << "Translated on this computer.";
        QTest::newRow("translation, rewrite on the computer, no model") << "translation" << L << "down" << 0
            << "show Modèle local injoignable : texte nettoyé simplement";
        QTest::newRow("command, cloud rewrite") << "command" << O << "up" << 1 << "Texte modifié par la commande.";
        QTest::newRow("command, rewrite on the computer") << "command" << L << "up" << 0 << "Commande appliquée sur cet ordinateur.";
        QTest::newRow("command, rewrite on the computer, no model") << "command" << L << "down" << 0
            << "fail Modèle local injoignable";
    }
    // Transcription is always Local here, so cloud.http.count() counts only text requests. With
    // OpenRouter, a translation costs 2 cloud calls (rewrite and translation) and a command 1.
    // With Local, none go out, and a missing model shows a simple clean-up for translation but
    // fails a command.
    void engineChoiceHoldsForEveryText()
    {
        QFETCH(QString, text);
        QFETCH(RewriteEngine, rewrite);
        QFETCH(QString, model);
        QFETCH(int, cloudCalls);
        QFETCH(QString, outcome);
        Environment env;
        TestEnv::settings()->setTranscriptionEngine(TranscriptionEngine::Local);
        TestEnv::settings()->setRewriteEngine(rewrite);
        onDevice.model = model;
        onDevice.point(env);
        ProcessingRoad::Request r = request();
        if (text == QLatin1String("translation"))
            r.translate = true;
        else
            r.commandText = QStringLiteral("texte sélectionné");
        runRoad(r);
        QCOMPARE(cloud.http.count(), cloudCalls);
        // "fail …" and "show …" outcomes must appear among the host calls. Any other outcome is
        // the one text expected to be pasted.
        if (outcome.startsWith(QStringLiteral("fail ")) || outcome.startsWith(QStringLiteral("show "))) {
            QVERIFY2(host.calls.contains(outcome), qPrintable(host.calls.join(u'|')));
            return;
        }
        QCOMPARE(pasted, QStringList{outcome});
    }

    // A translation that fails after the transcript was made loses nothing:
    // the history keeps what was said and the best text reached.
    void failedTranslationKeepsTheTranscript_data()
    {
        QTest::addColumn<bool>("chunked");
        QTest::addColumn<QString>("finalText");
        QTest::addColumn<bool>("pastes");
        QTest::newRow("chunked") << true << "Un deux trois quatre cinq six." << false;
        QTest::newRow("rewritten") << false << "Bonjour, je voudrais réserver une table pour deux personnes ce soir." << true;
    }
    // The translation answers 500 in both rows. A chunked transcript keeps its six raw words, gets
    // a simple clean-up with a stop, pastes nothing and fails with the "texte gardé" message. A
    // rewritten transcript keeps the rewrite as final text and pastes it.
    void failedTranslationKeepsTheTranscript()
    {
        QFETCH(bool, chunked);
        QFETCH(QString, finalText);
        QFETCH(bool, pastes);
        cloud.failTranslation = true;
        ProcessingRoad::Request r = request();
        r.translate = true;
        QString raw = cloud.transcript;
        if (chunked) {
            raw = QStringLiteral("un deux trois quatre cinq six");
            r.pre = ChunkText{raw, QStringLiteral("un deux trois quatre cinq six")};
        }
        const qsizetype before = TestEnv::store()->dictations().size();
        runRoad(r);
        QCOMPARE(TestEnv::store()->dictations().size(), before + 1);
        const Dictation d = TestEnv::store()->dictations().first();
        QCOMPARE(d.rawText, raw);
        QCOMPARE(d.finalText, finalText);
        QCOMPARE(pasted, pastes ? QStringList{finalText} : QStringList{});
        if (!pastes)
            QVERIFY2(host.calls.contains(QStringLiteral("fail Ombry : erreur 500 : texte gardé dans l'historique")),
                     qPrintable(host.calls.join(u'|')));
    }

    // A long dictation over a slow uplink: 150 s of speech sent at 64 kB/s takes
    // over a minute, past the watchdog's 40 s, and goes through since it keeps
    // moving; the same upload stalled ends with its cause and pastes nothing.
    // Every time limit runs twenty times faster here.
    void slowUploadGoesThrough_data()
    {
        QTest::addColumn<bool>("stalls");
        QTest::newRow("slow but moving") << false;
        QTest::newRow("stalled") << true;
    }
    // Uses a real controller, its watchdog and WatchedHost, with program time running 20 times
    // faster than real time. 65536 bytes per 50 ms real tick is 65536 bytes per 1000 ms of program
    // time. The 4800000 bytes of PCM alone then take about 73 program seconds.
    void slowUploadGoesThrough()
    {
        QFETCH(bool, stalls);
        constexpr int kFaster = 20;
        SlowReader service;
        service.perTick = 64 * 1024 * kFaster / 20; // 64 kB a second of program time
        // The stalled row stops reading at 256 kB, long before the upload completes.
        service.stallAfter = stalls ? 256 * 1024 : -1;
        service.content = QStringLiteral("trois mots ici");
        QVERIFY(service.start());
        const HostedUrl hosted(service.url().toUtf8());
        Net::setTimeScale(1.0 / kFaster);
        TestEnv::settings()->setRewriteEngine(RewriteEngine::None);

        // The controller's clock returns real elapsed milliseconds times 20. Its delays are
        // divided by 20 with a 1 ms floor, so a 40 s watchdog runs out after 2 s of real time.
        DictationController controller(TestEnv::settings(), DictationController::Services{});
        QElapsedTimer real;
        real.start();
        controller.clock = [&real] { return real.elapsed() * kFaster; };
        controller.after = [&controller](int ms, std::function<void()> work) {
            QTimer::singleShot(std::max(1, ms / kFaster), Qt::PreciseTimer, &controller, std::move(work));
        };
        std::optional<qint64> failedAt;
        // Keeps the program time of the first error only. The moving upload must never set one,
        // and the stalled upload must.
        connect(&controller, &DictationController::lastErrorChanged, this, [&] {
            if (!failedAt)
                failedAt = controller.clock();
        });
        bool done = false;
        // Replaces the controller's road with the real ProcessingRoad behind a WatchedHost. The
        // road's stop comes from the run's requests, so their upload progress counts as the
        // road's. The calls are copied to the fixture afterwards for the failure messages.
        controller.services().road = [&](DictationController *c, DictationController::RoadRun run) -> QCoro::Task<> {
            WatchedHost roadHost;
            roadHost.controller = c;
            roadHost.seq = run.seq;
            ProcessingRoad::Request r = request();
            r.serial = run.seq;
            r.wav = run.wav;
            r.duration = run.duration;
            // The road's requests are its own, as the program wires them: their progress is its.
            DictationData data = installedData();
            data.stop = run.requests;
            co_await ProcessingRoad::run(&roadHost, data, std::move(r), desktop());
            host.calls = roadHost.calls;
            done = true;
        };
        QByteArray pcm(16000 * 2 * 150, '\0');
        auto *samples = reinterpret_cast<qint16 *>(pcm.data());
        for (qsizetype i = 0; i < pcm.size() / 2; ++i)
            samples[i] = qint16((i % 80) < 40 ? 6000 : -6000);
        // Processing must be set before process, because WatchedHost::owns requires that state for
        // the road to speak for the controller.
        controller.setState(DictationController::State::Processing);
        controller.process(AudioRecorder::wav(pcm), 150.0, std::nullopt, std::nullopt);
        QVERIFY(TestEnv::waitForState([&] { return done; }));
        const qint64 took = controller.clock();
        if (!stalls) {
            // Program time well past the 40 s watchdog, with no error raised, shows that progress
            // kept the watchdog from giving up.
            QVERIFY2(took > 50000, qPrintable(QString::number(took) + u" " + host.calls.join(u'|'))); // well past the watchdog's 40 s
            QVERIFY2(!failedAt, qPrintable(QString::number(failedAt.value_or(0)) + u" " + controller.lastErrorText()));
            // Sent in three slices, each heard.
            QCOMPARE(pasted, QStringList{QStringLiteral("Trois mots ici trois mots ici trois mots ici")});
            QCOMPARE(controller.state(), DictationController::State::Idle);
            return;
        }
        QVERIFY(pasted.isEmpty());
        QVERIFY(failedAt.has_value());
        QCOMPARE(controller.state(), DictationController::State::Idle);
        // Reading stops once 256 kB are in, and one last tick adds at most 64 kB. The bound of 512
        // kB shows the upload never resumed.
        QVERIFY(service.received() < 512 * 1024);
    }

    // The command's answer takes the selection's place, the selection's own
    // blanks and line breaks around it, in the selection's formatting.
    void voiceCommandKeepsTheSelectionsBlanks_data()
    {
        QTest::addColumn<QString>("selection");
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QString>("expected");
        QTest::newRow("space before") << " chat noir est aller" << "les chats dorment"
                                      << " les chats dorment";
        QTest::newRow("space after, answer with a line break") << "maison avec " << "Hello everyone\n"
                                                              << "Hello everyone ";
        QTest::newRow("line breaks around") << "\n aller a la plage\n\n" << "  aller à la plage."
                                            << "\n aller à la plage.\n\n";
        QTest::newRow("no blanks") << "chat" << "chats" << "chats";
    }
    // The answer is trimmed of its own blanks and gets the selection's leading and trailing
    // blanks. For example, "Hello everyone\n" replacing "maison avec " gives "Hello everyone ".
    // replaceSelection must receive the exact selection.
    void voiceCommandKeepsTheSelectionsBlanks()
    {
        QFETCH(QString, selection);
        QFETCH(QString, answer);
        QFETCH(QString, expected);
        const QString kept = cloud.command;
        cloud.command = answer;
        cloud.transcript = QStringLiteral("mets au pluriel");
        ProcessingRoad::Request r = request();
        r.commandText = selection;
        runRoad(r);
        // The default answer is put back before the checks, so a failed comparison cannot leave a
        // changed answer behind.
        cloud.command = kept;
        QCOMPARE(pasted, QStringList{expected});
        QCOMPARE(replaced, QStringList{selection});
    }

    // The transcript is also a snippet trigger. With a selection, the command wins: its answer is
    // pasted, the command text cleared, and an entry with action "Commande : ma signature" added
    // to fixes(). Without a selection, the snippet's text is pasted, and neither road adds a
    // dictation record.
    void voiceCommandAndSnippet()
    {
        Snippet snippet;
        snippet.trigger = QStringLiteral("ma signature");
        snippet.text = QStringLiteral("Jean Dupont\nParis");
        TestEnv::store()->setSnippets({snippet});

        cloud.transcript = QStringLiteral("ma signature");
        ProcessingRoad::Request withSelection = request();
        withSelection.commandText = QStringLiteral("texte sélectionné");
        const qsizetype dictations = TestEnv::store()->dictations().size();
        const qsizetype fixes = TestEnv::store()->fixes().size();
        runRoad(withSelection);
        QCOMPARE(pasted, QStringList{cloud.command});
        QCOMPARE(host.calls, (QStringList{QStringLiteral("clearCommand"), QStringLiteral("show Commande appliquée"), QStringLiteral("finish")}));
        QCOMPARE(TestEnv::store()->fixes().size(), fixes + 1);
        QCOMPARE(TestEnv::store()->fixes().first().action, QStringLiteral("Commande : ma signature"));

        host = {};
        pasted.clear();
        runRoad(request());
        QCOMPARE(pasted, QStringList{snippet.text});
        QCOMPARE(host.calls, (QStringList{QStringLiteral("show Raccourci « ma signature »"), QStringLiteral("finish")}));
        QCOMPARE(TestEnv::store()->dictations().size(), dictations);
    }

    // The journal promises no dictated text: a command or a snippet's trigger
    // is logged by its length in characters (grapheme clusters), never its words.
    void journalKeepsLengthsNotWords_data()
    {
        QTest::addColumn<QString>("road");
        QTest::addColumn<QString>("spoken");
        QTest::addColumn<QString>("line");
        QTest::newRow("snippet") << "snippet" << QStringLiteral("ma signature secrète") << QStringLiteral("raccourci vocal: 20 caractères");
        QTest::newRow("snippet, accents") << "snippet" << QStringLiteral("café crème") << QStringLiteral("raccourci vocal: 10 caractères");
        QTest::newRow("command") << "command" << QStringLiteral("mets tout en majuscules") << QStringLiteral("commande appliquée: 23 caractères");
    }
    // Lengths are counted in characters: "ma signature secrète" is 20, "café crème" 10 and "mets
    // tout en majuscules" 23. The journal must gain exactly one line with that length and must not
    // contain the spoken words anywhere.
    void journalKeepsLengthsNotWords()
    {
        QFETCH(QString, road);
        QFETCH(QString, spoken);
        QFETCH(QString, line);
        cloud.transcript = spoken;
        ProcessingRoad::Request r = request();
        if (road == QLatin1String("snippet")) {
            Snippet snippet;
            snippet.trigger = spoken;
            snippet.text = QStringLiteral("Texte du raccourci");
            TestEnv::store()->setSnippets({snippet});
        } else {
            // Clears snippets, so the command's spoken text matches no trigger.
            TestEnv::store()->setSnippets({});
            r.commandText = QStringLiteral("texte sélectionné");
        }
        const qsizetype before = journal().count(line);
        runRoad(r);
        QCOMPARE(pasted.size(), 1);
        const QString log = journal();
        QCOMPARE(log.count(line), before + 1);
        QVERIFY2(!log.contains(spoken), qPrintable(log.right(2000)));
    }

    // Light punctuation removes semicolons and commas between words but keeps a decimal comma. For
    // example, "a ,   b" becomes "a  b". Only a text that is wholly a hesitation, as "Euh.",
    // counts as one; "Euh bonjour" and "ben\n" do not.
    void pureRules_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("light");
        QTest::addColumn<bool>("hesitation");
        QTest::newRow("decimal comma") << "3,5 degrés, pas plus" << "3,5 degrés pas plus" << false;
        QTest::newRow("semicolons") << "un; deux;trois" << "un deux trois" << false;
        QTest::newRow("comma between words") << "rouge,vert, bleu," << "rouge vert bleu" << false;
        QTest::newRow("three spaces become two") << "a ,   b" << "a  b" << false;
        QTest::newRow("comma after digit then space") << "en 2024, puis" << "en 2024 puis" << false;
        QTest::newRow("hesitation with capital and period") << "Euh." << "Euh." << true;
        QTest::newRow("hesitation then words") << "Euh bonjour" << "Euh bonjour" << false;
        QTest::newRow("hesitation then line break") << "ben\n" << "ben\n" << false;
    }
    void pureRules()
    {
        QFETCH(QString, input);
        QFETCH(QString, light);
        QFETCH(bool, hesitation);
        QCOMPARE(Road::lightPunctuation(input), light);
        QCOMPARE(Road::isHesitation(input), hesitation);
    }
};

OMBRY_TEST_GUI_MAIN(TestDictationRoad)
#include "tst_dictation_road.moc"
