/*
 * Translates the text typed in the source field into a chosen target language and offers copying,
 * swapping and reading aloud. Each change of source or target goes through schedule(), which bumps
 * a generation counter, refreshes the detected language and starts a single-shot timer; when it
 * fires, send() starts the run() coroutine, which applies its outcome only while its generation is
 * still the last one sent. The settings, store, keys and reader are handed over through setOnce
 * together with the started_ flag. Copying a result also adds a correction record to the store.
 */
#include "pages/TranslatorModel.h"

#include "core/SetOnce.h"
#include "dictation/ProcessingRoad.h"
#include "engines/EngineError.h"
#include "dictation/Reader.h"
#include "model/AppSettings.h"
#include "model/KeyStore.h"
#include "model/Store.h"
#include "model/TextUtil.h"
#include "platform/Clipboard.h"
#include "platform/FrontmostApp.h"
#include "text/Translator.h"

#include <QTextBoundaryFinder>

using namespace Qt::StringLiterals;

TranslatorModel::TranslatorModel(QObject *parent) : QObject(parent)
{
    wait_.setSingleShot(true);
    // A coarse timer may fire up to 5 % early: the pause is 0.7 s, never less.
    wait_.setTimerType(Qt::PreciseTimer);
    connect(&wait_, &QTimer::timeout, this, &TranslatorModel::send);
}

// Sets every dependency first and only then marks started_, which each setter passes to setOnce.
TranslatorModel::TranslatorModel(AppSettings *settings, Store *store, KeyStore *keys, Reader *reader,
                                 QObject *parent)
    : TranslatorModel(parent)
{
    setSettings(settings);
    setStore(store);
    setKeys(keys);
    setReader(reader);
    started_ = true;
}

TranslatorModel::~TranslatorModel() = default;

AppSettings *TranslatorModel::settings() const
{
    return settings_;
}

Store *TranslatorModel::store() const
{
    return store_;
}

KeyStore *TranslatorModel::keys() const
{
    return keys_;
}

Reader *TranslatorModel::reader() const
{
    return reader_;
}

void TranslatorModel::setSettings(AppSettings *settings)
{
    if (!setOnce(settings_, settings, started_))
        return;
    // The target starts as the one saved in the settings; run() saves each target that produced a
    // shown result.
    target_ = settings_->translateTarget();
    Q_EMIT targetChanged();
}

void TranslatorModel::setStore(Store *store)
{
    setOnce(store_, store, started_);
}

void TranslatorModel::setKeys(KeyStore *keys)
{
    setOnce(keys_, keys, started_);
}

void TranslatorModel::setReader(Reader *reader)
{
    setOnce(reader_, reader, started_);
}

// chooseTarget() takes an index into this list, and targetNames() keeps the same order.
const QStringList &TranslatorModel::targets()
{
    static const QStringList names{u"anglais"_s,  u"français"_s,    u"espagnol"_s, u"allemand"_s, u"italien"_s,
                                   u"portugais"_s, u"néerlandais"_s, u"japonais"_s, u"chinois"_s};
    return names;
}

QString TranslatorModel::capitalized(const QString &name)
{
    if (name.isEmpty())
        return name;
    // Only the first QChar is uppercased: "néerlandais" gives "Néerlandais".
    return name.left(1).toUpper() + name.mid(1);
}

QStringList TranslatorModel::targetNames()
{
    QStringList names;
    for (const QString &name : targets())
        names << capitalized(name);
    return names;
}

void TranslatorModel::chooseTarget(int index)
{
    if (index >= 0 && index < targets().size())
        setTarget(targets().at(index));
}

QString TranslatorModel::sourceTitle(const std::optional<QString> &detected)
{
    if (!detected)
        return u"Détection automatique"_s;
    return u"Détecté : "_s + capitalized(*detected);
}

QString TranslatorModel::countText(const QString &text)
{
    qsizetype count = 0;
    // Counts grapheme clusters, not QChars, so an "e" followed by a combining accent counts as one
    // character; an empty text gives 0, since the first call returns -1.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    while (finder.toNextBoundary() > 0)
        ++count;
    return TextUtil::shownCount(count, u"caractère"_s, u"caractères"_s);
}

void TranslatorModel::setSource(const QString &source)
{
    if (source == source_)
        return;
    source_ = source;
    Q_EMIT sourceChanged();
    // Typing waits typingDelay_ milliseconds, while a change of target sends at once.
    schedule(typingDelay_);
}

void TranslatorModel::setTarget(const QString &target)
{
    if (target == target_)
        return;
    target_ = target;
    Q_EMIT targetChanged();
    schedule(0);
}

void TranslatorModel::setTypingDelay(int ms)
{
    typingDelay_ = ms;
    // Only a wait already under way is shortened: with 500 ms left and a new delay of 200, it
    // restarts at 200; a longer delay applies from the next scheduling.
    if (wait_.isActive() && wait_.remainingTime() > ms)
        wait_.start(ms);
}

void TranslatorModel::schedule(int delayMs)
{
    // A newer scheduling supersedes the waiting one and any request under way.
    wait_.stop();
    ++generation_;
    // Detection runs even on blank text, so the source title follows every edit.
    const std::optional<QString> detected = Translator::detect(source_);
    if (detected != detected_) {
        detected_ = detected;
        Q_EMIT detectedChanged();
    }
    if (source_.trimmed().isEmpty()) {
        setResult({});
        // The superseded request no longer runs for anything shown.
        setWorking(false);
        return;
    }
    // The text is frozen here; send() reads pending_, not source_, which may change meanwhile.
    pending_ = source_;
    wait_.start(delayMs);
}

void TranslatorModel::send()
{
    // Without these objects the timer's firing does nothing and the spinner stays off.
    if (!settings_ || !store_ || !keys_)
        return;
    setWorking(true);
    setError({});
    // sent_ marks the request that owns the spinner and the outcome.
    sent_ = generation_;
    const OmbryAI::Access access{settings_, keys_, store_};
    // The task is left to run on its own; the empty handlers keep any exception from escaping,
    // while run() catches translation failures itself.
    run(this, generation_, pending_, target_, TextSettings::of(*settings_), access)
        .then([] {}, [](const std::exception &) {});
}

QCoro::Task<> TranslatorModel::run(QPointer<TranslatorModel> self, quint64 generation, QString text, QString target,
                                   TextSettings settings, OmbryAI::Access access)
{
    QString translation;
    QString failure;
    bool failed = false;
    try {
        auto translate = Translator::translate(access, text, target, false, settings);
        translation = co_await std::move(translate);
    } catch (const std::exception &error) {
        failed = true;
        failure = describe(error);
    }
    // A request sent after this one owns the spinner and the outcome. Without one,
    // this request's end is what the user waits for, even when the text has changed
    // since: the spinner stops and a failure is shown.
    if (!self || generation != self->sent_)
        co_return;
    if (failed) {
        self->setError(failure);
    } else if (generation == self->generation_ && self->source_ == text) {
        self->resultSource_ = text;
        self->resultTarget_ = target;
        self->setResult(translation);
        if (self->settings_)
            self->settings_->setTranslateTarget(target);
    }
    self->setWorking(false);
}

void TranslatorModel::swap()
{
    if (result_.isEmpty())
        return;
    // The language is read before the texts trade places: "hello" translated to "bonjour" becomes
    // the source "bonjour" and the target "anglais".
    const std::optional<QString> language = Translator::detect(source_);
    const QString oldSource = source_;
    const QString oldResult = result_;
    // The text goes in first so that the target's change sends the new text at once.
    source_ = oldResult;
    setResult(oldSource);
    resultSource_ = oldResult;
    // When detection fails this stays empty, and copy() falls back to the current target.
    resultTarget_ = language.value_or(QString());
    Q_EMIT sourceChanged();
    schedule(typingDelay_);
    // The target changes only for a detected language in the list; otherwise the typing delay
    // scheduled above stays.
    if (language && targets().contains(*language))
        setTarget(*language);
}

void TranslatorModel::clear()
{
    // Clearing the source already empties the result through schedule(); the next line also covers
    // a source that was already empty.
    setSource({});
    setResult({});
}

void TranslatorModel::copy()
{
    if (result_.isEmpty() || !store_)
        return;
    Clipboard::setText(result_);
    CorrectionRecord record;
    record.date = QDateTime::currentDateTimeUtc();
    record.appName = FrontmostApp::ownName();
    record.bundleID = FrontmostApp::ownBundleId();
    // The pair the shown translation was made from, not what the fields hold meanwhile.
    record.action = u"Traduire · "_s + (resultTarget_.isEmpty() ? target_ : resultTarget_);
    record.original = resultSource_.isEmpty() ? source_ : resultSource_;
    record.result = result_;
    store_->addFix(record);
    copied_ = true;
    Q_EMIT copiedChanged();
    // The copied flag drops back after copiedMs milliseconds.
    QTimer::singleShot(copiedMs, this, [this] {
        copied_ = false;
        Q_EMIT copiedChanged();
    });
}

void TranslatorModel::speak(const QString &text)
{
    if (!reader_)
        return;
    // A call while speaking only stops the reading; the new text is not spoken.
    if (reader_->isSpeaking()) {
        reader_->stop();
        return;
    }
    reader_->speak(text);
}

void TranslatorModel::setResult(const QString &result)
{
    if (result == result_)
        return;
    result_ = result;
    Q_EMIT resultChanged();
}

void TranslatorModel::setWorking(bool on)
{
    if (on == working_)
        return;
    working_ = on;
    Q_EMIT workingChanged();
}

void TranslatorModel::setError(const QString &error)
{
    if (error == error_)
        return;
    error_ = error;
    Q_EMIT errorChanged();
}
