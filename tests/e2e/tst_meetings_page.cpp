/*
 * Exercises the meetings page in a separate QML window through AT-SPI. The tests cover reading the
 * empty page, recording from its button against a test-driven clock, a seeded card, ticking tasks,
 * copying, and deleting cards. The recorder uses a fake microphone and the real transcription path
 * aimed at a fake cloud, wrapped so that a test can hold it until released() fires. The tests run
 * in order on one store, and the recorded meeting and the seeded one form the two cards the copy
 * and delete tests use. Screenshots are taken in both themes at each stage.
 */
#include "app/Application.h"
#include "calls/MeetingRecorder.h"
#include "fakes/FakeHttpService.h"
#include "fakes/FakeMeetingMic.h"
#include "model/AppSettings.h"
#include "model/KeyStore.h"
#include "model/Store.h"
#include "support/AtspiReader.h"
#include "support/Screenshots.h"
#include "support/QmlWindow.h"
#include "support/TestEnv.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtEndian>

#include <QCoro/QCoroSignal>

#include <cmath>

namespace {

const QString kTitle = QStringLiteral("Ombry Voice — page");

} // namespace

// The meetings page on the private desktop: read, pressed and copied through
// AT-SPI, with a fake microphone and a fake cloud.
class TestMeetingsPage : public QObject
{
    Q_OBJECT

    std::unique_ptr<Application> root_;
    std::unique_ptr<QQuickWindow> window_;
    FakeHttpService cloud_;
    std::shared_ptr<FakeMeetingMic> mic_ = std::make_shared<FakeMeetingMic>();
    qint64 clockMs_ = 0; // the recorder's monotonic clock
    bool hold_ = false;  // transcriptions wait for released()

    // A node's state as a screen reader reads it, "" when the node is absent.
    static std::optional<QStringList> statesOf(const AtspiReader &reader, const QString &role, const QString &name)
    {
        // Callers treat a present result as the node being shown and look for "checked" in its
        // states.
        const auto node = reader.find(role, name);
        if (!node)
            return std::nullopt;
        return node->states;
    }

    // 3660 s shows as 61 min. The second task carries markup that must appear as literal text.
    Meeting seeded() const
    {
        Meeting m;
        m.date = QDateTime(QDate(2026, 12, 8), QTime(14, 5));
        m.duration = 3660;
        m.title = QStringLiteral("Point projet");
        m.summary = QStringLiteral("Résumé.");
        m.tasks = {QStringLiteral("Envoyer le devis"), QStringLiteral("Relancer le client <b>jeudi</b>")};
        m.transcript = QStringLiteral("Bonjour à tous.");
        return m;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY2(!qEnvironmentVariableIsEmpty("DISPLAY"), "run under scripts/session");
        QVERIFY(cloud_.start());
        qputenv("OMBRY_OPENROUTER_URL", cloud_.url().toUtf8());
        // Requests carrying input_audio are transcriptions. Every other request is the summary
        // call, answered with a title, a summary and no tasks.
        cloud_.setHandler([](const RecordedRequest &r) {
            if (r.body.contains("input_audio"))
                return ScriptedReply::json(chatCompletion(QStringLiteral("On commence le point projet.")));
            return ScriptedReply::json(chatCompletion(
                QStringLiteral("{\"title\":\"Réunion d\u2019équipe\",\"summary\":\"On a parlé du projet.\",\"tasks\":[]}")));
        });
        Application::Options options;
        options.meetings = [this](MeetingServices &s) {
            s.microphoneAllowed = [] { return true; };
            s.makeCapture = FakeMeetingMic::maker(mic_);
            s.playSound = [](const QString &) {};
            // The recorder reads the test's clock, so the elapsed time on the button moves only
            // when the test adds to clockMs_.
            s.clock = [this] { return clockMs_; };
            auto transcribe = s.transcribe;
            // Keeps the original transcribe and only delays it while hold_ is set.
            s.transcribe = [this, transcribe](QByteArray wav, QString language, QStringList words) -> QCoro::Task<QString> {
                if (hold_)
                    co_await qCoro(this, &TestMeetingsPage::released);
                co_return co_await transcribe(std::move(wav), std::move(language), std::move(words));
            };
        };
        root_ = std::make_unique<Application>(options);
        root_->settings()->setOwnKeyMode(true);
        root_->keys()->setKeys({{APIService::OpenRouter, QStringLiteral("sk-test")}});

        QString error;
        // Opens the page in its own window on the application's engine; error receives the reason
        // if loading fails.
        window_ = QmlWindow::open(root_->engine(), QStringLiteral("PageWindow.qml"), &error);
        QVERIFY2(window_, qPrintable(error));
    }

    void cleanupTestCase()
    {
        window_.reset();
        root_.reset();
    }

    void emptyPage()
    {
        const AtspiReader reader(kTitle);
        QVERIFY(reader.find(QStringLiteral("heading"), QStringLiteral("Réunions")));
        QVERIFY(reader.find(QStringLiteral("push button"), QStringLiteral("Démarrer une réunion")));
        QVERIFY(reader.find(QString(), QStringLiteral("Enregistre une réunion, un appel ou une idée à voix haute")));
        QVERIFY(reader.find(QString(),
                            QStringLiteral("Ombry Voice la transcrit, puis te donne un résumé et la liste des choses à faire.")));
        Screenshots::inBothThemes(QStringLiteral("meetings-empty"), [&] { return Screenshots::scene(window_.get()); });
    }

    // Started from the page, stopped, processed: the new card comes first.
    void recordFromThePage()
    {
        MeetingRecorder *recorder = root_->meetingRecorder();
        const AtspiReader reader(kTitle);
        // press() acts on the named button and waits for the given condition.
        QVERIFY(reader.press(QStringLiteral("Démarrer une réunion"),
                             [&] { return recorder->state() == MeetingRecorder::State::Recording; }));
        // The empty card is gone, the button counts.
        QVERIFY(reader.find(QStringLiteral("push button"), QStringLiteral("Arrêter · 0:00")));
        // The button counts on the recorder's clock, minutes past the hour included.
        clockMs_ += 65'000;
        QVERIFY(reader.find(QStringLiteral("push button"), QStringLiteral("Arrêter · 1:05")));
        // Brings the clock to 75 × 60000 + 3000 ms. That is 4503 s, shown as 75:03, with minutes
        // going past 60 instead of turning into hours.
        clockMs_ += 75 * 60'000 - 65'000 + 3'000;
        QVERIFY(reader.find(QStringLiteral("push button"), QStringLiteral("Arrêter · 75:03")));
        QVERIFY(!reader.shownNames().contains(QStringLiteral("Enregistre une réunion, un appel ou une idée à voix haute")));
        // Five seconds of a 440 Hz tone: 16000 samples per second at two bytes each.
        QByteArray pcm(16000 * 2 * 5, Qt::Uninitialized);
        auto *s = reinterpret_cast<qint16 *>(pcm.data());
        for (int i = 0; i < 16000 * 5; ++i)
            s[i] = qToLittleEndian(qint16(6000 * std::sin(2 * M_PI * 440 * i / 16000.0)));
        QVERIFY(mic_->feed(pcm));
        Screenshots::inBothThemes(QStringLiteral("meetings-recording"), [&] { return Screenshots::scene(window_.get()); });
        // Held before stopping, so the progress card stays on screen while it is checked.
        hold_ = true;
        recorder->toggle();
        // While it is worked on: the progress card, the start offered but disabled.
        QVERIFY(reader.find(QString(), QStringLiteral("Transcription 1/1…")));
        QVERIFY(reader.find(QStringLiteral("push button"), QStringLiteral("Démarrer une réunion")));
        auto *button = window_->findChild<QQuickItem *>(QStringLiteral("recordButton"));
        // The button may not be a direct descendant of the window object, so the content item is
        // searched too.
        if (!button)
            button = window_->contentItem()->findChild<QQuickItem *>(QStringLiteral("recordButton"));
        QVERIFY(button);
        QVERIFY(!button->isEnabled());
        // A screen reader's press is refused as a click is.
        QVERIFY(reader.act(QStringLiteral("push button"), QStringLiteral("Démarrer une réunion")));
        // Runs queued events, so any effect of the refused press would already have happened when
        // the state is checked.
        QVERIFY(TestEnv::drainQueued());
        QCOMPARE(recorder->state(), MeetingRecorder::State::Processing);
        QVERIFY(!reader.shownNames().contains(QStringLiteral("Enregistre une réunion, un appel ou une idée à voix haute")));
        Screenshots::inBothThemes(QStringLiteral("meetings-processing"), [&] { return Screenshots::scene(window_.get()); });
        hold_ = false;
        Q_EMIT released();
        QVERIFY(TestEnv::waitForState([&] { return recorder->state() == MeetingRecorder::State::Idle; }));
        // The button comes back enabled once processing is done. The new card then shows the fake
        // cloud's title and summary.
        QVERIFY(TestEnv::waitForState([&] { return button->isEnabled(); }));
        QVERIFY(reader.find(QStringLiteral("heading"), QStringLiteral("Réunion d\u2019équipe")));
        QVERIFY(reader.find(QString(), QStringLiteral("On a parlé du projet.")));
        QCOMPARE(root_->store()->meetings().size(), 1);
    }

    void seededCard()
    {
        // Adds a second card, so from here the store holds two meetings.
        root_->store()->addMeeting(seeded());
        const AtspiReader reader(kTitle);
        QVERIFY(reader.find(QStringLiteral("heading"), QStringLiteral("Point projet")));
        QVERIFY(reader.find(QString(), QStringLiteral("mardi 8 déc. 14:05 · 61 min")));
        // Outside text stays text.
        QVERIFY(reader.find(QString(), QStringLiteral("Relancer le client <b>jeudi</b>")));
        const auto fold = reader.find(QString(), QStringLiteral("Transcription complète"));
        QVERIFY(fold);
        QVERIFY(!reader.shownNames().contains(QStringLiteral("Bonjour à tous.")));
        // Acting on the fold unfolds the transcript and makes its text appear.
        QVERIFY2(reader.act(fold->role, fold->name), qPrintable(fold->role));
        QVERIFY(reader.find(QString(), QStringLiteral("Bonjour à tous.")));
        Screenshots::inBothThemes(QStringLiteral("meetings-cards"), [&] { return Screenshots::scene(window_.get()); });
    }

    // Ticks are the card's own: pressed on and off, forgotten with the page.
    void tasksTick()
    {
        const QString task = QStringLiteral("Relancer le client <b>jeudi</b>");
        const QString role = QStringLiteral("check box");
        auto ticked = [&] {
            // Builds a fresh reader on each call, so the states read are those shown now.
            const auto states = statesOf(AtspiReader(kTitle), role, task);
            return states && states->contains(QStringLiteral("checked"));
        };
        QVERIFY(statesOf(AtspiReader(kTitle), role, task));
        QVERIFY(!ticked());
        QVERIFY(AtspiReader(kTitle).act(role, task));
        QVERIFY(TestEnv::waitForState(ticked));
        // Only that task.
        const auto other = statesOf(AtspiReader(kTitle), role, QStringLiteral("Envoyer le devis"));
        QVERIFY(other && !other->contains(QStringLiteral("checked")));
        Screenshots::inBothThemes(QStringLiteral("meetings-ticked"), [&] { return Screenshots::scene(window_.get()); });
        QVERIFY(AtspiReader(kTitle).act(role, task));
        QVERIFY(TestEnv::waitForState([&] { return !ticked(); }));
        QVERIFY(AtspiReader(kTitle).act(role, task));
        QVERIFY(TestEnv::waitForState(ticked));
        // Away and back: a new page, nothing ticked.
        window_->setProperty("page", QStringLiteral("calls"));
        // Leaving the page removes its nodes, and coming back builds a new page whose ticks start
        // cleared. The store still holds both tasks, so ticks are never saved.
        QVERIFY(TestEnv::waitForState([&] { return !statesOf(AtspiReader(kTitle), role, task); }));
        window_->setProperty("page", QStringLiteral("meetings"));
        QVERIFY(TestEnv::waitForState([&] { return statesOf(AtspiReader(kTitle), role, task).has_value(); }));
        QVERIFY(!ticked());
        QCOMPARE(root_->store()->meetings().first().tasks.size(), 2);
    }

    void copyGivesThePlainText()
    {
        // Cleared first, so leftover clipboard text cannot satisfy the check.
        QGuiApplication::clipboard()->clear();
        // The first Copier button belongs to the seeded card. The copied text is the title, the
        // summary and the tasks as dash lines, separated by blank lines, with markup kept literal.
        QVERIFY(AtspiReader(kTitle).press(QStringLiteral("Copier"), [] {
            return QGuiApplication::clipboard()->text()
                == QStringLiteral("Point projet\n\nRésumé.\n\n- Envoyer le devis\n- Relancer le client <b>jeudi</b>");
        }));
    }

    void deleteRewritesTheFile()
    {
        Store *store = root_->store();
        QCOMPARE(store->meetings().size(), 2);
        // The first Supprimer removes the seeded card, so the saved file must then hold only the
        // recorded one.
        QVERIFY(AtspiReader(kTitle).press(QStringLiteral("Supprimer"), [&] { return store->meetings().size() == 1; }));
        store->flush();
        const QJsonArray saved = QJsonDocument::fromJson(
            TestEnv::readFile(QDir(store->dataFolder()).filePath(QStringLiteral("meetings.json")))).array();
        QCOMPARE(saved.size(), 1);
        QCOMPARE(saved.at(0).toObject().value(QStringLiteral("title")).toString(), QStringLiteral("Réunion d\u2019équipe"));

        // The last one gone, the empty card is back.
        QVERIFY(AtspiReader(kTitle).press(QStringLiteral("Supprimer"), [&] { return store->meetings().isEmpty(); }));
        QVERIFY(AtspiReader(kTitle).find(QString(), QStringLiteral("Enregistre une réunion, un appel ou une idée à voix haute")));
        // Once flushed, the file holds an empty array rather than the deleted card.
        store->flush();
        QCOMPARE(QJsonDocument::fromJson(
                     TestEnv::readFile(QDir(store->dataFolder()).filePath(QStringLiteral("meetings.json")))).array().size(),
                 0);
    }

Q_SIGNALS:
    void released();
};

OMBRY_TEST_APP_MAIN(TestMeetingsPage)
#include "tst_meetings_page.moc"
