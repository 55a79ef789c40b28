/*
 * Drives the corrector page. The editor text feeds a debounced LanguageTool fault count, and run()
 * starts an analysis or a rewrite as a coroutine that posts its result back only while the page
 * exists and the run is the latest. Each run bumps generation_, and every write from a coroutine
 * checks it through current(), so an older run's late answer is dropped. Results go through
 * showAnalysis() or showRewrite(), which keep one kind at a time. rerender() rebuilds the
 * highlighted final text from the analysis minus the fixes the user ignored.
 */
#include "pages/CorrectorModel.h"

#include "core/SetOnce.h"
#include "dictation/ProcessingRoad.h"
#include "engines/EngineError.h"
#include "model/AppSettings.h"
#include "model/KeyStore.h"
#include "core/Log.h"
#include "model/Store.h"
#include "model/TextUtil.h"
#include "platform/Clipboard.h"
#include "platform/FrontmostApp.h"
#include "text/Analyzer.h"
#include "text/LanguageTool.h"

#include <QVariantMap>

#include <iterator>

namespace {

struct ActionLook
{
    TextAction action;
    const char16_t *label;
    const char *icon;
};

// look() indexes this table by the action's numeric value, so entry i must describe the action
// whose value is i.
const ActionLook kActions[] = {
    {TextAction::Correct, u"Corriger", "checkmark.seal"},   {TextAction::Formal, u"Plus formel", "briefcase"},
    {TextAction::Friendly, u"Plus amical", "face.smiling"}, {TextAction::Concise, u"Plus court", "scissors"},
    {TextAction::Clearer, u"Plus clair", "lightbulb"},      {TextAction::Email, u"Email pro", "envelope"},
    {TextAction::Summary, u"Résumer", "text.alignleft"},    {TextAction::Translate, u"Traduire", "globe"},
};

const ActionLook &look(TextAction action)
{
    return kActions[int(action)];
}

struct ModeLook
{
    const char16_t *label;
    const char *icon;
};

// In the order of Mode.
const ModeLook kModes[] = {
    {u"Corriger", "checkmark.seal"}, {u"Reformuler", "wand.and.stars"}, {u"Résumer", "text.alignleft"}};

// None for a value QML made up.
const ModeLook *modeLook(CorrectorModel::Mode mode)
{
    // A mode QML passes as an out-of-range integer, such as 3, gets null, and label() and icon()
    // then return empty strings.
    const auto index = std::size_t(mode);
    return index < std::size(kModes) ? &kModes[index] : nullptr;
}

// The record every successful run leaves in the corrector history.
CorrectionRecord record(const QString &action, const QString &original, const QString &result, const QList<Fix> &fixes)
{
    CorrectionRecord r;
    r.date = QDateTime::currentDateTimeUtc();
    r.appName = FrontmostApp::ownName();
    r.bundleID = FrontmostApp::ownBundleId();
    r.action = action;
    r.original = original;
    r.result = result;
    r.fixes = fixes;
    return r;
}

} // namespace

CorrectorModel::CorrectorModel(QObject *parent)
    : QObject(parent), fixes_(new FixListModel(this)), mistakes_(new FrequentMistakesModel(nullptr, this))
{
    // The single-shot timer is the debounce. scheduleLiveCheck() restarts it on each edit, so
    // sendLiveCheck() fires only after liveDelayMs of quiet.
    liveTimer_.setSingleShot(true);
    liveTimer_.setInterval(liveDelayMs);
    connect(&liveTimer_, &QTimer::timeout, this, &CorrectorModel::sendLiveCheck);
    // Ignoring or restoring a fix changes the rendered text, so it rerenders.
    connect(fixes_, &FixListModel::ignoredChanged, this, &CorrectorModel::rerender);
    // The score depends on both the fix count and the current word count, so a new result and an
    // edited text both notify it.
    connect(this, &CorrectorModel::resultChanged, this, &CorrectorModel::scoreChanged);
    connect(this, &CorrectorModel::textChanged, this, &CorrectorModel::scoreChanged);
}

CorrectorModel::CorrectorModel(AppSettings *settings, Store *store, KeyStore *keys, QObject *parent)
    : CorrectorModel(parent)
{
    // Set directly rather than through setSettings(); start() then makes the punctuation
    // connection.
    settings_ = settings;
    setStore(store);
    keys_ = keys;
    // Built from C++ there is no componentComplete(), so it starts here.
    start();
}

CorrectorModel::~CorrectorModel() = default;

AppSettings *CorrectorModel::settings() const
{
    return settings_;
}

Store *CorrectorModel::store() const
{
    return store_;
}

KeyStore *CorrectorModel::keys() const
{
    return keys_;
}

void CorrectorModel::setSettings(AppSettings *settings)
{
    if (setOnce(settings_, settings, started_))
        Q_EMIT punctuationHintChanged();
}

void CorrectorModel::setStore(Store *store)
{
    // The frequent-mistakes list follows the store only when setOnce accepts the new value.
    if (setOnce(store_, store, started_))
        mistakes_->setStore(store_);
}

void CorrectorModel::setKeys(KeyStore *keys)
{
    setOnce(keys_, keys, started_);
}

void CorrectorModel::componentComplete()
{
    start();
}

void CorrectorModel::start()
{
    // start() may be reached from both the C++ constructor and componentComplete(); the flag makes
    // the second call do nothing.
    if (started_)
        return;
    started_ = true;
    if (settings_)
        connect(settings_, &AppSettings::punctuationChanged, this, &CorrectorModel::punctuationHintChanged);
}

QString CorrectorModel::label(Mode mode)
{
    const ModeLook *found = modeLook(mode);
    return found ? QString::fromUtf16(found->label) : QString();
}

QString CorrectorModel::icon(Mode mode)
{
    const ModeLook *found = modeLook(mode);
    return found ? QString::fromLatin1(found->icon) : QString();
}

QString CorrectorModel::label(TextAction action)
{
    return QString::fromUtf16(look(action).label);
}

QString CorrectorModel::icon(TextAction action)
{
    return QString::fromLatin1(look(action).icon);
}

const QList<TextAction> &CorrectorModel::toneActions()
{
    // Also the whitelist setTone() checks: Correct, Summary and Translate are not tones.
    static const QList<TextAction> list = {TextAction::Formal, TextAction::Friendly, TextAction::Concise,
                                           TextAction::Clearer, TextAction::Email};
    return list;
}

void CorrectorModel::setText(const QString &text)
{
    // An unchanged text returns early, so the live check is not restarted.
    if (text == text_)
        return;
    text_ = text;
    Q_EMIT textChanged();
    Q_EMIT canRunChanged();
    scheduleLiveCheck();
}

void CorrectorModel::setMode(Mode mode)
{
    if (mode == mode_)
        return;
    mode_ = mode;
    Q_EMIT modeChanged();
    Q_EMIT rewriteTitleChanged();
    // A result from the former mode no longer matches it, so it is cleared.
    reset();
}

void CorrectorModel::setTone(const QString &raw)
{
    const std::optional<TextAction> action = textActionFromRawValue(raw);
    // Unknown raw values, actions outside the tone list and the current tone are all ignored, with
    // no signal.
    if (!action || !toneActions().contains(*action) || *action == tone_)
        return;
    tone_ = *action;
    Q_EMIT toneChanged();
    Q_EMIT rewriteTitleChanged();
}

QVariantList CorrectorModel::modes() const
{
    QVariantList out;
    for (const Mode mode : {Mode::Correct, Mode::Rephrase, Mode::Summary})
        out.append(QVariantMap{{QStringLiteral("mode"), QVariant::fromValue(mode)},
                               {QStringLiteral("label"), label(mode)},
                               {QStringLiteral("icon"), icon(mode)}});
    return out;
}

QVariantList CorrectorModel::tones() const
{
    QVariantList out;
    for (const TextAction action : toneActions())
        out.append(QVariantMap{{QStringLiteral("id"), rawValue(action)},
                               {QStringLiteral("label"), label(action)},
                               {QStringLiteral("icon"), icon(action)}});
    return out;
}

QString CorrectorModel::punctuationHint() const
{
    if (!settings_)
        return {};
    // level stays empty for a punctuation value the switch does not list.
    QString level;
    switch (settings_->punctuation()) {
    case PunctuationLevel::Light:
        level = QStringLiteral("légère");
        break;
    case PunctuationLevel::Normal:
        level = QStringLiteral("normale");
        break;
    case PunctuationLevel::Full:
        level = QStringLiteral("complète");
        break;
    }
    return QStringLiteral("Ponctuation ") + level + QStringLiteral(" · à changer dans Réglages");
}

QString CorrectorModel::wordCountText() const
{
    return CorrectorText::wordCountText(TextUtil::wordCount(text_));
}

bool CorrectorModel::canRun() const
{
    // Blank text such as "  \n" trims to empty and cannot run, and no second run starts while one
    // is working.
    return !working_ && !TextUtil::trimmed(text_).isEmpty();
}

QString CorrectorModel::liveCountText() const
{
    return liveCount_ < 0 ? QString() : CorrectorText::liveCountText(liveCount_);
}

QString CorrectorModel::rewriteTitle() const
{
    return mode_ == Mode::Summary ? QStringLiteral("Résumé") : label(tone_);
}

QList<int> CorrectorModel::highlights() const
{
    QList<int> out;
    // Flattened pairs: ranges (3, 4) and (10, 2) give [3, 4, 10, 2].
    out.reserve(rendered_.highlights.size() * 2);
    for (const CorrectorText::Range &range : rendered_.highlights)
        out << int(range.start) << int(range.length);
    return out;
}

int CorrectorModel::score() const
{
    // 0 without an analysis. The word count is of the text as edited now, not as it was when run.
    return analysis_ ? CorrectorText::score(analysis_->fixes.size(), TextUtil::wordCount(text_)) : 0;
}

void CorrectorModel::setWorking(bool on)
{
    if (on == working_)
        return;
    working_ = on;
    Q_EMIT workingChanged();
    Q_EMIT canRunChanged();
}

void CorrectorModel::setExplaining(bool on)
{
    if (on == explaining_)
        return;
    explaining_ = on;
    Q_EMIT explainingChanged();
}

void CorrectorModel::setLiveCount(int count)
{
    if (count == liveCount_)
        return;
    liveCount_ = count;
    Q_EMIT liveCountChanged();
}

void CorrectorModel::setError(const QString &error)
{
    if (error == error_)
        return;
    error_ = error;
    Q_EMIT errorChanged();
}

// --- live fault count

void CorrectorModel::scheduleLiveCheck()
{
    // Stopping first means each edit restarts the wait. The check needs Correct mode, LanguageTool
    // enabled and at least two words; otherwise the count goes back to -1, unknown.
    liveTimer_.stop();
    if (mode_ == Mode::Correct && settings_ && settings_->useLanguageTool() && TextUtil::wordCount(text_) >= 2)
        liveTimer_.start();
    else
        setLiveCount(-1);
}

void CorrectorModel::sendLiveCheck()
{
    // Failures are swallowed, and the count keeps its last value.
    liveCheck(this, text_).then([] {}, [](const std::exception &) {});
}

QCoro::Task<> CorrectorModel::liveCheck(QPointer<CorrectorModel> self, QString text)
{
    if (!self->settings_)
        co_return;
    // The language is read before the first await, while self is alive, since sendLiveCheck() has
    // just called it.
    const QString code = rawValue(self->settings_->language());
    QList<LanguageTool::Match> matches;
    try {
        auto check = LanguageTool::check(text, code);
        matches = co_await std::move(check);
    } catch (const std::exception &) {
        co_return; // the previous count stays
    }
    // After the await the page may be gone or the text edited. A count for any text other than the
    // current one is dropped.
    if (!self || self->text_ != text || !self->settings_)
        co_return;
    const AppSettings *settings = self->settings_;
    int count = 0;
    // Only matches that the user's correction scope and punctuation level allow are counted.
    for (const LanguageTool::Match &match : std::as_const(matches))
        if (LanguageTool::allowed(match, settings->correctionScope(), settings->punctuation()))
            ++count;
    self->setLiveCount(count);
}

// --- run

void CorrectorModel::reset()
{
    // Signals go out only when a result was actually cleared, so reset() on an empty page does not
    // redraw the view.
    const bool hadResult = analysis_ || rewritten_;
    analysis_.reset();
    rewritten_.reset();
    fixes_->setFixes({});
    setError(QString());
    if (hadResult) {
        rerender();
        Q_EMIT resultChanged();
    }
}

void CorrectorModel::run()
{
    if (!canRun() || !settings_ || !store_ || !keys_)
        return;
    // The run works on this snapshot; later edits do not reach it.
    const QString text = text_;
    reset();
    setWorking(true);
    // A newer run owns the result: an older run's explanation no longer applies.
    ++generation_;
    setExplaining(false);
    Log::write(QStringLiteral("correcteur: ") + label(mode_) + QStringLiteral(", ")
               + TextUtil::counted(TextUtil::characterCount(text), QStringLiteral("caractère"), QStringLiteral("caractères")));

    const QString language = promptName(settings_->language());
    const TextSettings values = TextSettings::of(*settings_);
    // The coroutine receives its own copy of this access bundle, which it uses to save the record
    // even after the page is gone.
    const OmbryAI::Access access{settings_, keys_, store_};
    if (mode_ == Mode::Correct) {
        correctRun(this, generation_, text, language, store_->words(), values, access)
            .then([] {}, [](const std::exception &) {});
    } else {
        const TextAction action = mode_ == Mode::Rephrase ? tone_ : TextAction::Summary;
        rewriteRun(this, generation_, text, action, language, settings_->translateTarget(), values, access)
            .then([] {}, [](const std::exception &) {});
    }
}

// Logged in any case; shown only while the page is there and the run still its own.
void CorrectorModel::failed(QPointer<CorrectorModel> self, quint64 generation, const QString &failure)
{
    Log::write(QStringLiteral("correcteur: ") + failure);
    if (self && self->current(generation)) {
        self->setError(failure);
        self->setWorking(false);
    }
}

QCoro::Task<> CorrectorModel::correctRun(QPointer<CorrectorModel> self, quint64 generation, QString text,
                                         QString language, QStringList words, TextSettings settings,
                                         OmbryAI::Access access)
{
    Analysis result;
    QString failure;
    try {
        auto analyse = Analyzer::analyze(access, text, language, words, settings);
        // The await sits inside try so an analysis error becomes a failure message rather than
        // ending the coroutine.
        result = co_await std::move(analyse);
    } catch (const std::exception &error) {
        failure = describe(error);
    }
    if (!failure.isNull()) {
        failed(self, generation, failure);
        co_return;
    }
    // The analysis is shown and working cleared before the explanations arrive, so the user can
    // read the result while explaining is on.
    if (self && self->current(generation)) {
        self->showAnalysis(result);
        self->setWorking(false);
    }
    // A text that needed no change gets no explanation step and leaves no history record.
    if (result.corrected == text)
        co_return;

    if (self && self->current(generation))
        self->setExplaining(true);
    auto explain = Analyzer::explain(access, result.fixes, text, language, settings);
    const QList<Fix> explained = co_await std::move(explain);
    if (self && self->current(generation)) {
        self->setExplaining(false);
        // The shown analysis may have been replaced meanwhile; explanations are merged only into
        // the one whose corrected text matches.
        if (self->analysis_ && self->analysis_->corrected == result.corrected) {
            // By id, so that the ignored fixes stay those the user chose.
            for (Fix &fix : self->analysis_->fixes)
                for (const Fix &done : explained)
                    if (done.id == fix.id) {
                        fix.kind = done.kind;
                        fix.explanation = done.explanation;
                    }
            self->fixes_->updateFixes(explained);
        }
    }
    // Saved whether or not the page still exists or the run is still current.
    if (access.store)
        access.store->addFix(record(CorrectorModel::label(TextAction::Correct), text, result.corrected, explained));
}

QCoro::Task<> CorrectorModel::rewriteRun(QPointer<CorrectorModel> self, quint64 generation, QString text,
                                         TextAction action, QString language, QString target, TextSettings settings,
                                         OmbryAI::Access access)
{
    QString result;
    QString failure;
    try {
        auto rewrite = Analyzer::rewrite(access, text, action, language, target, settings);
        result = co_await std::move(rewrite);
    } catch (const std::exception &error) {
        failure = describe(error);
    }
    if (!failure.isNull()) {
        failed(self, generation, failure);
        co_return;
    }
    // Shown only if still current, but the record is saved regardless; working is cleared last.
    if (self && self->current(generation))
        self->showRewrite(result);
    if (access.store)
        access.store->addFix(record(CorrectorModel::label(action), text, result, {}));
    if (self && self->current(generation))
        self->setWorking(false);
}

void CorrectorModel::showAnalysis(const Analysis &analysis)
{
    // Only one result kind is kept: an analysis clears any rewrite, and showRewrite() does the
    // reverse.
    rewritten_.reset();
    analysis_ = analysis;
    fixes_->setFixes(analysis.fixes);
    rerender();
    Q_EMIT resultChanged();
}

void CorrectorModel::showRewrite(const QString &text)
{
    analysis_.reset();
    fixes_->setFixes({});
    rewritten_ = text;
    rerender();
    Q_EMIT resultChanged();
}

void CorrectorModel::rerender()
{
    // Without an analysis, a rewrite included, the rendered text and highlights are empty.
    rendered_ = analysis_ ? CorrectorText::render(*analysis_, fixes_->ignored()) : CorrectorText::Rendered{};
    Q_EMIT finalTextChanged();
}

// --- result actions

void CorrectorModel::copy(const QString &text)
{
    Clipboard::setText(text);
    if (!copied_) {
        copied_ = true;
        Q_EMIT copiedChanged();
    }
    // Each copy schedules its own end; the first one due ends the "Copié" state.
    QTimer::singleShot(copiedMs, this, [this] {
        if (copied_) {
            copied_ = false;
            Q_EMIT copiedChanged();
        }
    });
}

void CorrectorModel::replace(const QString &text)
{
    // reset() runs even when the text was already the same and setText() returned early.
    setText(text);
    reset();
}

void CorrectorModel::clear()
{
    reset();
    // Emptying the text also sends the live count back to -1, as no words are left.
    setText(QString());
}

void CorrectorModel::toggleFix(const QString &id)
{
    // An unparsable id becomes a null QUuid.
    fixes_->toggle(QUuid::fromString(id));
}

void CorrectorModel::toggleAll()
{
    // With none ignored every fix becomes ignored; with any ignored, all are restored.
    fixes_->setAllIgnored(fixes_->ignored().isEmpty());
}
