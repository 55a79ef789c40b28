/*
 * Builds the Application against a fake HTTP chat service, loads QML pages into one window, and
 * drives them as a user would: read through the accessibility tree with AtspiReader, and typed and
 * clicked with xdotool and real keys. The test functions run in declaration order and share one
 * state. The pasted French text, the chosen target, the copied Spanish reply and the words added
 * in the dictionary carry over from one function to the next, so reordering or skipping one
 * changes what later ones see. The fake service answers each chat request with the reply and
 * optional delay set for its target language. Arrival times and copy-button label changes are
 * stamped on one clock. The snapshot rows instead run the binary separately over a seeded home.
 */
#include "app/Application.h"
#include "dictation/Reader.h"
#include "engines/Net.h"
#include "fakes/FakeHttpService.h"
#include "model/AppSettings.h"
#include "model/Defaults.h"
#include "model/KeyStore.h"
#include "model/Store.h"
#include "pages/TranslatorModel.h"
#include "support/AtspiReader.h"
#include "support/Screenshots.h"
#include "support/TestEnv.h"
#include "tools/test_editor_client.h"

#include <QAccessible>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQmlProperty>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QScopeGuard>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

// AtspiReader looks the window up by this title, so window_ is given exactly this title.
const QString kTitle = u"Ombry Voice — traduction et dictionnaire"_s;
const QString kChat = u"/api/v1/chat/completions"_s;
const QString kFrench = u"Bonjour à tous, comment allez-vous aujourd'hui ?"_s;
const QString kEnglish = u"Hello everyone, how are you today?"_s;
const QString kSpanish = u"Hola a todos, ¿cómo estáis hoy?"_s;
const QString kBackToFrench = u"Salut tout le monde, comment ça va aujourd'hui ?"_s;

// Reads the content of message index of the request's JSON body; 0 holds the instruction and 1 the
// text to translate.
QString messageOf(const RecordedRequest &request, int index)
{
    return request.json().value(u"messages"_s).toArray().at(index)[u"content"_s].toString();
}

// "Traduis ce texte en anglais." for a translation request.
QString firstLine(const RecordedRequest &request)
{
    return messageOf(request, 0).section(u'\n', 0, 0);
}

QString targetOf(const RecordedRequest &request)
{
    // Strips the fixed prefix and the final period, so "Traduis ce texte en anglais." gives
    // "anglais", the key used in replies_ and delays_.
    return firstLine(request).mid(QString(u"Traduis ce texte en "_s).size()).chopped(1);
}

// Dates the record minutesAgo minutes before now. Odd minute counts get one application name and
// even ones the other.
CorrectionRecord record(const QString &action, const QString &original, const QString &result, int minutesAgo)
{
    CorrectionRecord r;
    r.date = QDateTime::currentDateTimeUtc().addSecs(-60 * minutesAgo);
    r.appName = minutesAgo % 2 ? u"Firefox"_s : u"Ombry Voice"_s;
    r.action = action;
    r.original = original;
    r.result = result;
    return r;
}

// Six translations and two other records, newest first: "traduction 1" is the newest.
QList<CorrectionRecord> seededFixes()
{
    // The correction is at 1 minute, translation i at 10 × i minutes (10 to 60), and the summary
    // at 90. Odd i are labelled "Traduire · anglais" and even i plain "Traduire".
    QList<CorrectionRecord> fixes;
    fixes << record(u"Corriger"_s, u"il a manger"_s, u"correction récente"_s, 1);
    for (int i = 1; i <= 6; ++i)
        fixes << record(i % 2 ? u"Traduire · anglais"_s : u"Traduire"_s, u"texte "_s + QString::number(i),
                        u"traduction "_s + QString::number(i), 10 * i);
    fixes << record(u"Résumer"_s, u"un long texte"_s, u"résumé ancien"_s, 90);
    return fixes;
}

// Every index divisible by 3 gives "Ombryphone" plus the index, and the others give "mot" plus the
// index: 0 gives Ombryphone0, 1 gives mot1, and so on up to 39.
QStringList fortyWords()
{
    QStringList words;
    for (int i = 0; i < 40; ++i)
        words << (i % 3 ? u"mot"_s : u"Ombryphone"_s) + QString::number(i);
    return words;
}

// What a user finds in a fresh data folder for the snapshots.
void seedFolder(const QString &folder)
{
    Store store(folder);
    // Three words plus the first 12 of fortyWords, 15 in all.
    store.setWords(QStringList{u"Ombry"_s, u"Zorglub"_s, u"Québec"_s} + fortyWords().mid(0, 12));
    Snippet address;
    address.trigger = u"mon adresse"_s;
    address.text = u"12 rue des Lilas\n75020 Paris"_s;
    Snippet signature;
    signature.trigger = u"ma signature"_s;
    signature.text = u"Bien à vous,\nCamille Martin"_s;
    store.setSnippets({address, signature});
    Correction quebec;
    quebec.heard = u"quèbec"_s;
    quebec.written = u"Québec"_s;
    Correction brand;
    brand.heard = u"ombri"_s;
    brand.written = u"Ombry"_s;
    store.setCorrections({quebec, brand});
    store.setFixes(seededFixes());
    // Written to disk so the separate snapshot process finds the files.
    store.flush();
}

// Flushes the shared store first, so the file reflects changes still held in memory. A missing
// file, or one that is not a JSON array, gives an empty array.
QJsonArray stored(const QString &file)
{
    TestEnv::store()->flush();
    return QJsonDocument::fromJson(TestEnv::readFile(QDir(Store::folder()).filePath(file))).array();
}

QJsonObject preferences()
{
    // The preferences as written to disk, so a key is present here only once the program has saved
    // it.
    return QJsonDocument::fromJson(TestEnv::readFile(Defaults::standard().filePath())).object();
}

bool xdotool(const QStringList &args)
{
    // Counts as success only on exit code 0.
    return DesktopTools::run(u"xdotool"_s, args).exitCode == 0;
}

} // namespace

// The text translator tab and the dictionary page on the private desktop, read and
// driven as a screen reader and a keyboard would, against a fake model service.
class TestTranslatorDictionary : public QObject
{
    Q_OBJECT

    std::unique_ptr<Application> root_;
    // The window every page is parented to; its title is kTitle.
    std::unique_ptr<QQuickWindow> window_;
    QQuickItem *page_ = nullptr;
    FakeHttpService cloud_;
    // Reply text per target language; a target with no entry is answered with "?".
    QHash<QString, QString> replies_; // by target
    // Delay per target before the fake service replies; targets not listed reply at once.
    QHash<QString, int> delays_;      // by target, milliseconds
    QElapsedTimer clock_;
    // Times on clock_ at which each chat request reached the fake service, in order.
    QList<qint64> arrivals_; // when each chat request came, on clock_
    // Counts every reply finished on the shared network session, including replies the tab then
    // drops.
    int finished_ = 0;       // network replies the program has received
    QStringList labels_;     // the copy button's labels as they changed
    QList<qint64> labelTimes_;

    // A new reader on each call, so every query sees the tree as it is now.
    AtspiReader reader() const { return AtspiReader(kTitle); }

    QStringList shown() const { return reader().texts(); }

    // Polls the tree until the text appears or the timeout passes.
    bool showsText(const QString &text, int timeoutMs = TestEnv::kStateBoundMs) const
    {
        return TestEnv::waitFor([&] { return shown().contains(text); }, timeoutMs);
    }

    // Deletes the previous page, creates the new one from the resource file, and lays it out with
    // a 28-pixel margin. Its height is at least the window's inner height, 980 − 56 = 924. More
    // than three texts in the tree is taken as the sign the page is exposed; on failure, the tree
    // and whether accessibility is active are printed.
    void open(const QString &file)
    {
        delete page_;
        page_ = nullptr;
        QQmlComponent component(root_->engine(), QUrl(u"qrc:/Ombry/"_s + file));
        QObject *created = component.create();
        QVERIFY2(created, qPrintable(component.errorString()));
        page_ = qobject_cast<QQuickItem *>(created);
        QVERIFY(page_);
        page_->setParentItem(window_->contentItem());
        page_->setPosition(QPointF(28, 28));
        page_->setWidth(window_->width() - 56);
        page_->setHeight(std::max(page_->implicitHeight(), window_->height() - 56.0));
        QVERIFY2(TestEnv::waitForState([&] { return shown().size() > 3; }),
                 qPrintable(reader().describe() + u"\naccessibility active here: "_s
                            + (QAccessible::isActive() ? u"yes"_s : u"no"_s)));
    }

    // Clicks the middle of what a screen reader finds, with the real pointer.
    void click(const QString &role, const QString &name)
    {
        // The node must have on-screen extents; the real pointer moves to their centre and presses
        // button 1.
        const std::optional<AtspiReader::Node> node = reader().find(role, name);
        QVERIFY2(node, qPrintable(role + u" "_s + name));
        QVERIFY(!node->extents.isEmpty());
        const QPoint centre = node->extents.center();
        QVERIFY(xdotool({u"mousemove"_s, QString::number(centre.x()), QString::number(centre.y()), u"click"_s, u"1"_s}));
    }

    // After the click, waits until the node reports the focused state, so typing goes to it.
    void focus(const QString &role, const QString &name)
    {
        click(role, name);
        QVERIFY(TestEnv::waitForState([&] {
            const auto node = reader().find(role, name, 0);
            return node && node->states.contains(u"focused"_s);
        }));
    }

    void typeText(const QString &text)
    {
        // Types with 15 ms between keys.
        QVERIFY(xdotool({u"type"_s, u"--delay"_s, u"15"_s, text}));
    }

    // Pastes `text` into the translator's editor from another client's clipboard.
    void pasteSource(const QString &text)
    {
        // ctrl+a first, so the paste replaces whatever the editor held; the text is offered from
        // another client's clipboard.
        focus(u"text"_s, u"Texte à traduire"_s);
        QVERIFY(DesktopTools::key(u"ctrl+a"_s));
        QVERIFY(DesktopTools::seedClipboard(text));
        QVERIFY(DesktopTools::key(u"ctrl+v"_s));
    }

    // The text of the first node of `role` named `name`.
    QString textOf(const QString &role, const QString &name) const
    {
        const auto node = reader().find(role, name, 0);
        // An absent node gives "<absent>", so a comparison with an empty string cannot pass by
        // accident.
        return node ? node->text : u"<absent>"_s;
    }

    QList<RecordedRequest> chats() const { return cloud_.requests(kChat); }

    TranslatorModel *translator() const { return page_->findChild<TranslatorModel *>(); }

    // Opens the picker with a click and moves to the entry with the keyboard, as a user does.
    void chooseTarget(const QString &name)
    {
        // The number of key presses is the distance between the shown name and the wanted one in
        // targetNames order; from Anglais to Espagnol it is that index difference, pressed as
        // Down. The list must be open before the keys go, and Return confirms.
        const QStringList names = TranslatorModel::targetNames();
        const qsizetype from = names.indexOf(pickerShows());
        const qsizetype to = names.indexOf(name);
        QVERIFY(from >= 0 && to >= 0);
        click(u"combo box"_s, u"Langue cible"_s);
        auto *picker = page_->findChild<QQuickItem *>(u"targetPicker"_s);
        QVERIFY(TestEnv::waitForState([&] { return picker->property("popup").value<QObject *>()->property("opened").toBool(); }));
        for (qsizetype i = from; i != to; i += (to > from ? 1 : -1))
            QVERIFY(DesktopTools::key(to > from ? u"Down"_s : u"Up"_s));
        QVERIFY(DesktopTools::key(u"Return"_s));
        QVERIFY(TestEnv::waitForState([&] { return pickerShows() == name; }));
    }

    QString pickerShows() const
    {
        auto *picker = page_->findChild<QQuickItem *>(u"targetPicker"_s);
        // "<absent>" when the page has no picker, so no real target name can match.
        return picker ? picker->property("displayText").toString() : u"<absent>"_s;
    }

    // The red line under the translation, when one is shown.
    bool showsError() const
    {
        auto *line = page_->findChild<QQuickItem *>(u"translatorError"_s);
        // A missing error line counts as shown, so a page without one makes the check fail.
        return !line || line->isVisible();
    }

    // Looked up by name with any role; found means a translation is under way.
    bool spinning() const { return reader().find(QString(), u"Traduction en cours"_s, 0).has_value(); }

public Q_SLOTS:
    // A slot so QQmlProperty's notify signal can be connected with SLOT(). Each call records the
    // copy button's new text and its time on clock_.
    void noteLabel()
    {
        labels_ << page_->findChild<QQuickItem *>(u"copyButton"_s)->property("text").toString();
        labelTimes_ << clock_.elapsed();
    }

private Q_SLOTS:
    // The fake service starts, and its URL goes into the environment, before the Application is
    // built.
    void initTestCase()
    {
        QVERIFY2(!qEnvironmentVariableIsEmpty("DISPLAY"), "run under scripts/session");
        QVERIFY(cloud_.start());
        qputenv("OMBRY_OPENROUTER_URL", cloud_.url().toUtf8());
        replies_ = {{u"anglais"_s, kEnglish}, {u"espagnol"_s, kSpanish}, {u"français"_s, kBackToFrench}};
        // The reply and the delay are both chosen by the request's target language; a target with
        // no delay entry gets 0.
        cloud_.setHandler([this](const RecordedRequest &request) {
            ScriptedReply reply = ScriptedReply::json(chatCompletion(replies_.value(targetOf(request), u"?"_s)));
            reply.delayMs = delays_.value(targetOf(request));
            return reply;
        });
        clock_.start();
        // Only chat requests are timed, so arrivals_.at(0) is the first translation request.
        connect(&cloud_, &FakeHttpService::requestReceived, this, [this](const RecordedRequest &request) {
            if (request.path == kChat)
                arrivals_ << clock_.elapsed();
        });
        root_ = std::make_unique<Application>();
        // Connected once on the shared session, so replies the tab ignores still count.
        connect(Net::session(), &QNetworkAccessManager::finished, this, [this] { ++finished_; });
        root_->keys()->setKeys({{APIService::OpenRouter, u"sk-test"_s}});
        AppSettings *settings = root_->settings();
        settings->setRewriteEngine(RewriteEngine::OpenRouter);
        settings->setTheme(Ombry::Theme::Light);
        // The six seeded translations fill the recent list that recentTranslations reads after the
        // copy.
        root_->store()->setFixes(seededFixes());

        window_ = std::make_unique<QQuickWindow>();
        window_->setTitle(kTitle);
        window_->resize(1180, 980);
        window_->setColor(QColor(0xF5, 0xF5, 0xF7));
        window_->show();
        QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
        // The page is loaded into an exposed, active window so its items have screen positions the
        // reader can report.
        window_->requestActivate();
        open(u"TextTranslatorTab.qml"_s);
    }

    // The page goes first, then the window it is parented to, then the Application that owns the
    // QML engine.
    void cleanupTestCase()
    {
        delete page_;
        window_.reset();
        root_.reset();
    }

    void freshTab_data()
    {
        QTest::addColumn<QString>("text");
        for (const char *text : {"Traduction", "Ctrl+C trois fois traduit partout", "Texte", "Appels en direct",
                                 "Détection automatique", "Écris ou colle ton texte, dans n'importe quelle langue",
                                 "0 caractère", "Inverser", "Copier", "Dernières traductions"})
            QTest::newRow(text) << QString::fromUtf8(text);
    }
    // The tree is read once, on the first row, and kept in a static list; each later row only
    // looks for its own label.
    void freshTab()
    {
        QFETCH(QString, text);
        static QStringList texts;
        if (texts.isEmpty())
            texts = shown();
        QVERIFY2(texts.contains(text), qPrintable(texts.join(u" | "_s)));
    }

    // Nothing goes before the pause is over, then exactly one request.
    void pastingWaitsForAPause()
    {
        // The first request of the run, so no chat has been recorded yet.
        QVERIFY(chats().isEmpty());
        // The default target, not stored before a translation succeeds.
        QCOMPARE(pickerShows(), u"Anglais"_s);
        QVERIFY(!preferences().contains(u"translateTarget"_s));
        auto *model = page_->findChild<TranslatorModel *>();
        QVERIFY(model);
        // The moment the pasted text reaches the tab.
        qint64 edited = -1;
        // Notes the first time the source equals the whole French text; later changes are ignored.
        const auto watch = connect(model, &TranslatorModel::sourceChanged, this, [&] {
            if (model->source() == kFrench && edited < 0)
                edited = clock_.elapsed();
        });
        pasteSource(kFrench);
        QVERIFY(TestEnv::waitForState([&] { return edited >= 0; }));
        // Disconnected because the lambda refers to a local that goes out of scope.
        disconnect(watch);
        // Nothing sent with the edit; the pause before the request is read from
        // its arrival below, not from a wait of our own.
        QCOMPARE(chats().size(), 0);
        QVERIFY(cloud_.waitForRequests(1, TestEnv::kStateBoundMs, kChat));
        // A timer never ends early: the request cannot come before the pause.
        const qint64 waited = arrivals_.at(0) - edited;
        // The request's arrival minus the edit time must be at least typingDelayMs.
        QVERIFY2(waited >= TranslatorModel::typingDelayMs, qPrintable(QString::number(waited)));
        QVERIFY(showsText(kEnglish));
        // Nothing else waits to go out.
        TestEnv::drainQueued();
        QVERIFY(!model->waitingForPause());
        QCOMPARE(chats().size(), 1);
        QCOMPARE(firstLine(chats().at(0)), u"Traduis ce texte en anglais."_s);
        QCOMPARE(messageOf(chats().at(0), 1), kFrench);
        // The detected source language is shown as a heading once the reply arrives.
        QVERIFY(reader().find(u"heading"_s, u"Détecté : Français"_s));
        QCOMPARE(pickerShows(), u"Anglais"_s);
        // The target is stored only after a successful translation, which is why it was absent
        // above.
        QCOMPARE(preferences().value(u"translateTarget"_s).toString(), u"anglais"_s);
        QVERIFY(!spinning());
    }

    // A new target needs no pause.
    void targetSendsAtOnce()
    {
        const qsizetype before = chats().size();
        auto *model = page_->findChild<TranslatorModel *>();
        // A typing pause longer than the test: a request that waited for it would never come.
        model->setTypingDelay(24 * 3600 * 1000);
        const auto restore = qScopeGuard([model] { model->setTypingDelay(TranslatorModel::typingDelayMs); });
        chooseTarget(u"Espagnol"_s);
        QVERIFY(cloud_.waitForRequests(int(before) + 1, TestEnv::kStateBoundMs, kChat));
        QCOMPARE(firstLine(chats().at(before)), u"Traduis ce texte en espagnol."_s);
        QCOMPARE(messageOf(chats().at(before), 1), kFrench);
        QVERIFY(showsText(kSpanish));
        QCOMPARE(preferences().value(u"translateTarget"_s).toString(), u"espagnol"_s);
    }

    // The English reply comes late, after the Spanish one: it changes nothing.
    void lateReplyIsDropped()
    {
        // English is held back 4000 ms, and the Spanish reply gets an emoji so it can be told
        // apart from the Spanish shown before.
        delays_[u"anglais"_s] = 4000;
        replies_[u"espagnol"_s] = kSpanish + u" 🙂"_s;
        const int received = finished_;
        const qsizetype before = chats().size();
        chooseTarget(u"Anglais"_s);
        QVERIFY(cloud_.waitForRequests(int(before) + 1, TestEnv::kStateBoundMs, kChat));
        // The English request is still pending, so the spinner is on when the target is switched
        // back.
        QVERIFY(TestEnv::waitForState([&] { return spinning(); }));
        chooseTarget(u"Espagnol"_s);
        QVERIFY(cloud_.waitForRequests(int(before) + 2, TestEnv::kStateBoundMs, kChat));
        QCOMPARE(targetOf(chats().at(before)), u"anglais"_s);
        QCOMPARE(targetOf(chats().at(before + 1)), u"espagnol"_s);
        QVERIFY(showsText(kSpanish + u" 🙂"_s));
        // The spinner stops with the Spanish reply, the English one still to come.
        QVERIFY(TestEnv::waitForState([&] { return !spinning(); }));
        // Exactly one reply, the Spanish one, has finished while the English one is still pending.
        QCOMPARE(finished_, received + 1);
        // Both replies in, the late one handled too.
        QVERIFY(TestEnv::waitForState([&] { return finished_ >= received + 2; }));
        TestEnv::drainQueued();
        const QStringList texts = shown();
        QVERIFY2(texts.contains(kSpanish + u" 🙂"_s), qPrintable(texts.join(u" | "_s)));
        QVERIFY(!texts.contains(kEnglish));
        QVERIFY(!spinning());
        QVERIFY(!showsError());
        QCOMPARE(preferences().value(u"translateTarget"_s).toString(), u"espagnol"_s);
        // Cleared so later requests are answered at once.
        delays_.clear();
    }

    void copying()
    {
        const QString spanish = kSpanish + u" 🙂"_s;
        // The label as the button shows it, change by change.
        auto *button = page_->findChild<QQuickItem *>(u"copyButton"_s);
        QVERIFY(button);
        labels_.clear();
        labelTimes_.clear();
        // Each change of the button's text calls noteLabel, which gives the sequence and timing of
        // the labels.
        const auto watch = QQmlProperty(button, u"text"_s).connectNotifySignal(this, SLOT(noteLabel()));
        QVERIFY(watch);
        QVERIFY(reader().act(u"push button"_s, u"Copier"_s));
        QVERIFY(TestEnv::waitForState([&] { return labels_.size() >= 2; }));
        // The label goes to "Copié" and back to "Copier", and must stay changed for at least 1400
        // ms.
        QCOMPARE(labels_, (QStringList{u"Copié"_s, u"Copier"_s}));
        qInfo("\"Copié\" shown for %lld ms", labelTimes_.at(1) - labelTimes_.at(0));
        QVERIFY(labelTimes_.at(1) - labelTimes_.at(0) >= 1400);
        QCOMPARE(QString::fromUtf8(DesktopTools::readClipboard().out), spanish);
        // The copy is recorded as the newest fix, with the French original and the Spanish result.
        const CorrectionRecord first = root_->store()->fixes().constFirst();
        QCOMPARE(first.action, u"Traduire · espagnol"_s);
        QCOMPARE(first.original, kFrench);
        QCOMPARE(first.result, spanish);
        QCOMPARE(first.appName, u"Ombry Voice"_s);
        const QJsonObject saved = stored(u"fixes.json"_s).at(0).toObject();
        QCOMPARE(saved.value(u"action"_s).toString(), u"Traduire · espagnol"_s);
        // A fresh record is saved with an empty fixes list.
        QVERIFY(saved.value(u"fixes"_s).toArray().isEmpty());
        QVERIFY(showsText(u"Copier"_s));
    }

    // The five newest translations, newest first, after the copy above.
    void recentTranslations_data()
    {
        // After the copy, the visible list holds the copy first, then the seeded translations 1 to
        // 4, newest first. Translation 5, the correction and the summary are not listed.
        QTest::addColumn<QString>("result");
        QTest::addColumn<int>("position"); // -1: not listed
        QTest::newRow("the copy") << QString(kSpanish + u" 🙂"_s) << 0;
        QTest::newRow("newest seeded") << u"traduction 1"_s << 1;
        QTest::newRow("plain action") << u"traduction 2"_s << 2;
        QTest::newRow("fourth") << u"traduction 4"_s << 4;
        QTest::newRow("sixth is out") << u"traduction 5"_s << -1;
        QTest::newRow("correction") << u"correction récente"_s << -1;
        QTest::newRow("summary") << u"résumé ancien"_s << -1;
    }
    void recentTranslations()
    {
        QFETCH(QString, result);
        QFETCH(int, position);
        QStringList rows;
        for (const AtspiReader::Node &node : reader().all(u"list item"_s))
            if (node.showing())
                rows << node.name;
        // Only list items the reader reports as showing are counted, and there must be exactly
        // five.
        QCOMPARE(rows.size(), 5);
        QVERIFY2(rows.indexOf(result) == position, qPrintable(rows.join(u" | "_s)));
    }

    void swapping()
    {
        const qsizetype before = chats().size();
        const QString spanish = kSpanish + u" 🙂"_s;
        // Inverting puts the Spanish result into the source and sets the target to français; one
        // request follows without a second one.
        QVERIFY(reader().act(u"push button"_s, u"Inverser"_s));
        QVERIFY(TestEnv::waitForState([&] { return textOf(u"text"_s, u"Texte à traduire"_s) == spanish; }));
        QVERIFY(cloud_.waitForRequests(int(before) + 1, TestEnv::kStateBoundMs, kChat));
        QVERIFY(showsText(kBackToFrench));
        // Nothing else waits to go out.
        TestEnv::drainQueued();
        QVERIFY(!translator()->waitingForPause());
        QCOMPARE(chats().size(), before + 1);
        QCOMPARE(firstLine(chats().at(before)), u"Traduis ce texte en français."_s);
        QCOMPARE(messageOf(chats().at(before), 1), spanish);
        QCOMPARE(preferences().value(u"translateTarget"_s).toString(), u"français"_s);
        QCOMPARE(pickerShows(), u"Français"_s);
    }

    void screenshots()
    {
        // The lambda is given to inBothThemes with each theme set. It sets the matching window
        // colour, waits 150 ms through a condition that never turns true, and captures the scene.
        const QStringList saved = Screenshots::inBothThemes(u"translator-tab"_s, [this] {
            const bool dark = root_->settings()->theme() == Ombry::Theme::Dark;
            window_->setColor(dark ? QColor(0x1C, 0x1C, 0x1E) : QColor(0xF5, 0xF5, 0xF7));
            TestEnv::waitFor([] { return false; }, 150);
            return Screenshots::scene(window_.get());
        });
        QCOMPARE(saved.size(), 2);
        // Both themes produced a file path, and neither is empty.
        QVERIFY(!saved.contains(QString()));
    }

    // Both panes read through one voice: either button stops what the other started.
    void readingAloud()
    {
        Reader *voice = TestEnv::own<Reader>();
        QVERIFY(voice);
        // Long enough to be still under way at the second press.
        pasteSource(QStringList(8, kFrench).join(u' '));
        // Waits until the field holds more than eight times the single text, which only the joined
        // text does.
        QVERIFY(TestEnv::waitForState([&] { return textOf(u"text"_s, u"Texte à traduire"_s).size() > kFrench.size() * 8; }));
        QList<AtspiReader::Node> buttons;
        for (const AtspiReader::Node &node : reader().all(u"push button"_s))
            if (node.name == u"Lire à voix haute"_s && node.showing())
                buttons << node;
        // Exactly two visible "Lire à voix haute" buttons, one per pane.
        QCOMPARE(buttons.size(), 2);
        // The first action name of the first button is used to press both.
        const QString press = buttons.at(0).actions.value(0);
        QVERIFY(reader().act(buttons.at(0), press));
        QVERIFY(TestEnv::waitForState([&] { return voice->isSpeaking(); }));
        QVERIFY(reader().act(buttons.at(1), press));
        // The second button only stops the reading started from the first.
        QVERIFY(TestEnv::waitForState([&] { return !voice->isSpeaking(); }));
        // That press only stopped: nothing starts again.
        TestEnv::drainQueued();
        QVERIFY(!voice->isSpeaking());
    }

    void counting_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("count");
        // É, t, é, the space and 🎉 make 5, though 🎉 takes two UTF-16 units and the QString's size
        // is 6.
        QTest::newRow("accent and emoji") << u"Été 🎉"_s << u"5 caractères"_s;
        QTest::newRow("one letter") << u"a"_s << u"1 caractère"_s;
    }
    void counting()
    {
        QFETCH(QString, text);
        QFETCH(QString, count);
        pasteSource(text);
        QVERIFY(showsText(count));
    }

    // The clear button empties both panes; nothing more is sent.
    void clearing()
    {
        // The last pasted text has gone out and its answer is in.
        QVERIFY(TestEnv::waitForState([&] { return !translator()->waitingForPause() && !translator()->working(); }));
        // Taken once the last pasted text has been answered, so clearing must add no request.
        const qsizetype before = chats().size();
        QVERIFY(reader().act(u"push button"_s, u"Effacer"_s));
        QVERIFY(showsText(u"0 caractère"_s));
        QVERIFY(showsText(u"Détection automatique"_s));
        TestEnv::drainQueued();
        QVERIFY(!translator()->waitingForPause());
        QCOMPARE(chats().size(), before);
        // Once the panes are empty, the clear button is no longer found.
        QVERIFY(!reader().find(u"push button"_s, u"Effacer"_s, 0));
    }

    void dictionaryPage()
    {
        // Replaces the translator tab; the remaining functions all work on this page.
        open(u"DictionaryPage.qml"_s);
        QVERIFY(reader().find(u"heading"_s, u"Dictionnaire"_s));
        for (const QString &text : {u"Mes mots"_s, u"Raccourcis vocaux"_s, u"Corrections automatiques"_s, u"Quand je dis"_s,
                                    u"Ombry Voice écrit"_s, u"Ce qui est entendu"_s, u"Ce qui doit s'écrire"_s})
            QVERIFY2(shown().contains(text), qPrintable(text));
    }

    // Return in the field adds the word trimmed, once; a refused word stays in the field.
    void addingWords_data()
    {
        // The rows build on one another: "Zorglub" is added trimmed, then refused as a duplicate,
        // "zorglub" is accepted since the case differs, and blanks leave everything as it was.
        // fieldAfter is what the field holds once Return has been pressed.
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QStringList>("words");
        QTest::addColumn<QString>("fieldAfter");
        QTest::newRow("trimmed") << u"  Zorglub  "_s << QStringList{u"Zorglub"_s} << QString();
        QTest::newRow("duplicate") << u"Zorglub"_s << QStringList{u"Zorglub"_s} << u"Zorglub"_s;
        QTest::newRow("other case") << u"zorglub"_s << QStringList{u"Zorglub"_s, u"zorglub"_s} << QString();
        QTest::newRow("only spaces") << u"   "_s << QStringList{u"Zorglub"_s, u"zorglub"_s} << u"   "_s;
    }
    void addingWords()
    {
        QFETCH(QString, typed);
        QFETCH(QStringList, words);
        QFETCH(QString, fieldAfter);
        // Select all and BackSpace empty the field before each row's text is typed.
        focus(u"text"_s, u"Nouveau mot"_s);
        QVERIFY(DesktopTools::key(u"ctrl+a"_s));
        QVERIFY(DesktopTools::key(u"BackSpace"_s));
        typeText(typed);
        QVERIFY(TestEnv::waitForState([&] { return textOf(u"text"_s, u"Nouveau mot"_s) == typed; }));
        // Only blanks disable the button; a listed word is refused when added.
        QCOMPARE(page_->findChild<QQuickItem *>(u"addWord"_s)->isEnabled(), !typed.trimmed().isEmpty());
        QVERIFY(DesktopTools::key(u"Return"_s));
        QVERIFY(TestEnv::waitForState([&] { return textOf(u"text"_s, u"Nouveau mot"_s) == fieldAfter; }));
        // A fixed 200 ms pause, so any late change to the word list is in before the checks.
        TestEnv::waitFor([] { return false; }, 200);
        QCOMPARE(root_->store()->words(), words);
        QStringList chips;
        for (const AtspiReader::Node &node : reader().all(u"list item"_s))
            chips << node.name;
        // Every list item counts, shown or not, and must equal the stored words in order.
        QCOMPARE(chips, words);
        QStringList saved;
        for (const QJsonValue &v : stored(u"words.json"_s))
            saved << v.toString();
        QCOMPARE(saved, words);
    }

    void removingAWord()
    {
        // The remove button's name carries the word, so this removes "zorglub" and leaves
        // "Zorglub".
        QVERIFY(reader().act(u"push button"_s, u"Retirer zorglub"_s));
        QVERIFY(TestEnv::waitForState([&] { return root_->store()->words() == QStringList{u"Zorglub"_s}; }));
        QVERIFY(!reader().find(u"list item"_s, u"zorglub"_s, 0));
    }

    // Two new rows, two ids; typing a trigger in one go keeps the field and stores it.
    void snippets()
    {
        // Two presses make two rows, each with its own id.
        QVERIFY(reader().act(u"push button"_s, u"Ajouter un raccourci"_s));
        QVERIFY(reader().act(u"push button"_s, u"Ajouter un raccourci"_s));
        QVERIFY(TestEnv::waitForState([&] { return root_->store()->snippets().size() == 2; }));
        const QJsonArray saved = stored(u"snippets.json"_s);
        QCOMPARE(saved.size(), 2);
        // The ids are saved as uppercase hex in 8-4-4-4-12 groups.
        const QRegularExpression upper(u"^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$"_s);
        const QString first = saved.at(0)[u"id"_s].toString();
        const QString second = saved.at(1)[u"id"_s].toString();
        QVERIFY2(upper.match(first).hasMatch(), qPrintable(first));
        QVERIFY2(upper.match(second).hasMatch(), qPrintable(second));
        QVERIFY(first != second);

        int writes = 0;
        // Counts writes of snippets.json while the trigger is typed.
        const auto counting = connect(root_->store(), &Store::fileWritten, this, [&](const QString &file) {
            writes += file == u"snippets.json"_s;
        });
        focus(u"text"_s, u"Quand je dis"_s);
        // "mon adresse" is 11 characters, hence the 11 keystrokes the count is compared with.
        typeText(u"mon adresse"_s);
        QVERIFY(TestEnv::waitForState([&] { return root_->store()->snippets().at(0).trigger == u"mon adresse"_s; }));
        // The field kept the focus and the whole text.
        const auto field = reader().find(u"text"_s, u"Quand je dis"_s, 0);
        QVERIFY(field);
        QCOMPARE(field->text, u"mon adresse"_s);
        QVERIFY(field->states.contains(u"focused"_s));
        QVERIFY(TestEnv::waitForState([&] { return stored(u"snippets.json"_s).at(0)[u"trigger"_s].toString() == u"mon adresse"_s; }));
        disconnect(counting);
        qInfo("snippets.json written %d times for 11 keystrokes", writes);
        // At least one write, and fewer writes than keystrokes.
        QVERIFY2(writes >= 1 && writes < 11, qPrintable(QString::number(writes)));
        QCOMPARE(root_->store()->snippets().at(1).trigger, QString());

        // The text beside it, on several lines.
        focus(u"text"_s, u"Ombry Voice écrit"_s);
        typeText(u"12 rue des Lilas"_s);
        // Return inserts a line break in this field, giving "12 rue des Lilas\nParis".
        QVERIFY(DesktopTools::key(u"Return"_s));
        typeText(u"Paris"_s);
        QVERIFY(TestEnv::waitForState([&] { return root_->store()->snippets().at(0).text == u"12 rue des Lilas\nParis"_s; }));
        QCOMPARE(root_->store()->snippets().at(0).trigger, u"mon adresse"_s);

        // The first row goes; the second stays.
        const QUuid kept = root_->store()->snippets().at(1).id;
        // The first delete button found belongs to the first row.
        QVERIFY(reader().act(u"push button"_s, u"Supprimer le raccourci"_s));
        QVERIFY(TestEnv::waitForState([&] { return root_->store()->snippets().size() == 1; }));
        QCOMPARE(root_->store()->snippets().at(0).id, kept);
        QCOMPARE(stored(u"snippets.json"_s).size(), 1);
        QVERIFY(!shown().contains(u"mon adresse"_s));
    }

    void corrections()
    {
        QVERIFY(reader().act(u"push button"_s, u"Ajouter une correction"_s));
        // The correction list must hold exactly one row after the add.
        QVERIFY(TestEnv::waitForState([&] { return root_->store()->corrections().size() == 1; }));
        // Accented letters come from the clipboard: the test keyboard has none.
        focus(u"text"_s, u"Ce qui est entendu"_s);
        QVERIFY(DesktopTools::seedClipboard(u"quèbec"_s));
        QVERIFY(DesktopTools::key(u"ctrl+v"_s));
        focus(u"text"_s, u"Ce qui doit s'écrire"_s);
        QVERIFY(DesktopTools::seedClipboard(u"Québec"_s));
        QVERIFY(DesktopTools::key(u"ctrl+v"_s));
        QJsonArray saved;
        QVERIFY2(TestEnv::waitForState([&] {
            saved = stored(u"corrections.json"_s);
            return saved.size() == 1 && saved.at(0)[u"heard"_s].toString() == u"quèbec"_s
                && saved.at(0)[u"written"_s].toString() == u"Québec"_s;
        }), QJsonDocument(saved).toJson().constData());
        // The saved pair is applied at once: "quèbec" in a sentence becomes "Québec".
        QCOMPARE(root_->store()->applyCorrections(u"Je pars à quèbec demain"_s), u"Je pars à Québec demain"_s);
    }

    // Forty words make several rows of chips, none past the right edge, none overlapping.
    void wordsWrap()
    {
        // Replaces the list with the forty words.
        root_->store()->setWords(fortyWords());
        // One reading of the whole page, given time: forty chips make a long tree.
        QList<QRect> chips;
        std::optional<AtspiReader::Node> list;
        QVERIFY(TestEnv::waitForState([&] {
            chips.clear();
            for (const AtspiReader::Node &node : reader().nodes(30000)) {
                if (node.role == u"list item"_s)
                    chips << node.extents;
                else if (node.role == u"list"_s && node.name == u"Mes mots"_s)
                    list = node;
            }
            // Reads until all forty chips and the "Mes mots" list are found in one pass.
            return chips.size() == 40 && list;
        }));
        QSet<int> rows;
        for (qsizetype i = 0; i < chips.size(); ++i) {
            const QRect &chip = chips.at(i);
            rows.insert(chip.y());
            // Every chip's left and right edges lie within the list's extents.
            QVERIFY2(chip.left() >= list->extents.left() && chip.right() <= list->extents.right(),
                     qPrintable(QString::number(i)));
            // Each chip is checked against every earlier one, 780 pairs for forty chips.
            for (qsizetype j = 0; j < i; ++j)
                QVERIFY(!chip.intersects(chips.at(j)));
            // In reading order: the next chip is to the right on the same row, or below.
            if (i > 0)
                QVERIFY(chip.y() > chips.at(i - 1).y() || (chip.y() == chips.at(i - 1).y() && chip.x() > chips.at(i - 1).x()));
        }
        // At least three distinct chip tops, meaning at least three rows.
        QVERIFY2(rows.size() >= 3, qPrintable(QString::number(rows.size())));
        // The list is tall enough to hold the last chip's bottom edge.
        QVERIFY(list->extents.height() >= chips.last().bottom() - list->extents.top());

        const QStringList saved = Screenshots::inBothThemes(u"dictionary-page"_s, [this] {
            const bool dark = root_->settings()->theme() == Ombry::Theme::Dark;
            window_->setColor(dark ? QColor(0x1C, 0x1C, 0x1E) : QColor(0xF5, 0xF5, 0xF7));
            TestEnv::waitFor([] { return false; }, 150);
            return Screenshots::scene(window_.get());
        });
        QVERIFY(!saved.contains(QString()));
    }

    // "--snapshot" over a seeded data folder, in both appearances.
    void snapshots_data()
    {
        QTest::addColumn<QString>("theme");
        QTest::newRow("light") << u"light"_s;
        QTest::newRow("dark") << u"dark"_s;
    }
    void snapshots()
    {
        QFETCH(QString, theme);
        // A fresh home per theme, seeded as a new user's data folder.
        ScopedHome home;
        seedFolder(home.path() + u"/.local/share/Ombry Voice"_s);
        // The binary writes the translator and dictionary images into shots and must exit with
        // code 0.
        QCOMPARE(TestEnv::snapshot(home.path() + u"/shots"_s, theme, home.path()).exitCode, 0);
        for (const QString &page : {u"translator"_s, u"dictionary"_s}) {
            const QImage image(home.path() + u"/shots/"_s + page + u".png"_s);
            // Each image must be 1200 × 900 before it is saved under the theme's name.
            QCOMPARE(image.size(), QSize(1200, 900));
            QVERIFY(Screenshots::save(image, u"snapshot-seeded-"_s + page, theme == u"dark"_s).size() > 0);
        }
    }
};

OMBRY_TEST_APP_MAIN(TestTranslatorDictionary)
#include "tst_translator_dictionary.moc"
