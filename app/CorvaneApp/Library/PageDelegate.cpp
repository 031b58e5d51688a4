/*
 * Measures, draws, hit-tests and describes the items of a PageModel for the list that shows them.
 * The view asks sizeHint for an item's height and hands the resulting rectangle to paint, which
 * trims it with content() and passes the box to one painter per kind of item. Painting, tooltips,
 * click areas and the spoken reading work from the same layout helpers, so a change of spacing
 * belongs in the helper and, where it alters height, in sizeHint too. Playback and selection are
 * read from the session on each call, while elided lines, wrapped heights, fonts and ring images
 * are cached between calls.
 */
#include "Library/PageDelegate.hpp"

#include "Library/LibraryGeometry.hpp"
#include "Library/LibraryWords.hpp"
#include "Session/AppSession.hpp"
#include "Theme/PathGlyphs.hpp"
#include "Theme/Theme.hpp"

#include <QAbstractItemView>
#include <QFontMetricsF>
#include <QHelpEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTextDocument>
#include <QToolTip>

#include <cmath>
#include <map>

namespace corvane::app {

namespace v1 = corvane::v1;
using Kind = PageItem::Kind;

namespace {

// Shared by the drawn label, the width measured in playDayRect, the spoken name and the tooltip,
// so new words here move the click area with them.
const QString playDayWords = QStringLiteral("Play day");

// The font comes in by value, so the spacing is set on a copy and the theme's own font stays as it
// was. Absolute spacing is added after each letter whatever the font size.
QFont tracked(QFont font, double spacing) {
    font.setLetterSpacing(QFont::AbsoluteSpacing, spacing);
    return font;
}
// Built on the first call, not at load time, because Qt fonts need the application object to
// exist. Widths of headings must be measured with this font, since the letter spacing makes the
// text wider than the theme's plain one.
const QFont& sectionFont() {
    static const QFont f = tracked(Theme::Font::section(), 1.33);
    return f;
}
const QFont& headFont() {
    static const QFont f = tracked(Theme::Font::columnHead(), 1.33);
    return f;
}
// Heights of the fonts the items use, measured once: size hints run for every item on a relayout.
struct Heights {
    // foot is the height of one footnote line; footLine also holds the leading between lines,
    // which is what the two-line limit of a speech status needs.
    double section, value, head, label, foot, footLine;
};
// Taken on the first call and kept for the rest of the run, so the fonts must be in place before
// the first size hint.
const Heights& heights() {
    static const Heights h{QFontMetricsF(sectionFont()).height(),        QFontMetricsF(Theme::Font::value()).height(),
                           QFontMetricsF(headFont()).height(),           QFontMetricsF(Theme::Font::label()).height(),
                           QFontMetricsF(Theme::Font::footnote()).height(), QFontMetricsF(Theme::Font::footnote()).lineSpacing()};
    return h;
}

// A box of 7 by 8 in a frame of 18 by 18 lands at 5.5, 5. A box larger than the frame hangs over
// equally on both sides.
QRectF centred(const QRectF& in, double w, double h) {
    return {in.center().x() - w / 2, in.center().y() - h / 2, w, h};
}

// A row's play ring drawn once for each look and pixel ratio, then copied: a position tick repaints
// the playing row, and an antialiased disc is dear to draw each time.
enum class Ring { idle, playing, paused };
// The reference handed back stays good as further looks are added, because a std::map does not
// move its entries. Theme colours are baked into the image when it is first drawn; the pixel ratio
// is part of the key, so screens of different density each get their own.
const QImage& ringImage(Ring look, qreal ratio) {
    static std::map<std::pair<int, qreal>, QImage> drawn;
    const auto key = std::pair(int(look), ratio);
    if (const auto it = drawn.find(key); it != drawn.end()) {
        return it->second;
    }
    // paintPartRow centres the image by these same two sizes, so they must change together.
    const double side = look == Ring::idle ? 18 : 28;
    // Rounded up so that a fractional ratio does not cut the edge: 18 at a ratio of 1.25 is 22.5,
    // which becomes 23 pixels.
    QImage image(QSize(int(std::ceil(side * ratio)), int(std::ceil(side * ratio))),
                 QImage::Format_ARGB32_Premultiplied);
    // Set before the painter opens, so that the drawing below is in logical units, 18 or 28 to a
    // side, at whatever density.
    image.setDevicePixelRatio(ratio);
    // A new QImage holds uninitialised pixels, and the corners outside the disc are never painted.
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF frame(0, 0, side, side);
    if (look == Ring::idle) {
        p.fillPath(PathGlyphs::play(centred(frame, 7, 8)), Theme::inkSecondary());
        p.setPen(QPen(Theme::border(), 1));
        p.setBrush(Qt::NoBrush);
        // Pulled in by half the pen's width: the stroke then runs from 0 to 18 and is not cut at
        // the image's edge.
        p.drawEllipse(frame.adjusted(0.5, 0.5, -0.5, -0.5));
    } else {
        p.setPen(Qt::NoPen);
        p.setBrush(Theme::accent());
        p.drawEllipse(frame);
        const QRectF glyph = centred(frame, 10, 10);
        // The glyph shows what a press would do, so a paused row carries the play sign and a
        // playing one the pause sign.
        p.fillPath(look == Ring::paused ? PathGlyphs::play(glyph) : PathGlyphs::pause(glyph),
                   Theme::ground());
    }
    // The painter has to let go of the image before the image is moved into the map.
    p.end();
    return drawn.emplace(key, std::move(image)).first->second;
}

// The words, chips and source words of a speech line, laid out in its box.
struct LineLayout {
    // chips keeps the order of the line's callsigns, so one index serves both. source stays an
    // empty rectangle when the line has no source words, and callers test for that before using
    // it.
    QRectF words;
    std::vector<QRectF> chips;
    QRectF source;
};

// Works from the right edge inwards: source words, then chips, and the words get what is left. In
// a box 400 wide at 0, with a source 60 wide and one chip 50 wide, the source takes 334 to 394,
// the chip 276 to 326, and the words 6 to 268, a width of 262.
LineLayout layLine(const SpeechLine& line, const QRectF& box, double wordsHeight) {
    LineLayout l;
    const QFontMetricsF chip(Theme::Font::valueSmall());
    const QFontMetricsF foot(Theme::Font::footnote());
    double right = box.right() - 6;
    const std::string source = line.sourceWords();
    if (!source.empty()) {
        const double w = foot.horizontalAdvance(LibraryWords::q(source));
        l.source = QRectF(right - w, box.top() + 4, w, foot.height());
        right -= w + 8;
    }
    std::vector<QRectF> chips;
    // Walked backwards because the last callsign sits furthest right; inserting each at the front
    // restores the callsigns' order.
    for (auto it = line.callsigns.rbegin(); it != line.callsigns.rend(); ++it) {
        const double w = chip.horizontalAdvance(LibraryWords::q(*it)) + 10;
        chips.insert(chips.begin(), QRectF(right - w, box.top() + 4, w, chip.height() + 2));
        right -= w + 8;
    }
    l.chips = std::move(chips);
    // Source and chips can use up a narrow box entirely, in which case the words get a width of
    // zero and not a negative one.
    l.words = QRectF(box.left() + 6, box.top() + 4, std::max(0.0, right - (box.left() + 6)), wordsHeight);
    return l;
}

// Measuring, drawing and reading all go through here, so a line with no text is given the height
// its placeholder needs.
QString lineWords(const SpeechLine& line) {
    return line.text.empty() ? QStringLiteral("(nothing heard)") : LibraryWords::q(line.text);
}

// The zero heights do no harm: the width left for the words depends only on the box's width, the
// chips and the source.
double wordsWidthFor(const SpeechLine& line, double boxWidth) {
    return layLine(line, QRectF(0, 0, boxWidth, 0), 0).words.width();
}

// Where a recent day's heading puts its title, its words and "Play day", in its content box.
struct DayHeadingBoxes {
    QRectF title;
    QRectF words;
    QRectF play;
};

// The title is measured in capitals because it is drawn so, with 1 to spare so that rounding does
// not elide it. The words fill the gap between title and button: in a box 600 wide, a title of 80
// and a button of 50 leave them 90 to 542.
DayHeadingBoxes dayHeadingBoxes(const DayRows& day, const QRectF& box) {
    DayHeadingBoxes b;
    const double tw = QFontMetricsF(sectionFont()).horizontalAdvance(LibraryWords::q(day.title).toUpper());
    b.title = QRectF(box.left(), box.top(), tw + 1, box.height());
    b.play = PageDelegate::playDayRect(box);
    b.words = QRectF(box.left() + tw + 10, box.top(),
                     std::max(0.0, b.play.left() - 8 - (box.left() + tw + 10)), box.height());
    return b;
}

// Where an earlier day's row puts its chevron, title, words and, while open, "Play day".
struct EarlierRowBoxes {
    QRectF chevron;
    QRectF title;
    QRectF words;
    QRectF play;
};

// The 10 taken off top and bottom is the 20 that sizeHint adds. In a box 600 wide at 0, the
// chevron takes 0 to 28, the title 40 to 160 and the words start at 172; they end at 600 when
// closed, or at 542 when open with a button 50 wide. play is filled in either way, but callers use
// it only for an open row.
EarlierRowBoxes earlierRowBoxes(bool opened, const QRectF& box) {
    EarlierRowBoxes b;
    const QRectF inner = box.adjusted(0, 10, 0, -10);
    b.chevron = QRectF(inner.left(), inner.top(), 28, inner.height());
    b.title = QRectF(b.chevron.right() + 12, inner.top(), 120, inner.height());
    b.play = PageDelegate::playDayRect(inner);
    const double wordsLeft = b.chevron.right() + 12 + 120 + 12;
    const double wordsRight = opened ? b.play.left() - 8 : inner.right();
    b.words = QRectF(wordsLeft, inner.top(), std::max(0.0, wordsRight - wordsLeft), inner.height());
    return b;
}

// The dot of dropped samples after a part's length, in row coordinates.
QRectF gapDotRect(const PartGrid& g, double lengthAdvance, double height) {
    // Starts 4 past the end of the length's text and is centred in the row: in a row 30 high it
    // runs from 13 to 17.
    return {g.length.left() + lengthAdvance + 4, height / 2 - 2, 4, 4};
}

} // namespace

// look.playing means that this part is the current one, even while it is paused. paused is looked
// up only for that part, and stays false when the session lists no playback.
RowLook rowLook(const AppSession& session, const std::string& uri) {
    RowLook look;
    const auto& playing = session.fields().partPlayback.playingURI;
    look.playing = playing && *playing == uri;
    if (look.playing) {
        const auto listed = session.playback();
        look.paused = listed && listed->paused();
    }
    return look;
}

PageDelegate::PageDelegate(AppSession& session, QObject* parent) : QStyledItemDelegate(parent), session_(session) {}

// Draws one line, elided to the box's width and placed by the alignment; the height only places
// the line and does not clip it. The laid-out text is kept in lines_, so repainting an unchanged
// item skips the eliding and shaping.
void PageDelegate::text(QPainter& p, const QRectF& box, const QFont& font, const QColor& colour,
                        const QString& s, Qt::Alignment align) const {
    // Colour and alignment are left out of the key because they are applied afresh at each draw,
    // so one entry serves a row in several colours. The width counts in whole pixels: boxes 100.2
    // and 100.8 wide share an entry.
    LineKey key{s, font, int(std::max(0.0, box.width()))};
    auto it = lines_.find(key);
    if (it == lines_.end()) {
        // Bounded: scrolling through a long page keeps only the newest lines.
        if (lines_.size() >= 4096) {
            // Everything goes at once, which also invalidates the iterator found above; it is set
            // again by the emplace below before it is read.
            lines_.clear();
        }
        QString one = s;
        // A line break would make the static text taller than the single line that is measured and
        // aligned here.
        one.replace(QLatin1Char('\n'), QLatin1Char(' ')).replace(QLatin1Char('\r'), QLatin1Char(' '));
        const QFontMetricsF fm(font);
        Line line;
        line.text.setTextFormat(Qt::PlainText);
        const QString shown = fm.elidedText(one, Qt::ElideRight, std::max(0.0, box.width()));
        line.text.setText(shown);
        // Does the layout now, with the font that is set on the painter below; were the two to
        // differ, Qt would lay the text out again when drawing.
        line.text.prepare(QTransform(), font);
        // Aligned by the advance, as drawText aligns, not by the inked width a glyph may overhang.
        line.size = QSizeF(fm.horizontalAdvance(shown), fm.height());
        it = lines_.emplace(std::move(key), std::move(line)).first;
    }
    const Line& line = it->second;
    double x = box.left();
    if (align & Qt::AlignRight) {
        x = box.right() - line.size.width();
    } else if (align & Qt::AlignHCenter) {
        x = box.center().x() - line.size.width() / 2;
    }
    double y = box.top();
    if (align & Qt::AlignVCenter) {
        y = box.top() + (box.height() - line.size.height()) / 2;
    } else if (align & Qt::AlignBottom) {
        y = box.bottom() - line.size.height();
    }
    p.setFont(font);
    p.setPen(colour);
    p.drawStaticText(QPointF(x, y), line.text);
}

// The item's box without its side insets and its own space above and below. A rectangle 40 high
// with 4 above and 6 below gives a box 30 high; one too small for its margins gives zero, not a
// negative size.
QRectF PageDelegate::content(const PageItem& item, const QRectF& rect) {
    return QRectF(rect.left() + inset, rect.top() + item.above, std::max(0.0, rect.width() - 2 * inset),
                  std::max(0.0, rect.height() - item.above - item.below));
}

// The margins around an item take no click, and on a speech line neither does the indent, so the
// area matches the frame that paintLine fills.
QRectF PageDelegate::clickable(const PageItem& item, const QRectF& rect) {
    const QRectF box = content(item, rect);
    return item.kind == Kind::speechLine ? box.adjusted(speechIndent, 0, 0, 0) : box;
}

// As tall as the box it is given, so for an earlier day's row the caller must first take off the
// 10 at top and bottom, as earlierRowBoxes and hitAreas do. It is exactly as wide as the label and
// flush with the right edge.
QRectF PageDelegate::playDayRect(const QRectF& box) {
    const QFontMetricsF fm(Theme::Font::label());
    const double w = fm.horizontalAdvance(playDayWords);
    return {box.right() - w, box.top(), w, box.height()};
}

// Height of the wrapped words alone, without the line's padding. The width has to come out as
// paintLine will have it, so the insets and the indent are taken off before layLine shares out the
// rest. The item must carry a line.
double PageDelegate::lineHeight(const PageItem& item, double width) const {
    const SpeechLine& line = *item.line;
    const QString words = lineWords(line);
    const double box = std::max(0.0, width - 2 * inset - speechIndent);
    const double w = wordsWidthFor(line, box);
    // The text is in the key so that changed words are measured anew, and the width so that a
    // resize or a different set of chips is. The separator keeps the parts apart: without it, a
    // key ending in 1 with width 20 would read the same as one without the 1 at width 120.
    std::string key = item.key;
    key += '\x1f';
    key += std::to_string(int(w));
    key += '\x1f';
    key += line.text;
    if (const auto it = heights_.find(key); it != heights_.end()) {
        return it->second;
    }
    const QFontMetricsF fm(Theme::Font::body());
    // The rectangle is far taller than any real line, so that only the width limits the wrapping;
    // a width of at least 1 keeps it from being empty.
    const double h = std::ceil(fm.boundingRect(QRectF(0, 0, std::max(1.0, w), 1e6), Qt::TextWordWrap, words).height());
    heights_.emplace(std::move(key), h);
    return h;
}

QSize PageDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
    // The cast is unchecked, so the index must come straight from a PageModel and not from a proxy
    // laid over one.
    const auto* model = static_cast<const PageModel*>(index.model());
    const PageItem& item = model->item(index.row());
    // A view that has not been laid out yet may give no width, and wrapped kinds need some width
    // to measure against.
    const double w = option.rect.width() > 0 ? option.rect.width() : 800;
    double h = 0;
    switch (item.kind) {
    case Kind::dayHeading:
        // Title and words share one line in different fonts, so the taller of the two decides.
        h = std::max(heights().section, heights().value);
        break;
    case Kind::strip:
        h = 24;
        break;
    case Kind::columnHead:
        h = heights().head;
        break;
    case Kind::partRow:
        h = 30;
        break;
    case Kind::speechStatus: {
        const QFontMetricsF fm(Theme::Font::footnote());
        // The 12 is the 6 that paintStatus leaves on each side of the text; a different figure
        // here would wrap the text differently from how it is drawn.
        const double box = std::max(1.0, w - 2 * inset - speechIndent - 12);
        // At most two lines are given room, and paintStatus clips what runs past them.
        h = std::min(fm.boundingRect(QRectF(0, 0, box, 1e6), Qt::TextWordWrap, LibraryWords::q(item.text)).height(),
                     2 * heights().footLine);
        break;
    }
    case Kind::speechLine:
        // 4 above and 4 below the words. Words 34 high make an item of 42, and paintLine takes the
        // 8 off again to get back to 34. The footnote height is the least, so that the source
        // words have room beside very short ones.
        h = 8 + std::max(lineHeight(item, w), heights().foot);
        break;
    case Kind::moreNote:
        h = heights().foot;
        break;
    case Kind::earlierHeading:
        h = heights().section;
        break;
    case Kind::earlierRow:
        h = 20 + heights().label;
        break;
    // Has no content of its own; its height is just the space above and below it.
    case Kind::end:
        break;
    }
    return {int(w), int(std::ceil(h + item.above + item.below))};
}

void PageDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    ++paints;
    const auto* model = static_cast<const PageModel*>(index.model());
    const PageItem& item = model->item(index.row());
    QPainter& p = *painter;
    // The painters below translate, clip and change pens without undoing it, and some return
    // early. The restore at the end keeps all that from reaching the next item.
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box = content(item, option.rect);
    switch (item.kind) {
    case Kind::dayHeading:
        paintDayHeading(p, *model, item, box);
        break;
    case Kind::strip:
        paintStrip(p, *model, item, box);
        break;
    case Kind::columnHead:
        paintColumnHead(p, box);
        break;
    case Kind::partRow:
        paintPartRow(p, *model, item, box);
        break;
    case Kind::speechStatus:
        paintStatus(p, item, box);
        break;
    case Kind::speechLine:
        paintLine(p, item, box);
        break;
    case Kind::moreNote:
        // The same indent and 6 as the words in layLine, so the note lines up under the speech
        // lines.
        text(p, box.adjusted(speechIndent + 6, 0, -6, 0), Theme::Font::footnote(), Theme::inkFaintest(),
             QStringLiteral("(more words not loaded)"));
        break;
    case Kind::earlierHeading:
        text(p, box, sectionFont(), Theme::inkFaint(), QStringLiteral("EARLIER"));
        break;
    case Kind::earlierRow:
        paintEarlierRow(p, *model, item, box);
        break;
    case Kind::end:
        break;
    }
    p.restore();
}

void PageDelegate::paintDayHeading(QPainter& p, const PageModel& m, const PageItem& item, const QRectF& box) const {
    const DayRows* day = m.day(item);
    if (day == nullptr) {
        return;
    }
    const DayHeadingBoxes b = dayHeadingBoxes(*day, box);
    text(p, b.title, sectionFont(), Theme::inkFaint(), LibraryWords::q(day->title).toUpper());
    text(p, b.words, Theme::Font::value(), Theme::inkMuted(), LibraryWords::q(day->headWords));
    text(p, b.play, Theme::Font::label(), Theme::accent(), playDayWords);
}

void PageDelegate::paintStrip(QPainter& p, const PageModel& m, const PageItem& item, const QRectF& box) const {
    const DayRows* day = m.day(item);
    if (day == nullptr) {
        return;
    }
    // The geometry is worked out from 0, 0 with only the width known, hence the translate that
    // follows.
    const DayStripGeometry g = dayStripGeometry(box.width(), day->marks, session_.fields().partPlayback.playingURI);
    p.translate(box.topLeft());
    QPainterPath track;
    track.addRoundedRect(g.track, 2, 2);
    p.fillPath(track, Theme::border());
    const QFontMetricsF fm(Theme::Font::columnHead());
    p.setFont(Theme::Font::columnHead());
    p.setPen(Theme::inkFaintest());
    for (const auto& hour : g.hours) {
        // Notches are cut into the track in the ground colour, after the track and before the
        // marks, so a mark that crosses an hour covers its notch.
        if (hour.notch) {
            p.fillRect(QRectF(hour.x, 2, 1, 6), Theme::ground());
        }
        const QString label = QStringLiteral("%1").arg(hour.hour, 2, 10, QLatin1Char('0'));
        const double w = fm.horizontalAdvance(label);
        // Labels are centred under their hour, except the outer two, which would stick out of the
        // strip: 0 starts at the left edge and 24 ends at the right. A label 14 wide for an hour
        // at 100 starts at 93.
        const double x = hour.hour == 0 ? 0 : hour.hour == 24 ? box.width() - w : hour.x - w / 2;
        p.drawText(QRectF(x, 13, w + 1, fm.height()), Qt::AlignLeft | Qt::AlignTop, label);
    }
    for (const auto& mark : g.marks) {
        p.fillRect(mark.rect, mark.playing ? Theme::accent() : Theme::inkSecondary());
    }
}

void PageDelegate::paintColumnHead(QPainter& p, const QRectF& box) const {
    const PartGrid g = partGrid(box.width(), box.height());
    // partGrid counts from the box's corner. text() is given view coordinates here, whereas
    // paintPartRow moves the painter instead.
    const auto at = [&](const QRectF& r) { return r.translated(box.topLeft()); };
    const auto head = [&](const QRectF& r, const char* title, Qt::Alignment a) {
        text(p, at(r), headFont(), Theme::inkFaintest(), QString::fromLatin1(title), a | Qt::AlignVCenter);
    };
    head(g.start, "STARTS", Qt::AlignLeft);
    head(g.length, "LENGTH", Qt::AlignLeft);
    head(g.level, "LEVEL", Qt::AlignLeft);
    // Peak and size are aligned right as their values are in paintPartRow, so each head stands
    // over its figures.
    head(g.peak, "PEAK", Qt::AlignRight);
    head(g.size, "SIZE", Qt::AlignRight);
}

void PageDelegate::paintPartRow(QPainter& p, const PageModel& m, const PageItem& item, const QRectF& box) const {
    const PartRow* row = m.partRow(item);
    if (row == nullptr) {
        return;
    }
    const RowLook look = rowLook(session_, row->uri);
    // Filled before the painter is moved, since box is still in the view's coordinates here.
    if (look.playing) {
        QPainterPath bg;
        bg.addRoundedRect(box, 6, 6);
        p.fillPath(bg, Theme::raised());
    }
    p.translate(box.topLeft());
    const PartGrid g = partGrid(box.width(), box.height());
    // The slot is 28 wide whatever the look, so the smaller idle ring sits 5 in from its left and
    // the rest of the row does not shift when playback starts.
    const QRectF ring(g.marker.left(), 0, 28, box.height());
    const double side = look.playing ? 28 : 18;
    const Ring ringLook = !look.playing ? Ring::idle : look.paused ? Ring::paused : Ring::playing;
    p.drawImage(centred(ring, side, side).topLeft(), ringImage(ringLook, p.device()->devicePixelRatioF()));
    const double bx = g.marker.left() + 28 + 5;
    const double h = box.height();
    // Joins rows that belong together with a vertical bar. In rows 30 high the first is drawn from
    // 8 to 30, a middle one from 0 to 30 and the last from 0 to 22, so the bar stops 8 short at
    // both ends of the group.
    switch (row->bracket) {
    case PartRow::Bracket::none:
        break;
    case PartRow::Bracket::first:
        p.fillRect(QRectF(bx, 8, 2, h - 8), Theme::border());
        break;
    case PartRow::Bracket::middle:
        p.fillRect(QRectF(bx, 0, 2, h), Theme::border());
        break;
    case PartRow::Bracket::last:
        p.fillRect(QRectF(bx, 0, 2, h - 8), Theme::border());
        break;
    }
    const PartRowWords words = row->words(session_.calendar().zone);
    text(p, g.start, Theme::Font::value(), Theme::ink(), LibraryWords::q(words.starts));
    const QString length = LibraryWords::q(words.length);
    // The dot follows the end of the text, not the column's edge, so the text's advance is needed.
    // toolTip and reading measure it the same way to find the dot again.
    const double lw = QFontMetricsF(Theme::Font::value()).horizontalAdvance(length);
    text(p, g.length, Theme::Font::value(), Theme::inkSecondary(), length);
    if (row->hasGaps()) {
        p.setPen(Qt::NoPen);
        p.setBrush(Theme::gapMark());
        p.drawEllipse(gapDotRect(g, lw, h));
    }
    // A part without a level graph in the session leaves its level column blank, gaps included;
    // the rest of the row is still drawn.
    const auto graph = session_.fields().levelGraphs.find(row->uri);
    if (graph != session_.fields().levelGraphs.end()) {
        const QRectF level(g.level.left(), (h - 14) / 2, g.level.width(), 14);
        const LevelBarGeometry bars = levelBarRects(graph->second, row->gapFractions, level.width(), level.height());
        p.save();
        p.translate(level.topLeft());
        const QColor bar = look.playing ? Theme::accent() : Theme::inkTertiary();
        for (const QRectF& r : bars.bars) {
            p.fillRect(r, bar);
        }
        // Painted after the bars so that a gap shows on top of any bar it meets.
        for (const QRectF& r : bars.gaps) {
            p.fillRect(r, Theme::gapMark());
        }
        p.restore();
    }
    text(p, g.peak, Theme::Font::value(), row->clipped() ? Theme::accentRec() : Theme::inkSecondary(),
         LibraryWords::q(words.peak), Qt::AlignRight | Qt::AlignVCenter);
    text(p, g.size, Theme::Font::value(), Theme::inkMuted(), LibraryWords::q(words.size),
         Qt::AlignRight | Qt::AlignVCenter);
}

void PageDelegate::paintStatus(QPainter& p, const PageItem& item, const QRectF& box) const {
    QColor colour = Theme::inkMuted();
    if (item.jobState == v1::DEGRADED) {
        colour = Theme::caution();
    } else if (item.jobState == v1::FAILED) {
        colour = Theme::accentRec();
    }
    p.setFont(Theme::Font::footnote());
    p.setPen(colour);
    // sizeHint stops at two lines, so longer text would otherwise run down into the next item.
    p.setClipRect(box);
    p.drawText(box.adjusted(speechIndent + 6, 0, -6, 0), Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap,
               LibraryWords::q(item.text));
}

void PageDelegate::paintLine(QPainter& p, const PageItem& item, const QRectF& box) const {
    const SpeechLine& line = *item.line;
    const SessionFields& f = session_.fields();
    // Both the part and the over must match. When a part plays with no over named, none of its
    // lines lights up.
    const bool playing = f.partPlayback.playingURI && *f.partPlayback.playingURI == line.partURI &&
                         f.partPlayback.playingOver && *f.partPlayback.playingOver == line.over;
    const bool selected = f.selectedPartURI && *f.selectedPartURI == line.partURI && f.selectedOver &&
                          *f.selectedOver == line.over;
    const QRectF frame = box.adjusted(speechIndent, 0, 0, 0);
    if (playing || selected) {
        QPainterPath bg;
        bg.addRoundedRect(frame, 4, 4);
        // A line that is both playing and selected looks like a playing one.
        p.fillPath(bg, playing ? Theme::raised() : Theme::selected());
    }
    const LineLayout l = layLine(line, frame, frame.height() - 8);
    p.setFont(Theme::Font::body());
    p.setPen(playing ? Theme::accent() : line.text.empty() ? Theme::inkFaint() : Theme::ink());
    p.drawText(l.words, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, lineWords(line));
    for (size_t i = 0; i < l.chips.size(); ++i) {
        QPainterPath chip;
        chip.addRoundedRect(l.chips[i], 3, 3);
        p.fillPath(chip, Theme::border());
        p.setFont(Theme::Font::valueSmall());
        p.setPen(Theme::inkSecondary());
        p.drawText(l.chips[i], Qt::AlignCenter | Qt::TextSingleLine, LibraryWords::q(line.callsigns[i]));
    }
    if (!l.source.isEmpty()) {
        text(p, l.source, Theme::Font::footnote(), Theme::inkFaint(), LibraryWords::q(line.sourceWords()));
    }
}

void PageDelegate::paintEarlierRow(QPainter& p, const PageModel& m, const PageItem& item, const QRectF& box) const {
    const DayRows* day = m.day(item);
    if (day == nullptr) {
        return;
    }
    p.fillRect(QRectF(box.left(), box.top(), box.width(), 1), Theme::hairline());
    const EarlierRowBoxes b = earlierRowBoxes(item.opened, box);
    // An inner save, so that the move and the turn act on the chevron alone and not on the texts
    // drawn after it.
    p.save();
    // With the origin at the chevron's centre, the quarter turn of an open row spins it in place;
    // the glyph's box runs from -6 to 6 for the same reason.
    p.translate(b.chevron.center());
    if (item.opened) {
        p.rotate(90);
    }
    p.setPen(QPen(Theme::inkFaint(), 1.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    p.drawPath(PathGlyphs::chevron(QRectF(-6, -6, 12, 12)));
    p.restore();
    text(p, b.title, Theme::Font::label(), Theme::ink(), LibraryWords::q(day->title));
    text(p, b.words, Theme::Font::label(), Theme::inkMuted(), LibraryWords::q(day->earlierWords));
    if (item.opened) {
        text(p, b.play, Theme::Font::label(), Theme::accent(), playDayWords);
    }
}

// Describes an item for assistive technologies: its name, whether it is pressed like a button, and
// the pieces inside it. Positions are relative to the item's own corner, as local starts at 0, 0.
// Pieces are added in the order they stand from left to right, and the layout helpers give the
// places at which paint draws them.
IdentifiedList::Reading PageDelegate::reading(const PageModel& model, int index, const QRect& rect) const {
    IdentifiedList::Reading r;
    const PageItem& item = model.item(index);
    const QRectF local(0, 0, rect.width(), rect.height());
    const QRectF box = content(item, local);
    const auto add = [&r](QString id, QString name, bool button, const QRectF& at) {
        r.inside.push_back({std::move(id), std::move(name), button, at.toAlignedRect()});
    };
    // hitAreas builds the same identifier, and toolTip recognises the button by this ending, so
    // the three must agree.
    const QString play = item.id + QStringLiteral(".play");
    switch (item.kind) {
    case Kind::dayHeading:
        if (const DayRows* day = model.day(item)) {
            const DayHeadingBoxes b = dayHeadingBoxes(*day, box);
            // Spoken as the day is titled; only the painted heading turns it into capitals.
            r.name = LibraryWords::q(day->title);
            add({}, r.name, false, b.title);
            add({}, LibraryWords::q(day->headWords), false, b.words);
            add(play, playDayWords, true, b.play);
        }
        break;
    case Kind::earlierRow:
        if (const DayRows* day = model.day(item)) {
            const EarlierRowBoxes b = earlierRowBoxes(item.opened, box);
            r.button = true;
            r.name = LibraryWords::q(day->title);
            add({}, r.name, false, b.title);
            add({}, LibraryWords::q(day->earlierWords), false, b.words);
            if (item.opened) {
                add(play, playDayWords, true, b.play);
            }
        }
        break;
    case Kind::strip:
        r.text = true;
        break;
    case Kind::columnHead: {
        const PartGrid g = partGrid(box.width(), box.height());
        QStringList titles;
        // The names are in ordinary case, unlike the capitals painted, and are both separate
        // pieces and the head's whole name: "Starts, Length, Level, Peak, Size".
        for (const auto& [title, at] :
             {std::pair(QStringLiteral("Starts"), g.start), std::pair(QStringLiteral("Length"), g.length),
              std::pair(QStringLiteral("Level"), g.level), std::pair(QStringLiteral("Peak"), g.peak),
              std::pair(QStringLiteral("Size"), g.size)}) {
            titles << title;
            add({}, title, false, at.translated(box.topLeft()));
        }
        r.text = true;
        r.name = titles.join(QStringLiteral(", "));
        break;
    }
    case Kind::speechStatus:
        r.text = true;
        r.name = LibraryWords::q(item.text);
        break;
    case Kind::speechLine: {
        const SpeechLine& line = *item.line;
        const QRectF frame = box.adjusted(speechIndent, 0, 0, 0);
        const LineLayout l = layLine(line, frame, frame.height() - 8);
        // Gathers what the line shows, piece by piece, so that its name is the words, the
        // callsigns and the source joined by commas, while each also stands as a piece of its own.
        QStringList label{lineWords(line)};
        add({}, label.back(), false, l.words);
        for (size_t i = 0; i < l.chips.size(); ++i) {
            label << LibraryWords::q(line.callsigns[i]);
            add({}, label.back(), false, l.chips[i]);
        }
        if (!l.source.isEmpty()) {
            label << LibraryWords::q(line.sourceWords());
            add({}, label.back(), false, l.source);
        }
        const SessionFields& f = session_.fields();
        r.button = true;
        r.name = label.join(QStringLiteral(", "));
        // The same test as paintLine uses for its selected background, so what is announced
        // matches what is seen.
        r.selected = f.selectedPartURI && *f.selectedPartURI == line.partURI && f.selectedOver &&
                     *f.selectedOver == line.over;
        break;
    }
    case Kind::moreNote:
        r.text = true;
        r.name = QStringLiteral("(more words not loaded)");
        break;
    case Kind::earlierHeading:
        r.text = true;
        r.name = QStringLiteral("Earlier");
        break;
    case Kind::partRow:
        if (const PartRow* row = model.partRow(item)) {
            const PartRowWords words = row->words(session_.calendar().zone);
            r.button = true;
            r.name =
                LibraryWords::q(words.starts + ", " + words.length + ", " + words.peak + ", " + words.size);
            // The dot has no text on screen, so it is put into words here.
            if (row->hasGaps()) {
                const PartGrid g = partGrid(box.width(), box.height());
                const double lw =
                    QFontMetricsF(Theme::Font::value()).horizontalAdvance(LibraryWords::q(words.length));
                add({}, QStringLiteral("samples dropped"), false,
                    gapDotRect(g, lw, box.height()).translated(box.topLeft()));
            }
        }
        break;
    case Kind::end:
        break;
    }
    // The tooltip at the middle of where the item takes a click says what a press does ("Play",
    // "Pause this over").
    r.description = toolTip(model, index, clickable(item, local).center().toPoint(), rect);
    // The middle of a heading normally falls outside its button, and toolTip has no words for the
    // heading itself, so the description comes back empty.
    if (item.kind == Kind::dayHeading && r.description.isEmpty()) {
        // What Space or Return on the heading does.
        r.description = playDayWords;
    }
    return r;
}

// Only the "Play day" button has an area of its own, and a closed earlier day has none because the
// button is not drawn there. The rectangles are relative to the item's corner and rounded outwards
// to whole pixels: a left edge at 550.4 becomes 550.
std::vector<std::pair<QString, QRect>> PageDelegate::hitAreas(const PageModel& model, int index, const QRect& rect) const {
    const PageItem& item = model.item(index);
    const QRectF local(0, 0, rect.width(), rect.height());
    if (item.kind == Kind::dayHeading || (item.kind == Kind::earlierRow && item.opened)) {
        QRectF box = content(item, local);
        if (item.kind == Kind::earlierRow) {
            // Must be the trim that earlierRowBoxes makes, or the click area would be taller than
            // the label's box.
            box = box.adjusted(0, 10, 0, -10);
        }
        return {{item.id + QStringLiteral(".play"), playDayRect(box).toAlignedRect()}};
    }
    return {};
}

// The point is relative to the item's corner, and of rect only the size is used. The button is
// tried before the kind of item, so that over "Play day" in an open row the tip names the button
// and not the hiding of the day.
QString PageDelegate::toolTip(const PageModel& model, int index, QPoint at, const QRect& rect) const {
    const PageItem& item = model.item(index);
    const QRectF local(0, 0, rect.width(), rect.height());
    // Where a click does nothing, the tooltip says nothing: the view hands a click on by this test.
    if (!clickable(item, local).contains(at)) {
        return {};
    }
    const QRectF box = content(item, local);
    for (const auto& [name, area] : hitAreas(model, index, rect)) {
        if (area.contains(at) && name.endsWith(QStringLiteral(".play"))) {
            return playDayWords;
        }
    }
    switch (item.kind) {
    case Kind::partRow: {
        const PartRow* row = model.partRow(item);
        if (row == nullptr) {
            return {};
        }
        if (row->hasGaps()) {
            const PartGrid g = partGrid(box.width(), box.height());
            const PartRowWords words = row->words(session_.calendar().zone);
            const double lw = QFontMetricsF(Theme::Font::value()).horizontalAdvance(LibraryWords::q(words.length));
            // Twice as wide as the dot and as tall as the row, so that it is easy to point at.
            // With a length text 50 wide it spans 52 to 60 from the column's left, around a dot
            // drawn from 54 to 58.
            const QRectF dot(box.left() + g.length.left() + lw + 2, box.top(), 8, box.height());
            if (dot.contains(at)) {
                return QStringLiteral("Samples were dropped inside this part");
            }
        }
        const RowLook look = rowLook(session_, row->uri);
        return !look.playing ? QStringLiteral("Play") : look.paused ? QStringLiteral("Resume") : QStringLiteral("Pause");
    }
    case Kind::earlierRow: {
        const DayRows* day = model.day(item);
        return day == nullptr ? QString()
               : item.opened  ? QStringLiteral("Hide ") + LibraryWords::q(day->title)
                              : QStringLiteral("Show ") + LibraryWords::q(day->title) + QStringLiteral("'s parts");
    }
    case Kind::speechLine: {
        const SpeechLine& line = *item.line;
        const QRectF frame = box.adjusted(speechIndent, 0, 0, 0);
        const LineLayout l = layLine(line, frame, frame.height() - 8);
        // Chips lie inside the line's clickable frame, so they are tried before the words for the
        // line as a whole.
        for (const QRectF& chip : l.chips) {
            if (chip.contains(at)) {
                return QStringLiteral("A callsign pattern found in the words, not a decoded identity");
            }
        }
        const SessionFields& f = session_.fields();
        const bool playing = f.partPlayback.playingURI && *f.partPlayback.playingURI == line.partURI &&
                             f.partPlayback.playingOver && *f.partPlayback.playingOver == line.over;
        if (playing) {
            const auto listed = session_.playback();
            return listed && listed->paused() ? QStringLiteral("Resume this over") : QStringLiteral("Pause this over");
        }
        return QStringLiteral("Play over %1 of part %2: what the model heard, to check by ear")
            .arg(line.over)
            .arg(line.part);
    }
    // Headings, the strip and the notes have no tip, which also leaves their description in
    // reading empty, the day heading's apart.
    default:
        return {};
    }
}

bool PageDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                             const QModelIndex& index) {
    if (event->type() != QEvent::ToolTip || !index.isValid()) {
        return QStyledItemDelegate::helpEvent(event, view, option, index);
    }
    const auto* model = static_cast<const PageModel*>(index.model());
    // The event's position and the option's rectangle are both in the view's coordinates; the
    // subtraction gives toolTip the point within the item that it expects.
    const QString tip = toolTip(*model, index.row(), event->pos() - option.rect.topLeft(), option.rect);
    if (tip.isEmpty()) {
        // Hidden explicitly, so that the tip of the item the pointer came from does not linger.
        // Returning true marks the event as handled.
        QToolTip::hideText();
        return true;
    }
    // QToolTip guesses whether its text is rich text. Converting it first shows a day's title with
    // markup characters in it letter for letter.
    QToolTip::showText(event->globalPos(), Qt::convertFromPlainText(tip), view);
    return true;
}

} // namespace corvane::app
