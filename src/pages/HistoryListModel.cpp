/*
 * Presents the history as a flat list model of either dictations or correction records, filtered
 * by time range, application and search, newest first. Each store collection is mirrored as shared
 * Items, built once with their search keys and cut previews. order_ caches the shown mirror sorted
 * by date, and rows_ holds the Items the view sees, in that order. Store row signals update a
 * mirror and, for the shown collection, the rows, using single insertions, removals or
 * dataChanged, with onReset() whenever sizes disagree. Filter changes go through rebuild(), which
 * compares the old and new rows to emit runs of changes; per-id sets keep expanded, whole and
 * transcribing rows across rebuilds.
 */
#include "pages/HistoryListModel.h"

#include "core/SetOnce.h"
#include "dictation/ProcessingRoad.h"
#include "engines/EngineError.h"
#include "core/Log.h"
#include "model/AppSettings.h"
#include "model/KeyStore.h"
#include "model/UnreadableNotice.h"
#include "model/TextUtil.h"
#include "pages/DashboardFigures.h"
#include "pages/RecordingPlayer.h"
#include "platform/Clipboard.h"

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

struct RangeName
{
    HistoryFilter::Range range;
    QLatin1StringView name;
};

// Maps the range names used by the view. range() returns an empty name when none matches, and
// setRange() ignores unknown names.
constexpr RangeName kRanges[] = {
    {HistoryFilter::Range::Today, QLatin1StringView("today")},
    {HistoryFilter::Range::Week, QLatin1StringView("week")},
    {HistoryFilter::Range::All, QLatin1StringView("all")},
};

// The first kShownCharacters characters of a longer `text`, ended at the last
// blank among them when there is one, then an ellipsis; none for a text short
// enough to show whole.
std::optional<QString> cut(const QString &text)
{
    // A text of at most kShownCharacters code units cannot have more characters than that, so the
    // character count is skipped.
    if (text.size() <= HistoryListModel::kShownCharacters)
        return std::nullopt;
    QString head = TextUtil::firstCharacters(text, HistoryListModel::kShownCharacters);
    // The text has fewer characters than the limit, so there is nothing to cut.
    if (head.size() == text.size())
        return std::nullopt;
    const qsizetype blank = head.lastIndexOf(QLatin1Char(' '));
    // Cuts at the last space only when it lies past the head's middle, so an early space does not
    // throw most of the head away.
    if (blank > head.size() / 2)
        head.truncate(blank);
    return TextUtil::trimmed(head) + u"…"_s;
}

QString lengthText(const QString &text)
{
    const qsizetype n = TextUtil::characterCount(text);
    return DashboardFigures::grouped(n) + u' ' + TextUtil::agreeing(n, u"caractère"_s, u"caractères"_s);
}

} // namespace

HistoryListModel::HistoryListModel(Store *store, RecordingPlayer *player, AppSettings *settings, KeyStore *keys,
                                   QObject *parent)
    : QAbstractListModel(parent)
    , store_(store)
    , player_(player)
    , settings_(settings)
    , keys_(keys)
{
    if (store_) {
        connect(store_, &Store::itemInserted, this, &HistoryListModel::onInserted);
        connect(store_, &Store::itemChanged, this, &HistoryListModel::onChanged);
        connect(store_, &Store::itemRemoved, this, &HistoryListModel::onRemoved);
        connect(store_, &Store::collectionReset, this, &HistoryListModel::onReset);
    }
    // Both mirrors are loaded before refresh(), since rebuild(), the application menu and canClear
    // all read them.
    loadMirror(Store::Collection::History);
    loadMirror(Store::Collection::Fixes);
    refresh();
    updateAppNames();
    updateCanClear();
}

HistoryListModel::~HistoryListModel() = default;

// --- sources

HistoryListModel::ItemPtr HistoryListModel::makeItem(const Dictation &d)
{
    auto item = std::make_shared<Item>();
    item->id = d.id;
    item->date = d.date;
    // An undated entry takes the smallest value, so newest-first order puts it last.
    item->ms = d.date.isValid() ? d.date.toMSecsSinceEpoch() : std::numeric_limits<qint64>::min();
    item->appName = d.appName;
    item->key1 = HistoryFilter::searchKey(d.finalText);
    item->key2 = HistoryFilter::searchKey(d.rawText);
    item->cut1 = cut(d.finalText);
    item->cut2 = cut(d.rawText);
    // The length shows only beside a cut, so entries shown whole are not counted.
    if (item->cut1 || item->cut2)
        item->length = lengthText(d.finalText);
    item->dictation = d;
    return item;
}

HistoryListModel::ItemPtr HistoryListModel::makeItem(const CorrectionRecord &r)
{
    auto item = std::make_shared<Item>();
    item->id = r.id;
    item->date = r.date;
    item->ms = r.date.isValid() ? r.date.toMSecsSinceEpoch() : std::numeric_limits<qint64>::min();
    item->appName = r.appName;
    item->key1 = HistoryFilter::searchKey(r.result);
    item->key2 = HistoryFilter::searchKey(r.original);
    item->cut1 = cut(r.result);
    item->cut2 = cut(r.original);
    if (item->cut1 || item->cut2)
        item->length = lengthText(r.result);
    item->record = r;
    return item;
}

// Each call builds a new Item. Rows are told apart by Item pointer, so a rebuilt item is a
// different row to rowOf() and rebuild().
HistoryListModel::ItemPtr HistoryListModel::itemAt(Store::Collection collection, int row) const
{
    if (collection == Store::Collection::History)
        return makeItem(store_->dictations().at(row));
    return makeItem(store_->fixes().at(row));
}

QList<HistoryListModel::ItemPtr> &HistoryListModel::mirror(Store::Collection collection)
{
    // Any collection other than History maps to fixes_, so callers first check for History or
    // Fixes.
    return collection == Store::Collection::History ? dictations_ : fixes_;
}

void HistoryListModel::loadMirror(Store::Collection collection)
{
    QList<ItemPtr> &list = mirror(collection);
    list.clear();
    if (!store_)
        return;
    const qsizetype n = collection == Store::Collection::History ? store_->dictations().size() : store_->fixes().size();
    list.reserve(n);
    for (qsizetype i = 0; i < n; ++i)
        list.append(itemAt(collection, int(i)));
}

Store::Collection HistoryListModel::shown() const
{
    return kind_ == 0 ? Store::Collection::History : Store::Collection::Fixes;
}

// --- filters

void HistoryListModel::setNow(const QDateTime &now)
{
    // Pins the clock to one instant and refreshes. setClock() only swaps the source and waits for
    // the next rebuild.
    clock_ = [now] { return now; };
    refresh();
}

void HistoryListModel::setClock(std::function<QDateTime()> clock)
{
    clock_ = std::move(clock);
}

void HistoryListModel::setTimeZone(const QTimeZone &zone)
{
    zone_ = zone;
    refresh();
}

QDateTime HistoryListModel::now() const
{
    return (clock_ ? clock_() : QDateTime::currentDateTimeUtc()).toTimeZone(zone_);
}

void HistoryListModel::setKind(int kind)
{
    // Any value but 1 means dictations.
    kind = kind == 1 ? 1 : 0;
    if (kind_ == kind)
        return;
    kind_ = kind;
    // The cached order belongs to the other collection, so it must be sorted again.
    orderValid_ = false;
    rebuild();
    updateAppNames();
    Q_EMIT kindChanged();
    Q_EMIT unreadableNoticeChanged();
}

void HistoryListModel::setSearch(const QString &search)
{
    if (search_ == search)
        return;
    search_ = search;
    // The key is derived once here and compared with each item's two keys in passes().
    searchKey_ = HistoryFilter::searchKey(search);
    rebuild();
    Q_EMIT searchChanged();
}

QString HistoryListModel::range() const
{
    for (const RangeName &r : kRanges)
        if (r.range == range_)
            return r.name;
    return {};
}

void HistoryListModel::setRange(const QString &range)
{
    for (const RangeName &r : kRanges) {
        if (r.name != range)
            continue;
        if (range_ != r.range) {
            range_ = r.range;
            rebuild();
            Q_EMIT rangeChanged();
        }
        return;
    }
}

void HistoryListModel::setApp(const QString &app)
{
    if (app_ == app)
        return;
    // appChoices() depends on app_ through appMenu(), so the menu is read before app_ changes;
    // appNamesChanged is emitted only when it moved.
    const QStringList before = appChoices();
    app_ = app;
    rebuild();
    if (appChoices() != before)
        Q_EMIT appNamesChanged();
    Q_EMIT appChanged();
}

QStringList HistoryListModel::appMenu() const
{
    // The chosen application stays listed while no entry of this list bears it, so
    // the menu always reads what the list is filtered by.
    QStringList names = appNames_;
    // lower_bound keeps the menu in the same code-unit order as appNames_.
    if (!app_.isEmpty() && !names.contains(app_))
        names.insert(std::lower_bound(names.begin(), names.end(), app_) - names.begin(), app_);
    return names;
}

QStringList HistoryListModel::appChoices() const
{
    return QStringList{u"Toutes les applis"_s} + appMenu();
}

int HistoryListModel::appIndex() const
{
    // Index 0 is "Toutes les applis" and the nth menu name sits at n. A chosen name always finds a
    // place because appMenu() lists it.
    return app_.isEmpty() ? 0 : int(appMenu().indexOf(app_)) + 1;
}

void HistoryListModel::setAppIndex(int index)
{
    const QStringList names = appMenu();
    // Any index outside the menu, 0 included, clears the application filter.
    setApp(index >= 1 && index <= names.size() ? names.at(index - 1) : QString());
}

bool HistoryListModel::canClear() const
{
    return canClear_;
}

bool HistoryListModel::passes(const Item &item) const
{
    // filterNow_ is set by rebuild(), so one pass tests every item against the same instant.
    if (!HistoryFilter::inRange(item.date, range_, filterNow_, zone_))
        return false;
    if (!app_.isEmpty() && item.appName != app_)
        return false;
    return HistoryFilter::matches(item.key1, searchKey_) || HistoryFilter::matches(item.key2, searchKey_);
}

bool HistoryListModel::before(const Item *a, const Item *b) const
{
    // Newer entries come first. On equal dates the order falls back to positions in the shown
    // mirror, found by a linear scan, so ties follow store order as the stable sort in rebuild()
    // does.
    if (a->ms != b->ms)
        return a->ms > b->ms;
    // Equal dates keep their store order.
    const QList<ItemPtr> &list = kind_ == 0 ? dictations_ : fixes_;
    qsizetype ia = -1, ib = -1;
    for (qsizetype i = 0; i < list.size() && (ia < 0 || ib < 0); ++i) {
        if (list.at(i).get() == a)
            ia = i;
        if (list.at(i).get() == b)
            ib = i;
    }
    return ia < ib;
}

qsizetype HistoryListModel::positionFor(const ItemPtr &item) const
{
    // Returns the first row not ordered before `item`, so an item with an equal date lands by its
    // store position.
    const auto it = std::lower_bound(rows_.cbegin(), rows_.cend(), item,
                                     [this](const ItemPtr &row, const ItemPtr &x) { return before(row.get(), x.get()); });
    return it - rows_.cbegin();
}

qsizetype HistoryListModel::rowOf(const Item *item) const
{
    // rows_ is sorted by descending ms. The search finds the first row not newer than the item,
    // and only the run with equal ms is scanned for the pointer itself. Returns -1 when the item
    // is not shown.
    auto it = std::lower_bound(rows_.cbegin(), rows_.cend(), item->ms,
                               [](const ItemPtr &row, qint64 ms) { return row->ms > ms; });
    for (; it != rows_.cend() && (*it)->ms == item->ms; ++it)
        if (it->get() == item)
            return it - rows_.cbegin();
    return -1;
}

void HistoryListModel::rebuild()
{
    // Recomputes which items pass the filters at this instant, then reshapes rows_ into that list.
    filterNow_ = now();
    today_ = filterNow_.date();
    if (!orderValid_) {
        order_ = kind_ == 0 ? dictations_ : fixes_;
        // Copies shared pointers only; the stable sort keeps store order among equal dates.
        std::stable_sort(order_.begin(), order_.end(), [](const ItemPtr &a, const ItemPtr &b) { return a->ms > b->ms; });
        orderValid_ = true;
    }
    // Every current row is first marked unwanted. A row whose Item has left the mirror, and so is
    // absent from order_, then stays unwanted in the walk.
    for (const ItemPtr &row : std::as_const(rows_))
        row->wanted = false;
    QList<ItemPtr> next;
    next.reserve(order_.size());
    for (const ItemPtr &item : std::as_const(order_)) {
        item->wanted = passes(*item);
        if (item->wanted)
            next.append(item);
    }

    // Both lists follow one order: walk them together, removing and inserting runs.
    const qsizetype before = rows_.size();
    qsizetype i = 0, j = 0;
    // Both lists share one order, and every row still wanted is in `next`. So a mismatch is either
    // a run of unwanted rows to remove or a run from `next` to insert before rows_[i]. With rows
    // [A, B, C] and next [A, C, D], where B is filtered out: A matches, B is removed, C matches,
    // then D is inserted at 2.
    while (i < rows_.size() || j < next.size()) {
        if (i < rows_.size() && j < next.size() && rows_.at(i) == next.at(j)) {
            ++i;
            ++j;
            continue;
        }
        if (i < rows_.size() && !rows_.at(i)->wanted) {
            qsizetype k = i;
            while (k < rows_.size() && !rows_.at(k)->wanted)
                ++k;
            beginRemoveRows(QModelIndex(), int(i), int(k - 1));
            rows_.remove(i, k - i);
            endRemoveRows();
            continue;
        }
        qsizetype m = j;
        while (m < next.size() && (i >= rows_.size() || next.at(m) != rows_.at(i)))
            ++m;
        beginInsertRows(QModelIndex(), int(i), int(i + (m - j) - 1));
        // Null slots are made and then filled between the begin and end calls, so the view reads
        // the new rows only afterward.
        rows_.insert(i, m - j, nullptr);
        std::copy(next.cbegin() + j, next.cbegin() + m, rows_.begin() + i);
        endInsertRows();
        i += m - j;
        j = m;
    }
    if (rows_.size() != before)
        Q_EMIT countChanged();
}

void HistoryListModel::refresh()
{
    const QDate before = today_;
    rebuild();
    // When the day has turned since the last rebuild, each kept row's day title may read
    // differently, so the whole range is announced for that role.
    if (before.isValid() && before != today_ && !rows_.isEmpty())
        Q_EMIT dataChanged(index(0), index(int(rows_.size() - 1)), {DayTitleRole});
}

void HistoryListModel::insertRow(const ItemPtr &item)
{
    // Placed by before(), which keeps rows_ in order without a rebuild.
    const qsizetype at = positionFor(item);
    beginInsertRows(QModelIndex(), int(at), int(at));
    rows_.insert(at, item);
    endInsertRows();
    Q_EMIT countChanged();
}

void HistoryListModel::removeRowOf(const Item *item)
{
    // An item the filters hide has no row, so there is nothing to remove.
    const qsizetype at = rowOf(item);
    if (at < 0)
        return;
    beginRemoveRows(QModelIndex(), int(at), int(at));
    rows_.removeAt(at);
    endRemoveRows();
    Q_EMIT countChanged();
}

void HistoryListModel::updateAppNames()
{
    QSet<QString> names;
    // Names come from the whole shown mirror, not the filtered rows, so the menu does not shrink
    // as filters apply.
    for (const ItemPtr &item : std::as_const(kind_ == 0 ? dictations_ : fixes_))
        names.insert(item->appName);
    QStringList sorted(names.cbegin(), names.cend());
    std::sort(sorted.begin(), sorted.end()); // code-unit order, not a collation: "Zoom" before "mail"
    if (sorted == appNames_)
        return;
    const QStringList before = appChoices();
    appNames_ = sorted;
    Q_EMIT appNamesChanged();
    // The menu's entries moved: the chosen one's index with them.
    if (!app_.isEmpty() && appChoices() != before)
        Q_EMIT appChanged();
}

void HistoryListModel::updateCanClear()
{
    // Looks at both collections, whichever one is shown.
    const bool can = !dictations_.isEmpty() || !fixes_.isEmpty();
    if (can == canClear_)
        return;
    canClear_ = can;
    Q_EMIT canClearChanged();
}

// --- the store's rows

void HistoryListModel::onInserted(Store::Collection collection, int row)
{
    if (collection != Store::Collection::History && collection != Store::Collection::Fixes)
        return;
    QList<ItemPtr> &list = mirror(collection);
    const qsizetype size = collection == Store::Collection::History ? store_->dictations().size() : store_->fixes().size();
    // The mirror must be exactly one short of the store and the row must fit; otherwise the
    // collection is reloaded. With 10 mirrored and 11 in the store, rows 0 to 10 insert.
    if (row < 0 || row > list.size() || size != list.size() + 1) {
        onReset(collection);
        return;
    }
    const ItemPtr item = itemAt(collection, row);
    list.insert(row, item);
    if (collection == shown()) {
        // The cached order no longer includes the new item, so the next rebuild sorts again.
        orderValid_ = false;
        // A dictation after midnight: "Aujourd'hui" is a new day, yesterday's rows "Hier",
        // and the ranges count from the new day (yesterday's rows leave "Aujourd'hui").
        if (now().date() != today_)
            refresh(); // takes the new entry in with the others
        else if (passes(*item))
            insertRow(item);
        updateAppNames();
    }
    updateCanClear();
}

void HistoryListModel::onChanged(Store::Collection collection, int row)
{
    if (collection != Store::Collection::History && collection != Store::Collection::Fixes)
        return;
    QList<ItemPtr> &list = mirror(collection);
    // Here only the row is checked: an out-of-range row reloads the collection.
    if (row < 0 || row >= list.size()) {
        onReset(collection);
        return;
    }
    const ItemPtr old = list.at(row);
    const ItemPtr fresh = itemAt(collection, row);
    // The old row is located before the mirror holds the new Item, because rowOf() matches on the
    // old pointer and its date.
    const qsizetype at = collection == shown() ? rowOf(old.get()) : -1;
    list[row] = fresh;
    if (collection != shown())
        return;
    orderValid_ = false;
    const bool show = passes(*fresh);
    if (at >= 0 && show) {
        rows_[at] = fresh;
        // The fresh item keeps its row when it still sorts after the row above and before the row
        // below; then only its data is announced.
        const bool inPlace = (at == 0 || before(rows_.at(at - 1).get(), fresh.get()))
                             && (at + 1 == rows_.size() || before(fresh.get(), rows_.at(at + 1).get()));
        if (inPlace) {
            Q_EMIT dataChanged(index(int(at)), index(int(at)));
            updateAppNames();
            return;
        }
    }
    // Otherwise the row leaves, and the item comes back at its new place if it still passes the
    // filters.
    if (at >= 0) {
        beginRemoveRows(QModelIndex(), int(at), int(at));
        rows_.removeAt(at);
        endRemoveRows();
        Q_EMIT countChanged();
    }
    if (show)
        insertRow(fresh);
    updateAppNames();
}

void HistoryListModel::onRemoved(Store::Collection collection, int row)
{
    if (collection != Store::Collection::History && collection != Store::Collection::Fixes)
        return;
    QList<ItemPtr> &list = mirror(collection);
    const qsizetype size = collection == Store::Collection::History ? store_->dictations().size() : store_->fixes().size();
    if (row < 0 || row >= list.size() || size != list.size() - 1) {
        onReset(collection);
        return;
    }
    // Held so the Item outlives its mirror entry while its row is taken out.
    const ItemPtr gone = list.at(row);
    if (collection == shown()) {
        removeRowOf(gone.get());
        orderValid_ = false;
    }
    list.removeAt(row);
    if (collection == shown())
        updateAppNames();
    updateCanClear();
}

void HistoryListModel::onReset(Store::Collection collection)
{
    if (collection != Store::Collection::History && collection != Store::Collection::Fixes)
        return;
    // New items for every record: the walk in rebuild() takes the old rows out and the
    // new ones in, which the view sees as removals and insertions.
    loadMirror(collection);
    // The other collection's rows are not on screen, so only its mirror and canClear change.
    if (collection == shown()) {
        orderValid_ = false;
        rebuild();
        updateAppNames();
    }
    updateCanClear();
}

// --- rows

int HistoryListModel::rowCount(const QModelIndex &parent) const
{
    // A flat list: no index has child rows.
    return parent.isValid() ? 0 : int(rows_.size());
}

QHash<int, QByteArray> HistoryListModel::roleNames() const
{
    // The names QML delegates read. get() maps a name back to its role through this table.
    return {
        {IdRole, "id"},
        {KindRole, "kind"},
        {DayTitleRole, "dayTitle"},
        {TimeRole, "time"},
        {AppNameRole, "appName"},
        {BundleIdRole, "bundleID"},
        {TextRole, "text"},
        {SecondTextRole, "secondText"},
        {WordsRole, "words"},
        {SpeedRole, "speed"},
        {ActionRole, "action"},
        {FixCountRole, "fixCount"},
        {HasAudioRole, "hasAudio"},
        {ExpandedRole, "expanded"},
        {UntranscribedRole, "untranscribed"},
        {TranscribingRole, "transcribing"},
        {ProblemRole, "problem"},
        {CutRole, "cut"},
        {LengthRole, "length"},
    };
}

QVariant HistoryListModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const Item &item = *rows_.at(index.row());
    const bool dictation = item.dictation.has_value();
    const bool untranscribed = dictation && item.dictation->untranscribed();
    // Ids the user opened whole; they override the cut for both texts and hide the length.
    const bool whole = whole_.contains(item.id);
    switch (role) {
    case IdRole:
        return uuidText(item.id);
    case KindRole:
        return dictation ? u"dictation"_s : u"correction"_s;
    case DayTitleRole:
        // Computed relative to today_ from the last rebuild; refresh() announces this role again
        // when the day turns.
        return HistoryFilter::dayTitle(item.date.toTimeZone(zone_).date(), today_);
    case TimeRole:
        return DashboardFigures::timeText(item.date, zone_);
    case AppNameRole:
        return item.appName;
    case BundleIdRole:
        return dictation ? item.dictation->bundleIDText() : item.record->bundleIDText();
    case Qt::DisplayRole:
    case TextRole:
        if (untranscribed)
            return u"Dictée non transcrite"_s;
        if (item.cut1 && !whole)
            return *item.cut1;
        return dictation ? item.dictation->finalText : item.record->result;
    case SecondTextRole:
        if (item.cut2 && !whole)
            return *item.cut2;
        return dictation ? item.dictation->rawText : item.record->original;
    case CutRole:
        return !whole && (item.cut1 || item.cut2);
    case LengthRole:
        return whole ? QString() : item.length;
    case WordsRole:
        return dictation && !untranscribed ? DashboardFigures::wordsText(TextUtil::wordCount(item.dictation->finalText))
                                           : QString();
    case SpeedRole:
        return dictation && !untranscribed
                   ? QString(TextUtil::grouped(item.dictation->wordsPerMinute()) + u" mots/min"_s)
                   : QString();
    case ActionRole:
        return dictation ? QString() : item.record->action;
    case FixCountRole: {
        // Dictations have no correction count, and a record without fixes shows an empty text.
        const qsizetype n = dictation ? 0 : item.record->fixes.size();
        if (n == 0)
            return QString();
        return TextUtil::shownCount(n, u"correction"_s, u"corrections"_s);
    }
    case HasAudioRole:
        return dictation && store_ && store_->audioURL(*item.dictation).isValid();
    case ExpandedRole:
        return expanded_.contains(item.id);
    case UntranscribedRole:
        return untranscribed;
    case TranscribingRole:
        return transcribing_.contains(item.id);
    case ProblemRole:
        return problems_.value(item.id);
    default:
        return {};
    }
}

int HistoryListModel::indexOf(const QString &id) const
{
    const QUuid uuid = QUuid::fromString(id);
    // A linear scan over the shown rows; -1 when the id is not among them.
    for (qsizetype i = 0; i < rows_.size(); ++i)
        if (rows_.at(i)->id == uuid)
            return int(i);
    return -1;
}

QVariant HistoryListModel::get(int row, const QString &role) const
{
    // Finds the role by its name, so view code can read any role of a row; an unknown name gives
    // an empty QVariant.
    const QByteArray name = role.toUtf8();
    const QHash<int, QByteArray> names = roleNames();
    for (auto it = names.cbegin(); it != names.cend(); ++it)
        if (it.value() == name)
            return data(index(row), it.key());
    return {};
}

void HistoryListModel::setExpanded(int row, bool expanded)
{
    if (row < 0 || row >= rows_.size())
        return;
    const QUuid id = rows_.at(row)->id;
    // Emits nothing when the state does not change.
    if (expanded_.contains(id) == expanded)
        return;
    if (expanded)
        expanded_.insert(id);
    else
        expanded_.remove(id);
    Q_EMIT dataChanged(index(row), index(row), {ExpandedRole});
}

void HistoryListModel::showWhole(int row)
{
    if (row < 0 || row >= rows_.size())
        return;
    const ItemPtr &item = rows_.at(row);
    // Only a cut entry not yet shown whole can change.
    if (whole_.contains(item->id) || !(item->cut1 || item->cut2))
        return;
    whole_.insert(item->id);
    Q_EMIT dataChanged(index(row), index(row), {TextRole, SecondTextRole, CutRole, LengthRole});
}

void HistoryListModel::copy(int row)
{
    if (row < 0 || row >= rows_.size())
        return;
    const Item &item = *rows_.at(row);
    // The label of an entry without text is no text of the user's.
    if (item.dictation && item.dictation->untranscribed())
        return;
    // Whole, even while it is shown cut.
    Clipboard::setText(item.dictation ? item.dictation->finalText : item.record->result);
}

bool HistoryListModel::replay(int row)
{
    // Only the dictation list replays, and only with both a store and a player.
    if (!store_ || !player_ || kind_ != 0 || row < 0 || row >= rows_.size())
        return false;
    const ItemPtr &item = rows_.at(row);
    if (!item->dictation)
        return false;
    const QUrl url = store_->audioURL(*item->dictation);
    return url.isValid() && player_->play(url);
}

void HistoryListModel::clearAll()
{
    if (store_)
        store_->clearHistory();
    // Expanded and whole ids are dropped along with the history they belonged to.
    expanded_.clear();
    whole_.clear();
    // Nothing is left to filter: what comes next shows, whatever its application.
    setApp({});
}

// A transcription of a kept recording as the road sees it: it speaks to the
// history only, never to the dictation controller.
class HistoryListModel::TranscribeHost final : public RoadHost
{
public:
    // Holds the model as a QPointer and the id of the dictation being transcribed.
    TranscribeHost(HistoryListModel *model, const QUuid &id) : model_(model), id_(id) {}
    // Claims any request number, so every step of the road applies to this transcription.
    bool owns(quint64) const override { return true; }
    void fail(const QString &message) override
    {
        Log::write(QStringLiteral("erreur: ") + message);
        // Keeps the latest failure message, which finish() hands to the model.
        problem_ = message;
    }
    void show(const QString &) override {}
    void setLastError(const QString &) override {}
    void clearCommandText() override {}
    void finish() override
    {
        // The QPointer is null once the model is destroyed, so a late finish reports to nobody.
        if (model_)
            model_->transcribed(id_, problem_);
    }

private:
    QPointer<HistoryListModel> model_;
    QUuid id_;
    // Stays empty unless fail() ran, so a row is given a problem only after a failure.
    std::optional<QString> problem_;
};

void HistoryListModel::transcribe(int row)
{
    if (!store_ || !settings_ || !keys_ || row < 0 || row >= rows_.size())
        return;
    const ItemPtr item = rows_.at(row);
    if (!item->dictation || !item->dictation->untranscribed() || transcribing_.contains(item->id))
        return;
    const QUuid id = item->id;
    // The row shows as transcribing, and any earlier problem is cleared before the task starts.
    transcribing_.insert(id);
    problems_.remove(id);
    Q_EMIT dataChanged(index(row), index(row), {TranscribingRole, ProblemRole});
    // Shared so that both continuations hold the host until the task ends, while the road receives
    // only the raw pointer.
    auto host = std::make_shared<TranscribeHost>(this, id);
    const DictationData data{settings_, store_, keys_};
    QCoro::Task<> task = ProcessingRoad::transcribeKept(host.get(), data, *item->dictation);
    // The success branch only keeps `host` alive. On an exception, the host records its
    // description and reports through finish().
    std::move(task).then([host] {}, [host](const std::exception &error) {
        host->fail(describe(error));
        host->finish();
    });
}

void HistoryListModel::transcribed(const QUuid &id, const std::optional<QString> &problem)
{
    // The row is looked up by id, since it may have moved or been filtered out during the
    // transcription.
    transcribing_.remove(id);
    if (problem)
        problems_.insert(id, *problem);
    const int row = indexOf(uuidText(id));
    if (row >= 0)
        Q_EMIT dataChanged(index(row), index(row), {TranscribingRole, ProblemRole});
}

QString HistoryListModel::unreadableNotice() const
{
    const Store::Collection collection = shown();
    // Dismissal is per collection, so hiding the notice in one list keeps it in the other.
    if (noticeDismissed_.contains(collection))
        return {};
    return UnreadableNotice::text(store_, collection);
}

void HistoryListModel::dismissUnreadableNotice()
{
    noticeDismissed_.insert(shown());
    Q_EMIT unreadableNoticeChanged();
}

HistorySource::HistorySource(QObject *parent) : QObject(parent) {}

Store *HistorySource::store() const
{
    return store_;
}

RecordingPlayer *HistorySource::player() const
{
    return player_;
}

AppSettings *HistorySource::settings() const
{
    return settings_;
}

KeyStore *HistorySource::keys() const
{
    return keys_;
}

void HistorySource::setStore(Store *store)
{
    setOnce(store_, store, started_);
}

void HistorySource::setPlayer(RecordingPlayer *player)
{
    setOnce(player_, player, started_);
}

void HistorySource::setSettings(AppSettings *settings)
{
    setOnce(settings_, settings, started_);
}

void HistorySource::setKeys(KeyStore *keys)
{
    setOnce(keys_, keys, started_);
}

void HistorySource::componentComplete()
{
    if (started_)
        return;
    started_ = true;
    // Made once, with whichever services were set by then, and owned by this source.
    list_ = new HistoryListModel(store_, player_, settings_, keys_, this);
    Q_EMIT listChanged();
}
