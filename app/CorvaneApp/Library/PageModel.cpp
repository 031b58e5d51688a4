/*
 * Turns the library's days into the flat list of items the recordings page paints, and serves it
 * as a Qt list model. A build computes the new items from the inputs alone, compares them with the
 * held ones, and then emits nothing, a data change or a layout change. Items refer to their day
 * and row by index into the stored days, so the two are replaced together and pointers handed out
 * last until the next build. Keys tie items to each other across builds, while identifiers serve
 * lookups from outside.
 */
#include "Library/PageModel.hpp"

#include "CorvaneClient/Text/ViewIdentifier.hpp"
#include "Library/IdentifiedList.hpp"
#include "Library/LibraryWords.hpp"

#include <charconv>
#include <map>
#include <string_view>

namespace corvane::app {

namespace {

QString q(const std::string& s) { return QString::fromStdString(s); }

// A key of the parts joined by ':', made in one allocation: a page holds ten thousand of them.
std::string joined(std::initializer_list<std::string_view> parts) {
    // Counts one separator per part, one more than is written: "part", "d1" and "u" reserve 10 for
    // the 9 characters of "part:d1:u".
    size_t n = 0;
    for (std::string_view part : parts) {
        n += part.size() + 1;
    }
    std::string out;
    out.reserve(n);
    for (auto it = parts.begin(); it != parts.end(); ++it) {
        if (it != parts.begin()) {
            out += ':';
        }
        out += *it;
    }
    return out;
}

// Formats without a temporary string; the longest int, "-2147483648", takes 11 of the 16
// characters, so the conversion cannot run out of room. Place 12 gives "library.part.12".
QString partID(int at) {
    char digits[16];
    const auto end = std::to_chars(digits, digits + sizeof digits, at).ptr;
    return QStringLiteral("library.part.") + QLatin1StringView(digits, end - digits);
}

// A part's place among the page's rows, by URI; the URIs are the days' own, which outlive it.
using Indices = std::unordered_map<std::string_view, int>;

// A day or row left at -1 marks an item that stands for none, and day() and partRow() answer null
// for it.
PageItem make(PageItem::Kind kind, std::string key, int day = -1, int row = -1) {
    PageItem item;
    item.kind = kind;
    item.key = std::move(key);
    item.day = day;
    item.row = row;
    return item;
}

// Appends an open day's body: strip, column head, then for every row its part, status, speech
// lines and the note of more. The day index d must be the day's place in the whole list, as the
// items are resolved by it later.
void addBody(std::vector<PageItem>& out, const PageModel::Inputs& in, const DayRows& day, int d,
             const Indices& indices, bool earlier) {
    PageItem strip = make(PageItem::Kind::strip, joined({"strip", day.id}), d);
    strip.above = earlier ? 4.0 : 0.0;
    strip.below = 12;
    out.push_back(std::move(strip));
    PageItem head = make(PageItem::Kind::columnHead, joined({"head", day.id}), d);
    head.below = 4;
    out.push_back(std::move(head));
    for (size_t r = 0; r < day.rows.size(); ++r) {
        const PartRow& row = day.rows[r];
        // Throws for an unknown URI, so the indices must cover every day's rows before a body is
        // added.
        const int at = indices.at(row.uri);
        PageItem part = make(PageItem::Kind::partRow, joined({"part", day.id, row.uri}), d, int(r));
        part.id = partID(at);
        part.above = row.gapBefore ? 10.0 : 0.0;
        out.push_back(std::move(part));
        // Status and truncation belong to the job, which several rows can share. Only a row
        // outside a bracket or at the head of one shows them, so a bracket of three rows gets one
        // status, not three.
        const bool heads = row.bracket == PartRow::Bracket::none || row.bracket == PartRow::Bracket::first;
        if (heads && in.status) {
            if (const auto status = in.status(row.jobID)) {
                PageItem item =
                    make(PageItem::Kind::speechStatus, joined({"status", day.id, row.uri}), d, int(r));
                item.text = status->second;
                item.jobState = status->first;
                item.above = 2;
                out.push_back(std::move(item));
            }
        }
        // A missing callback and a null answer both mean no lines. Each line is copied into its
        // item, as the caller keeps its own only until the build returns.
        if (const std::vector<SpeechLine>* lines = in.lines ? in.lines(row.jobID, row.part) : nullptr) {
            for (const SpeechLine& line : *lines) {
                PageItem item =
                    make(PageItem::Kind::speechLine, joined({"line", day.id, line.recordID}), d, int(r));
                // The identifier names the part and the over, such as "p#3" for over 3 of part p,
                // and is what PageView::centre() looks up; the key uses the record's ID instead.
                item.id = q(line.partURI + "#" + std::to_string(line.over));
                item.line = line;
                out.push_back(std::move(item));
            }
        }
        if (heads && in.truncated.contains(row.jobID)) {
            PageItem more = make(PageItem::Kind::moreNote, joined({"more", day.id, row.uri}), d, int(r));
            more.below = 2;
            out.push_back(std::move(more));
        }
    }
    if (earlier && !out.empty()) {
        // Adds to the space the last item already has: a note of more with 2 below ends with 14.
        out.back().below += 12;
    }
}

} // namespace

std::vector<PageItem> PageModel::items(const Inputs& in, const std::vector<DayRows>& days) {
    std::vector<PageItem> out;
    // A part's place among the rows of every day, recent ones first, opened or not; the first wins.
    Indices indices;
    // The count sizes both containers: 40 parts over 3 days reserve 40 + 10 + 12 + 2 = 64 items.
    size_t parts = 0;
    for (const DayRows& day : days) {
        parts += day.rows.size();
    }
    indices.reserve(parts);
    // Items are large (a line of speech each); growing the list would move them all again.
    out.reserve(parts + parts / 4 + days.size() * 4 + 2);
    // Places are given before any item is made and whether a day is open or not, so opening an
    // earlier day never renumbers the part identifiers. A repeated URI still uses up a number:
    // rows a, a, b give a 0 and b 2.
    int place = 0;
    for (bool earlier : {false, true}) {
        for (const DayRows& day : days) {
            if (day.earlier == earlier) {
                for (const PartRow& row : day.rows) {
                    indices.try_emplace(row.uri, place++);
                }
            }
        }
    }
    bool anyEarlier = false;
    for (size_t d = 0; d < days.size(); ++d) {
        const DayRows& day = days[d];
        if (day.earlier) {
            anyEarlier = true;
            continue;
        }
        // d counts recent and earlier days alike, so it stays a valid index into the unfiltered
        // list.
        PageItem heading = make(PageItem::Kind::dayHeading, joined({"day", day.id}), int(d));
        heading.id = QStringLiteral("library.day.") + q(ViewIdentifier::slug(day.title));
        heading.above = 20;
        heading.below = 10;
        out.push_back(std::move(heading));
        addBody(out, in, day, int(d), indices, false);
    }
    if (anyEarlier) {
        PageItem earlierHeading = make(PageItem::Kind::earlierHeading, "earlier");
        earlierHeading.above = 20;
        earlierHeading.below = 8;
        out.push_back(std::move(earlierHeading));
        for (size_t d = 0; d < days.size(); ++d) {
            const DayRows& day = days[d];
            if (!day.earlier) {
                continue;
            }
            // A closed day adds its row alone; its parts then have places but no items.
            const bool opened = in.openedDays.contains(day.id);
            PageItem row = make(PageItem::Kind::earlierRow, joined({"earlier", day.id}), int(d));
            row.id = QStringLiteral("library.day.") + q(ViewIdentifier::slug(day.title));
            row.opened = opened;
            out.push_back(std::move(row));
            if (opened) {
                addBody(out, in, day, int(d), indices, true);
            }
        }
    }
    // Added even when there are no days, so a built list is never empty.
    PageItem end = make(PageItem::Kind::end, "end");
    end.below = 24;
    out.push_back(std::move(end));
    return out;
}

// False covers two cases: nothing changed, or only contents did and the rows kept their places.
bool PageModel::build(Inputs inputs) {
    std::vector<PageItem> next = items(inputs, inputs.days);
    const bool sameKeys = next.size() == items_.size() &&
                          std::equal(next.begin(), next.end(), items_.begin(),
                                     [](const PageItem& a, const PageItem& b) { return a.key == b.key; });
    // The days are compared too, because some of what is shown, such as a strip's marks, is read
    // from them and not from the items.
    if (sameKeys && next == items_ && inputs.days == days_) {
        return false;
    }
    // Another sequence of rows is a change of layout, not a reset: the list's current item (and every
    // persistent index) follows its key to its new row, and a vanished one takes the row it stood at.
    QModelIndexList before;
    std::vector<std::pair<std::string, int>> held;
    if (!sameKeys) {
        // The signal and the old keys must come before items_ is replaced; afterwards a persistent
        // index's row would name another item.
        Q_EMIT layoutAboutToBeChanged();
        before = persistentIndexList();
        for (const QModelIndex& i : before) {
            const bool valid = i.isValid() && size_t(i.row()) < items_.size();
            held.emplace_back(valid ? items_[size_t(i.row())].key : std::string(), valid ? i.row() : -1);
        }
    }
    // partRows_ views strings inside days_, so it has to be refilled whenever days_ is replaced.
    days_ = std::move(inputs.days);
    items_ = std::move(next);
    partRows_.clear();
    partRows_.reserve(items_.size());
    for (size_t i = 0; i < items_.size(); ++i) {
        if (items_[i].kind == PageItem::Kind::partRow) {
            // The new items were made from these same days, so a part item's row is found. A URI
            // on two rows keeps the first.
            partRows_.try_emplace(partRow(items_[i])->uri, int(i));
        }
    }
    if (!sameKeys) {
        std::map<std::string, int> rowOf;
        for (size_t i = 0; i < items_.size(); ++i) {
            rowOf.try_emplace(items_[i].key, int(i));
        }
        QModelIndexList after;
        for (const auto& [key, row] : held) {
            int to = -1;
            if (const auto it = rowOf.find(key); it != rowOf.end()) {
                to = it->second;
            } else if (row >= 0 && !items_.empty()) {
                // The old row is held within the new list: row 9 of a list now 6 long becomes 5,
                // and if that is the end item, 4.
                to = std::min(row, int(items_.size()) - 1);
                // Never onto the blank end.
                if (items_[size_t(to)].kind == PageItem::Kind::end && to > 0) {
                    --to;
                }
            }
            after.push_back(to >= 0 ? index(to) : QModelIndex());
        }
        // Both lists run in the same order, entry for entry, which is how Qt pairs an old index
        // with its new one.
        changePersistentIndexList(before, after);
        Q_EMIT layoutChanged();
    } else if (!items_.empty()) {
        Q_EMIT dataChanged(index(0), index(int(items_.size()) - 1));
    }
    return !sameKeys;
}

// Null for items without a row, such as headings. The pointer reaches into days_ and must not be
// kept over a build.
const PartRow* PageModel::partRow(const PageItem& item) const {
    if (item.day < 0 || item.row < 0 || size_t(item.day) >= days_.size()) {
        return nullptr;
    }
    const DayRows& d = days_[size_t(item.day)];
    return size_t(item.row) < d.rows.size() ? &d.rows[size_t(item.row)] : nullptr;
}

const DayRows* PageModel::day(const PageItem& item) const {
    return item.day >= 0 && size_t(item.day) < days_.size() ? &days_[size_t(item.day)] : nullptr;
}

// A linear search. Items without an identifier hold an empty one, so an empty query matches the
// first of those.
int PageModel::indexOf(const QString& id) const {
    for (size_t i = 0; i < items_.size(); ++i) {
        if (items_[i].id == id) {
            return int(i);
        }
    }
    return -1;
}

int PageModel::rowOfPart(const std::string& uri) const {
    const auto it = partRows_.find(uri);
    return it == partRows_.end() ? -1 : it->second;
}

// A flat list: no item has children.
int PageModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(items_.size()); }

QVariant PageModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= int(items_.size())) {
        return {};
    }
    const PageItem& item = items_[size_t(index.row())];
    if (role == IdentifiedList::IdRole) {
        return item.id;
    }
    if (role == KindRole) {
        return int(item.kind);
    }
    // Only the strip gets its accessible text here, made from its number of marks, or 0 when its
    // day is not found.
    if (role == Qt::AccessibleTextRole && item.kind == PageItem::Kind::strip) {
        const DayRows* d = day(item);
        return LibraryWords::q(LibraryWords::stripLabel(d != nullptr ? d->marks.size() : 0));
    }
    return {};
}

} // namespace corvane::app
