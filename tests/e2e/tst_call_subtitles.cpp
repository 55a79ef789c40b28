/*
 * Runs the call subtitles against a private sound server, driven with the PulseAudio tools pactl
 * and paplay, and a fake HTTP cloud. A helper program speaks prerecorded English phrases while
 * paplay plays a tone under another client name, and the test inspects the audio each chat request
 * carries. initTestCase builds the Application, gives it an OpenRouter key, points it at the fake,
 * scripts the fake to answer phrase by phrase, registers a desktop entry for the helper and
 * generates the WAVs with espeak-ng and sox. The audio helpers read 16 kHz mono 16-bit WAVs with a
 * 44-byte header. cleanup stops the tone and the translator and clears the recorded requests, so
 * each case counts requests from zero; the log is not cleared there.
 */
#include "app/Application.h"
#include "shell/Tray.h"
#include "audio/AudioRecorder.h"
#include "calls/CallTranslator.h"
#include "calls/SubtitleWindow.h"
#include "fakes/FakeHttpService.h"
#include "model/AppSettings.h"
#include "model/Defaults.h"
#include "model/KeyStore.h"
#include "core/Log.h"
#include "platform/FrontmostApp.h"
#include "platform/Sounds.h"
#include "platform/X11Display.h"
#include "support/Screenshots.h"
#include "support/TestEnv.h"

#include <QAccessible>
#include <QApplication>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMenu>
#include <QPainter>
#include <QProcess>
#include <QScopeGuard>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtEndian>
#include <QtTest>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <cmath>

namespace {

// Path the fake cloud counts and records; every check on requests filters by it.
const QString kChatPath = QStringLiteral("/api/v1/chat/completions");
// The same frequency synthesises tone.wav and burst.wav and is the bin toneShare measures, so both
// uses must change together.
constexpr double kToneHz = 5500;

struct Phrase
{
    const char *en;
    const char *fr;
};
// English phrases spoken into the WAVs, in order, with the French the fake cloud returns for the
// request of the same index.
const Phrase kPhrases[] = {
    {"Hello, can you hear me well today?", "Bonjour, tu m'entends bien aujourd'hui ?"},
    {"I think the meeting starts at ten.", "Je crois que la réunion commence à dix heures."},
    {"Thank you very much, see you soon.", "Merci beaucoup, à bientôt."},
};

// Share of a WAV's energy at the tone's frequency (1 for a pure tone, near 0 for
// speech), measured in quarter-second windows so that a gap does not matter.
double toneShare(const QByteArray &wav)
{
    // Skips the 44-byte header; n counts 16-bit samples.
    const QByteArray pcm = wav.mid(44);
    const qsizetype n = pcm.size() / 2;
    // 4000 samples at 16 kHz is a quarter second; a trailing part shorter than that is left out.
    constexpr qsizetype kWindow = 4000;
    // This is the Goertzel recurrence at the tone's frequency, where w is its angle per sample,
    // 2π·5500/16000.
    const double w = 2 * M_PI * kToneHz / 16000.0;
    const double coeff = 2 * std::cos(w);
    double tone = 0, total = 0;
    for (qsizetype from = 0; from + kWindow <= n; from += kWindow) {
        double s1 = 0, s2 = 0, energy = 0;
        for (qsizetype i = from; i < from + kWindow; ++i) {
            const double x = qFromLittleEndian<qint16>(pcm.constData() + 2 * i) / 32768.0;
            energy += x * x;
            const double s = x + coeff * s1 - s2;
            s2 = s1;
            s1 = s;
        }
        // Squared magnitude of the tone bin at the end of the window.
        const double power = s1 * s1 + s2 * s2 - coeff * s1 * s2;
        // Dividing by N/2 puts power on the scale of energy. A pure tone of amplitude A gives
        // power of about (A·N/2)², which is A²·N/2 after the division. That equals the window's
        // energy, so the share is 1.
        tone += power / (double(kWindow) / 2);
        total += energy;
    }
    // Silence, or a WAV shorter than one window, gives 0 instead of a division by zero.
    return total > 0 ? tone / total : 0;
}

// Seconds of 20 ms windows that hold sound above the voice level.
double voicedSeconds(const QByteArray &wav)
{
    const QByteArray pcm = wav.mid(44);
    int windows = 0;
    // 640 bytes are 320 samples, which is 20 ms at 16 kHz; only whole windows count.
    for (qsizetype from = 0; from + 640 <= pcm.size(); from += 640) {
        int peak = 0;
        for (qsizetype i = from; i < from + 640; i += 2)
            peak = std::max(peak, std::abs(int(qFromLittleEndian<qint16>(pcm.constData() + i))));
        windows += peak > 655 ? 1 : 0; // 0.02 of full scale
    }
    // Each window over the level counts as 20 ms: 80 such windows give 1.6 s, the threshold
    // movedAndSecondStream uses.
    return windows * 0.02;
}

double seconds(const QByteArray &wav)
{
    // Bytes after the header are halved into samples and divided by 16000 per second: a 14.02 s
    // segment is 224320 samples, 448640 bytes plus 44.
    return double((wav.size() - 44) / 2) / 16000.0;
}

QStringList logLines()
{
    // Waits for pending log writes first, so a line just logged is seen.
    Log::waitUntilWritten();
    QStringList lines;
    for (const QByteArray &line : TestEnv::readFile(Log::path()).split('\n')) {
        // Drops everything up to and including the first space, so lines compare on the message
        // text; a line with no space, or one starting with a space, is left out.
        const qsizetype blank = line.indexOf(' ');
        if (blank > 0)
            lines << QString::fromUtf8(line.mid(blank + 1));
    }
    return lines;
}

QList<Atom> atoms(Display *dpy, Window window, const char *name)
{
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char *data = nullptr;
    QList<Atom> out;
    // Reads up to 64 items of type ATOM. Xlib hands 32-bit properties back as an array of longs,
    // which is why the data is read as Atom. If the call fails or the property is absent, the list
    // is empty.
    if (XGetWindowProperty(dpy, window, XInternAtom(dpy, name, False), 0, 64, False, XA_ATOM, &type, &format, &count,
                           &after, &data) == Success
        && data) {
        for (unsigned long i = 0; i < count; ++i)
            out << reinterpret_cast<Atom *>(data)[i];
        XFree(data);
    }
    return out;
}

unsigned long cardinal(Display *dpy, Window window, const char *name, Atom kind)
{
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char *data = nullptr;
    unsigned long value = 0;
    // Only the first item is read; a missing or empty property returns 0, which a caller cannot
    // tell from a stored 0.
    if (XGetWindowProperty(dpy, window, XInternAtom(dpy, name, False), 0, 1, False, kind, &type, &format, &count,
                           &after, &data) == Success
        && data) {
        if (count > 0)
            value = reinterpret_cast<unsigned long *>(data)[0];
        XFree(data);
    }
    return value;
}

// The managed frame of a client window (openbox reparents it).
Window frameOf(Display *dpy, Window window)
{
    Window root = 0, parent = 0, *children = nullptr;
    unsigned int n = 0;
    Window current = window;
    // Climbs the parents until the next one is the root, and that last window below the root is
    // the frame; if XQueryTree fails, the client window itself is returned.
    while (XQueryTree(dpy, current, &root, &parent, &children, &n)) {
        if (children)
            XFree(children);
        if (parent == root || !parent)
            return current;
        current = parent;
    }
    return window;
}

// Names of the visible accessible objects under `iface`, as a screen reader reads them.
void accessibleNames(QAccessibleInterface *iface, QStringList &names)
{
    if (!iface)
        return;
    // Depth first: an invisible node's name is left out but its children are still visited, and
    // empty names are skipped.
    if (!iface->state().invisible && !iface->text(QAccessible::Name).isEmpty())
        names << iface->text(QAccessible::Name);
    for (int i = 0; i < iface->childCount(); ++i)
        accessibleNames(iface->child(i), names);
}

QStringList namesOf(QQuickWindow *window)
{
    QStringList names;
    accessibleNames(QAccessible::queryAccessibleInterface(window), names);
    return names;
}

// The bar as the X server shows it (its outline, what lies behind), in both
// appearances of the program.
void shoot(QQuickWindow *window, const QString &name)
{
    // Takes 30 pixels around the window, so the outline and what lies around it are in the
    // picture.
    const QRect area = window->geometry().adjusted(-30, -30, 30, 30);
    const QStringList saved = Screenshots::inBothThemes(name, [area] { return Screenshots::screen(area); });
    // One saved file per theme is expected.
    QCOMPARE(saved.size(), 2);
}

} // namespace

// Live subtitles of one application's sound on the private sound server: the
// call's phrases reach the fake cloud one segment each, nothing else does, and
// the bar shows the French.
class TestCallSubtitles : public QObject
{
    Q_OBJECT

    std::unique_ptr<Application> root_;
    FakeHttpService cloud_;
    QTemporaryDir dir_;
    QStringList wavs_;
    QString tone_;
    QProcess toneplayer_;

    void answerInOrder()
    {
        // The reply is chosen by how many chat requests have arrived, this one included, so the
        // first gets phrase 0. Counts beyond three reuse the last phrase, and the fourth request
        // gets the markup string as its French.
        cloud_.setHandler([this](const RecordedRequest &) {
            const int n = cloud_.count(kChatPath) - 1;
            const Phrase &p = kPhrases[std::clamp(n, 0, 2)];
            const QJsonObject answer{{QStringLiteral("en"), QString::fromUtf8(p.en)},
                                     {QStringLiteral("fr"), n == 3 ? QStringLiteral("<b>x</b>") : QString::fromUtf8(p.fr)}};
            const QString content = QString::fromUtf8(QJsonDocument(answer).toJson(QJsonDocument::Compact));
            // The reply is shaped as a chat completion. The model's content is itself the compact
            // JSON of en and fr, held as a string in choices[0].message.content.
            return ScriptedReply::json(QJsonObject{
                {QStringLiteral("choices"),
                 QJsonArray{QJsonObject{{QStringLiteral("message"),
                                         QJsonObject{{QStringLiteral("content"), content}}}}}}});
        });
    }

    void startTone()
    {
        // A client name different from the helper's makes the tone another application's sound.
        toneplayer_.start(QStringLiteral("paplay"),
                          {QStringLiteral("--client-name=Tonalité"), QStringLiteral("--latency-msec=40"), tone_});
        QVERIFY(toneplayer_.waitForStarted());
    }

    void stopTone()
    {
        // Does nothing when the tone is not running, so cleanup can call it after every case.
        if (toneplayer_.state() != QProcess::NotRunning) {
            toneplayer_.kill();
            toneplayer_.waitForFinished();
        }
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY2(!qEnvironmentVariableIsEmpty("DISPLAY"), "run under scripts/session");
        QVERIFY(cloud_.start());
        // This is put in place before the Application is created. Own-key mode with an OpenRouter
        // key then sends the chat requests to the fake.
        qputenv("OMBRY_OPENROUTER_URL", cloud_.url().toUtf8());
        root_ = std::make_unique<Application>();
        KeyStore::Keys keys;
        keys.insert(APIService::OpenRouter, QStringLiteral("sk-or-test"));
        TestEnv::keys()->setKeys(keys);
        TestEnv::settings()->setOwnKeyMode(true);
        answerInOrder();

        const QString apps = QDir::homePath() + QStringLiteral("/.local/share/applications");
        QDir().mkpath(apps);
        // The desktop entry ties the id ombry-callee to the name Correspondant and the window
        // class OmbryCallee. The index is reloaded so the new entry is found; the cases wait for
        // targetName to read Correspondant.
        QVERIFY(TestEnv::writeFile(apps + QStringLiteral("/ombry-callee.desktop"),
                                   "[Desktop Entry]\nType=Application\nName=Correspondant\nExec=callee\n"
                                   "StartupWMClass=OmbryCallee\n"));
        FrontmostApp::reloadDesktopIndex();

        for (int i = 0; i < 3; ++i) {
            const QString wav = dir_.filePath(QStringLiteral("phrase%1.wav").arg(i));
            // espeak-ng must succeed for each phrase; the WAV paths are kept in phrase order for
            // the helper's arguments.
            QCOMPARE(QProcess::execute(QStringLiteral("espeak-ng"),
                                       {QStringLiteral("-v"), QStringLiteral("en"), QStringLiteral("-w"), wav,
                                        QString::fromUtf8(kPhrases[i].en)}),
                     0);
            wavs_ << wav;
        }
        tone_ = dir_.filePath(QStringLiteral("tone.wav"));
        // Forty seconds of sine at 16 kHz mono, long enough to outlast the 14 s segment in
        // wholeComputer.
        QCOMPARE(QProcess::execute(QStringLiteral("sox"), {QStringLiteral("-n"), QStringLiteral("-r"),
                                                           QStringLiteral("16000"), QStringLiteral("-c"),
                                                           QStringLiteral("1"), tone_, QStringLiteral("synth"),
                                                           QStringLiteral("40"), QStringLiteral("sine"),
                                                           QString::number(kToneHz), QStringLiteral("vol"),
                                                           QStringLiteral("0.3")}),
                 0);
    }

    void cleanup()
    {
        stopTone();
        TestEnv::own<CallTranslator>()->stop();
        cloud_.clear();
    }

    void cleanupTestCase()
    {
        root_.reset();
    }

    // Three phrases of the chosen application, a tone of another: three
    // requests, no tone in them, the last one sent although the application
    // quit right after speaking.
    void oneApplication()
    {
        CallTranslator *call = TestEnv::own<CallTranslator>();
        startTone();
        QProcess callee;
        // The helper signals readiness by output and speaks only after go is written, so the
        // subtitles can be started in between.
        callee.start(QStringLiteral(OMBRY_TEST_BIN_DIR "/callee"), QStringList{QStringLiteral("1.5")} + wavs_);
        QVERIFY(callee.waitForReadyRead(TestEnv::kStateBoundMs));
        // The target is chosen by its desktop id; the name appearing shows the application was
        // found.
        call->setTargetBundleIdText(QStringLiteral("ombry-callee"));
        QVERIFY(TestEnv::waitForState([call] { return call->targetName() == QStringLiteral("Correspondant"); }));
        call->start();
        // go is written only after the start has been logged, so the first phrase is spoken while
        // capture runs.
        QVERIFY(TestEnv::waitForState(
            [] { return logLines().contains(QStringLiteral("appel: sous-titres démarrés (Correspondant)")); }));
        callee.write("go\n");
        // The event loop runs meanwhile: segments go to the cloud from it.
        QVERIFY(TestEnv::waitForState([&callee] { return callee.state() == QProcess::NotRunning; }));
        QVERIFY(TestEnv::waitForState([this] { return cloud_.count(kChatPath) >= 3; }));
        // After the third request, a 2.5 s pause lets any extra request, such as one carrying the
        // tone, arrive before the count is checked to be exactly three.
        QTest::qWait(2500);
        const QList<RecordedRequest> requests = cloud_.requests(kChatPath);
        QCOMPARE(requests.size(), 3);
        for (const RecordedRequest &request : requests) {
            const QByteArray wav = request.chatAudio();
            // Each segment must be the helper's speech: under 5% of its energy at the tone's
            // frequency, and between 1 and 8 s long.
            QVERIFY2(toneShare(wav) < 0.05, qPrintable(QString::number(toneShare(wav))));
            QVERIFY2(seconds(wav) > 1.0 && seconds(wav) < 8.0, qPrintable(QString::number(seconds(wav))));
        }
        // The third line must be done with the third phrase's French; the bar shows it as main
        // text and the second phrase as previous text.
        QVERIFY(TestEnv::waitForState([call] { return call->lines().size() == 3 && call->lines().at(2).done; }));
        QCOMPARE(call->lines().at(2).fr, QString::fromUtf8(kPhrases[2].fr));
        QCOMPARE(TestEnv::own<SubtitleWindow>()->mainText(), QString::fromUtf8(kPhrases[2].fr));
        QCOMPARE(TestEnv::own<SubtitleWindow>()->previousText(), QString::fromUtf8(kPhrases[1].fr));
    }

    // A stream moved to another output mid-phrase is still heard, whole; a
    // second stream of the application is mixed in.
    void movedAndSecondStream()
    {
        CallTranslator *call = TestEnv::own<CallTranslator>();
        QProcess load;
        load.start(QStringLiteral("pactl"), {QStringLiteral("load-module"), QStringLiteral("module-null-sink"),
                                             QStringLiteral("sink_name=vsink2")});
        // pactl prints the new module's index, which unload-module needs.
        QVERIFY(load.waitForFinished() && load.exitCode() == 0);
        // Only this module goes at the end: the rig's own sink stays for the next tests.
        const QString module = QString::fromUtf8(load.readAll()).trimmed();
        QVERIFY(!module.isEmpty());
        const auto unload = qScopeGuard([module] {
            QProcess::execute(QStringLiteral("pactl"), {QStringLiteral("unload-module"), module});
        });
        const QString burst = dir_.filePath(QStringLiteral("burst.wav"));
        // A 1.5 s burst of the same tone, played later as a second stream of the helper.
        QCOMPARE(QProcess::execute(QStringLiteral("sox"), {QStringLiteral("-n"), QStringLiteral("-r"),
                                                           QStringLiteral("16000"), QStringLiteral("-c"),
                                                           QStringLiteral("1"), burst, QStringLiteral("synth"),
                                                           QStringLiteral("1.5"), QStringLiteral("sine"),
                                                           QString::number(kToneHz), QStringLiteral("vol"),
                                                           QStringLiteral("0.3")}),
                 0);
        QProcess callee;
        callee.start(QStringLiteral(OMBRY_TEST_BIN_DIR "/callee"), QStringList{QStringLiteral("1.5")} + wavs_);
        QVERIFY(callee.waitForReadyRead(TestEnv::kStateBoundMs));
        // Discards the helper's ready output before the case goes on.
        callee.readAll();
        call->setTargetBundleIdText(QStringLiteral("ombry-callee"));
        // Its window is managed: the application runs.
        QVERIFY(TestEnv::waitForState([call] { return call->targetName() == QStringLiteral("Correspondant"); }));
        const QString started = QStringLiteral("appel: sous-titres démarrés (Correspondant)");
        // The log keeps lines from earlier cases, so the start is detected by the count of this
        // line growing by one, not by its presence.
        const qsizetype before = logLines().count(started);
        call->start();
        QVERIFY(TestEnv::waitForState([&] { return logLines().count(started) == before + 1; }));
        callee.write("go\n");

        // The first phrase's stream, moved to the other output while it speaks.
        QString input;
        QVERIFY(TestEnv::waitForState([&input] {
            QProcess list;
            list.start(QStringLiteral("pactl"), {QStringLiteral("list"), QStringLiteral("short"),
                                                 QStringLiteral("sink-inputs")});
            list.waitForFinished();
            // Takes the first column of the first line, the index of the first sink input listed;
            // the lambda is polled until one exists.
            input = QString::fromUtf8(list.readAll()).section(QLatin1Char('\t'), 0, 0).trimmed();
            return !input.isEmpty();
        }));
        // Waits 700 ms into the first phrase, so the move happens mid-phrase.
        QTest::qWait(700);
        QCOMPARE(QProcess::execute(QStringLiteral("pactl"), {QStringLiteral("move-sink-input"), input,
                                                             QStringLiteral("vsink2")}),
                 0);
        // A second stream of the application, over the start of the second phrase.
        QVERIFY(TestEnv::waitForState([this] { return cloud_.count(kChatPath) >= 1; }));
        QProcess second;
        // The client name matches the helper's window class, so this burst is expected to be taken
        // as the chosen application's sound.
        second.start(QStringLiteral("paplay"), {QStringLiteral("--client-name=OmbryCallee"),
                                                QStringLiteral("--latency-msec=40"), burst});
        QVERIFY(TestEnv::waitForState([&callee] { return callee.state() == QProcess::NotRunning; }));
        QVERIFY(TestEnv::waitForState([&second] { return second.state() == QProcess::NotRunning; }));
        QVERIFY(TestEnv::waitForState([this] { return cloud_.count(kChatPath) >= 3; }));
        const QByteArray first = cloud_.requests(kChatPath).at(0).chatAudio();
        // The moved phrase is whole, not cut at the move (it speaks about two
        // seconds); the burst of the second stream is heard, in whichever
        // segment it falls.
        QVERIFY2(voicedSeconds(first) > 1.6, qPrintable(QString::number(voicedSeconds(first))));
        double loudest = 0;
        // The burst can fall in any segment, and segments may still be arriving, so the loudest
        // tone share over all requests is polled until one passes 0.1.
        QVERIFY2(TestEnv::waitForState([&] {
                     for (const RecordedRequest &request : cloud_.requests(kChatPath))
                         loudest = std::max(loudest, toneShare(request.chatAudio()));
                     return loudest > 0.1;
                 }),
                 qPrintable(QString::number(loudest)));
    }

    // The whole computer hears the tone too: a segment cut at 14 s.
    void wholeComputer()
    {
        CallTranslator *call = TestEnv::own<CallTranslator>();
        // An empty id selects the whole computer, as the logged start line shows.
        call->setTargetBundleIdText(QString());
        call->start();
        QVERIFY(TestEnv::waitForState(
            [] { return logLines().contains(QStringLiteral("appel: sous-titres démarrés (tout l'ordinateur)")); }));
        // Our own sounds are never subtitled.
        for (const QString &name : {QStringLiteral("Basso"), QStringLiteral("Tink"), QStringLiteral("Pop")}) {
            Sounds::play(name);
            QTest::qWait(400);
        }
        // After the last sound there is another 1.5 s for any segment to be sent; none may arrive.
        QTest::qWait(1500);
        QCOMPARE(cloud_.count(kChatPath), 0);
        startTone();
        QVERIFY(TestEnv::waitForState([this] { return cloud_.count(kChatPath) >= 1; }));
        const QByteArray wav = cloud_.requests(kChatPath).first().chatAudio();
        // The tone never stops, so the segment ends at the cut: 14.02 s within 50 ms. More than
        // half its energy must be the tone.
        QVERIFY2(std::abs(seconds(wav) - 14.02) < 0.05, qPrintable(QString::number(seconds(wav))));
        QVERIFY2(toneShare(wav) > 0.5, qPrintable(QString::number(toneShare(wav))));
    }

    // The bar: its place on a screen with no saved frame, its window state, and
    // model text shown as plain text.
    void bar()
    {
        SubtitleWindow *bar = TestEnv::own<SubtitleWindow>();
        bar->show();
        QQuickWindow *window = bar->window();
        QVERIFY(window);
        QVERIFY(QTest::qWaitForWindowExposed(window));
        QCOMPARE(window->title(), QStringLiteral("Ombry Voice — sous-titres"));
        // With no saved frame the bar opens at this place; 260 + 760/2 = 640 is its horizontal
        // centre.
        QVERIFY(TestEnv::waitForState([window] { return window->geometry() == QRect(260, 784, 760, 150); }));

        Display *dpy = X11::display();
        const Window id = Window(window->winId());
        QVERIFY(TestEnv::waitForState([&] {
            // Kept above other windows and out of the taskbar, both as atoms in _NET_WM_STATE,
            // polled because they may be set after mapping.
            const QList<Atom> state = atoms(dpy, id, "_NET_WM_STATE");
            return state.contains(XInternAtom(dpy, "_NET_WM_STATE_ABOVE", False))
                   && state.contains(XInternAtom(dpy, "_NET_WM_STATE_SKIP_TASKBAR", False));
        }));
        // On every desktop (openbox tells it by the desktop, not by a sticky state).
        QVERIFY(TestEnv::waitForState([&] { return (cardinal(dpy, id, "_NET_WM_DESKTOP", XA_CARDINAL) & 0xFFFFFFFFul) == 0xFFFFFFFFul; }));
        // Neither the window manager's active window nor Qt's view shows the bar as focused after
        // it is shown.
        QVERIFY(cardinal(dpy, DefaultRootWindow(dpy), "_NET_ACTIVE_WINDOW", XA_WINDOW) != id);
        QVERIFY(!window->isActive());
        Q_UNUSED(frameOf);
    }

    // What the bar shows and offers: French lines as plain text, the controls
    // while the pointer is over it; moved, it comes back where it was put.
    void barContent()
    {
        CallTranslator *call = TestEnv::own<CallTranslator>();
        SubtitleWindow *bar = TestEnv::own<SubtitleWindow>();
        call->setTargetBundleIdText(QString());
        call->start();
        QVERIFY(TestEnv::waitForState([call] { return call->running(); }));
        QQuickWindow *window = bar->window();
        QVERIFY(window && window->isVisible());
        QVERIFY(QTest::qWaitForWindowExposed(window));
        // Before any line the bar shows the listening text, and its controls stay hidden until the
        // pointer comes over it.
        QVERIFY(TestEnv::waitForState([window] { return namesOf(window).contains(QStringLiteral("J'écoute…")); }));
        QVERIFY(!namesOf(window).contains(QStringLiteral("Voir l'anglais")));

        // (380, 75) is the middle of the 760×150 bar.
        QTest::mouseMove(window, QPoint(380, 75));
        QVERIFY(TestEnv::waitForState([window] {
            const QStringList names = namesOf(window);
            return names.contains(QStringLiteral("Voir l'anglais")) && names.contains(QStringLiteral("Arrêter"))
                   && names.contains(QStringLiteral("Fermer")) && names.contains(QStringLiteral("Tout l'ordinateur"));
        }));
        shoot(window, QStringLiteral("caption-bar-hover"));

        // Two French lines, the second a model answer with markup.
        CallLinesModel *lines = call->linesModel();
        // Lines are appended straight into the model, bypassing the cloud; the second holds markup
        // in both languages.
        lines->append({100, QStringLiteral("Hello."), QStringLiteral("Bonjour, tu m'entends bien ?"), true});
        lines->append({101, QStringLiteral("<b>x</b>"), QStringLiteral("<b>x</b>"), true});
        bar->setShowEnglish(true);
        QVERIFY(TestEnv::waitForState([window] {
            const QStringList names = namesOf(window);
            return names.contains(QStringLiteral("<b>x</b>")) && names.contains(QStringLiteral("Bonjour, tu m'entends bien ?"))
                   && names.contains(QStringLiteral("Masquer l'anglais"));
        }));
        // The main text is the newest French line.
        QCOMPARE(bar->mainText(), QStringLiteral("<b>x</b>"));
        const QList<QQuickItem *> items = window->findChildren<QQuickItem *>();
        // Every item whose text is the markup must use text format 0, so the tags show as
        // characters.
        const bool plain = std::all_of(items.cbegin(), items.cend(), [](QQuickItem *item) {
            return item->property("text").toString() != QStringLiteral("<b>x</b>")
                   || item->property("textFormat").toInt() == 0; // Text.PlainText
        });
        QVERIFY(plain);
        bar->setShowEnglish(false);
        // Moving the pointer off the window hides the controls again.
        QTest::mouseMove(window, QPoint(-50, -50));
        QVERIFY(TestEnv::waitForState([window] { return !namesOf(window).contains(QStringLiteral("Arrêter")); }));
        shoot(window, QStringLiteral("caption-bar"));

        // Moved by the user; after a restart it comes back at the same place.
        window->setGeometry(QRect(120, 300, 700, 140));
        QVERIFY(TestEnv::waitForState([window] { return window->geometry().topLeft() == QPoint(120, 300); }));
        // The frame is saved shortly after a move.
        QVERIFY(TestEnv::waitForState([] {
            const QJsonObject frame = Defaults::standard().object(QStringLiteral("KessoCaptions")).toObject();
            return frame.value(QLatin1String("x")).toInt() == 120 && frame.value(QLatin1String("y")).toInt() == 300;
        }));
        // After release, show builds the window again, which must come back at the saved place and
        // size.
        bar->release();
        bar->show();
        QVERIFY(bar->window());
        QVERIFY(QTest::qWaitForWindowExposed(bar->window()));
        QVERIFY(TestEnv::waitForState([bar] { return bar->window()->geometry() == QRect(120, 300, 700, 140); }));

        // The close button hides the bar; the subtitles go on.
        bar->close();
        QVERIFY(!bar->isVisible());
        QVERIFY(call->running());
        bar->show();
        QVERIFY(bar->isVisible());
    }

    // The tray's item starts and stops the subtitles, and follows them when
    // they are started elsewhere.
    void trayItem()
    {
        CallTranslator *call = TestEnv::own<CallTranslator>();
        // Starts stopped, so the item shows its idle text.
        call->stop();
        QVERIFY(TestEnv::waitForState([call] { return !call->running(); }));
        QMenu *menu = root_->tray()->menu();
        // The item's text changes with the state, so it is looked up again by the expected text
        // each time instead of being kept.
        const auto item = [menu](bool running) -> QAction * {
            for (QAction *action : menu->actions())
                if (action->text() == (running ? QStringLiteral("Arrêter les sous-titres")
                                               : QStringLiteral("Sous-titres d'appel en français")))
                    return action;
            return nullptr;
        };
        QVERIFY(TestEnv::waitForState([&] { return item(false) != nullptr; }));
        QVERIFY(item(false)->isEnabled());
        QVERIFY(!item(false)->isChecked());

        // Triggering starts the subtitles, swaps the item to its checked stop text and shows the
        // bar.
        item(false)->trigger();
        QVERIFY(TestEnv::waitForState([call] { return call->running(); }));
        QVERIFY(TestEnv::waitForState([&] { return item(true) != nullptr; }));
        QVERIFY(item(true)->isChecked());
        QVERIFY(TestEnv::waitForState([] { return TestEnv::own<SubtitleWindow>()->isVisible(); }));

        item(true)->trigger();
        QVERIFY(TestEnv::waitForState([call] { return !call->running(); }));
        QVERIFY(TestEnv::waitForState([&] { return item(false) != nullptr; }));

        // Started from code rather than the menu, the item still follows the state.
        call->start();
        QVERIFY(TestEnv::waitForState([&] { return item(true) != nullptr; }));
    }
};

OMBRY_TEST_APP_MAIN(TestCallSubtitles)
#include "tst_call_subtitles.moc"
