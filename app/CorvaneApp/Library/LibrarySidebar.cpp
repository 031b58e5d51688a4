/*
 * Builds the sidebar's column once and then keeps it in step with the session. What the user does
 * goes into the session: a typed query through setRecordingsQuery, a pressed row or Return through
 * choose. Three watches bring changes back to refresh, which writes the session's fields into the
 * widgets and hands the channels that pass the query to the model. Two of the watches set
 * channelsStale_ first, so that the full channel list is fetched again, while a query change only
 * filters the copy kept in channels_.
 */
#include "Library/LibrarySidebar.hpp"

#include "Library/ChannelList.hpp"
#include "Library/LibraryTold.hpp"
#include "Library/LibraryWords.hpp"
#include "Library/StoreFooter.hpp"
#include "Session/AppSession.hpp"
#include "Theme/FocusRing.hpp"
#include "Theme/PathGlyphs.hpp"
#include "Theme/TabPart.hpp"
#include "Theme/Theme.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>
#include <iterator>

namespace corvane::app {

namespace {

// The search row's rounded frame with the magnifier before the field.
class SearchFrame : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath frame;
        // Half a pixel in on each side puts the 1-pixel outline on pixel centres; on the bare edge
        // half of it would fall outside the widget and be clipped.
        frame.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
        p.fillPath(frame, Theme::ground());
        p.setPen(QPen(Theme::border(), 1));
        p.drawPath(frame);
        // The constructor works out the field's left margin from the same font height and the same
        // 0.7, so the two must change together. The box is centred vertically: in a frame 28 high
        // with s = 10 it starts at y = 9.
        const double s = QFontMetricsF(Theme::Font::fieldGlyph()).height() * 0.7;
        const QRectF box(8, (height() - s) / 2, s, s);
        p.setPen(QPen(Theme::inkFaint(), 1.4, Qt::SolidLine, Qt::RoundCap));
        p.setBrush(Qt::NoBrush);
        p.drawPath(PathGlyphs::magnifier(box));
    }
};

QLabel* footnote(const QString& text, QWidget* parent) {
    auto* l = new QLabel(text, parent);
    // The notice repeats the typed query, which a label left to detect the format itself could
    // take for markup.
    l->setTextFormat(Qt::PlainText);
    l->setFont(Theme::Font::footnote());
    QPalette p = l->palette();
    p.setColor(QPalette::WindowText, Theme::inkFaintest());
    l->setPalette(p);
    return l;
}

} // namespace

// The callbacks run refresh, which uses the widgets made in the body, so the first refresh comes
// at the end, once they all exist. The watches are the last members declared and so are destroyed
// first, before the lists their callbacks use.
LibrarySidebar::LibrarySidebar(AppSession& session, QWidget* parent)
    : QWidget(parent), session_(session),
      watch_(session,
             {Field::recordingsQuery, Field::selectedRecordingChannel, Field::connection, Field::speechLines},
             [this] { refresh(); }),
      channelsWatch_(session, {Field::recordings, Field::bookmarks}, [this] {
          channelsStale_ = true;
          refresh();
      }),
      jobsWatch_(session, {Field::state}, [this] {
          // A playback tick changes the state too: only a changed job list can change a row.
          const auto replaced = [](const corvane::v1::Job&, const corvane::v1::Job&) { return false; };
          // Compared with the list as the last refresh saw it; refresh stores the current one, so
          // the same change is not acted on twice.
          if (!session_.fields().state.jobs.equals(jobsSeen_, replaced)) {
              channelsStale_ = true;
              refresh();
          }
      }) {
    setObjectName(QStringLiteral("library.sidebar"));
    declareTabPart(this, TabPart::librarySidebar);
    setFixedWidth(236);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    searchRow_ = new QWidget(this);
    auto* outer = new QHBoxLayout(searchRow_);
    outer->setContentsMargins(14, 12, 14, 10);
    auto* frame = new SearchFrame(searchRow_);
    auto* inner = new QHBoxLayout(frame);
    // Rounded up so that the text clears the whole glyph: a font height of 14 gives 9.8, so 10,
    // and a left margin of 8 + 10 + 6 = 24.
    const int glyph = int(std::ceil(QFontMetricsF(Theme::Font::fieldGlyph()).height() * 0.7));
    inner->setContentsMargins(8 + glyph + 6, 5, 8, 5);
    search_ = new QLineEdit(frame);
    search_->setObjectName(QStringLiteral("library.search"));
    search_->setPlaceholderText(QStringLiteral("Search recordings"));
    search_->setAccessibleName(search_->placeholderText());
    search_->setFrame(false);
    search_->setFont(Theme::Font::label());
    search_->setFixedHeight(15);
    search_->setTextMargins(0, 0, 0, 0);
    QPalette sp = search_->palette();
    // SearchFrame paints the ground behind the field; an opaque base would cover it with a
    // rectangle.
    sp.setColor(QPalette::Base, Qt::transparent);
    sp.setColor(QPalette::Text, Theme::ink());
    sp.setColor(QPalette::PlaceholderText, Theme::inkFaint());
    search_->setPalette(sp);
    inner->addWidget(search_);
    focusRingAround(search_, frame);
    outer->addWidget(frame);
    column->addWidget(searchRow_);

    notice_ = footnote(QString(), this);
    notice_->setContentsMargins(14, 6, 14, 6);
    notice_->setWordWrap(true);
    column->addWidget(notice_);

    list_ = new IdentifiedList(this);
    list_->setObjectName(QStringLiteral("library.channels"));
    list_->setAccessibleName(QStringLiteral("Channels"));
    model_ = new ChannelListModel(list_);
    list_->setModel(model_);
    list_->setItemDelegate(new ChannelDelegate(list_));
    column->addWidget(list_, 1);

    empty_ = footnote(QStringLiteral("Nothing kept yet. Switch on Record transmissions on a channel, or run corv record."),
                      this);
    empty_->setWordWrap(true);
    empty_->setContentsMargins(14, 14, 14, 0);
    empty_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    column->addWidget(empty_);
    // While the list shows, its stretch of 1 takes the spare height. With the list hidden this
    // empty stretch takes it, and the footer stays at the bottom.
    column->addStretch(0);

    footer_ = new StoreFooter(session, this);
    column->addWidget(footer_);

    // Any change of the words filters, typed or set through an assistive technology; the session's own
    // query written back into the field is the same query and changes nothing.
    QObject::connect(search_, &QLineEdit::textChanged, this, [this](const QString& text) {
        if (text.toStdString() != session_.fields().recordingsQuery) {
            session_.setRecordingsQuery(text.toStdString());
        }
    });
    QObject::connect(search_, &QLineEdit::returnPressed, this, [this] {
        const RecordingTime now = session_.wallNow();
        // Return takes the first channel that passes, in the session's order, and does nothing
        // when none does.
        for (const RecordingChannel& c : session_.recordingChannels()) {
            if (passes(c, now)) {
                choose(c);
                return;
            }
        }
    });
    list_->setReading(&ChannelDelegate::reading);
    list_->setPress([this](const QModelIndex& index, const QString&) {
        const auto& shown = model_->channels();
        if (index.row() < int(shown.size())) {
            // A copy, because choosing changes the selection, and a refresh that follows replaces
            // the model's channels while choose still reads this one.
            const RecordingChannel channel = shown[size_t(index.row())];
            choose(channel);
        }
    });
    // A click makes the same press call as an accessibility action does, so both end in choose.
    QObject::connect(list_, &QAbstractItemView::clicked, this,
                     [this](const QModelIndex& index) { list_->press(index, {}); });
    // Taken before the first refresh, so that a query already in the session does not count as new
    // and start a speech search.
    seenQuery_ = session.fields().recordingsQuery;
    refresh();
}

bool LibrarySidebar::passes(const RecordingChannel& channel, RecordingTime now) const {
    if (channel.matches(session_.fields().recordingsQuery, now, session_.calendar())) {
        return true;
    }
    // Only a channel with speech loaded can have a transcript hit; most have none.
    const auto& lines = session_.fields().speechLines;
    // Speech lines are looked up by the recording's job ID; an entry without lines counts as no
    // speech.
    const bool spoken = std::any_of(channel.recordings.begin(), channel.recordings.end(), [&](const RecordingSummary& r) {
        const auto it = lines.find(r.jobID);
        return it != lines.end() && !it->second.empty();
    });
    return spoken && session_.speechHit(channel).has_value();
}

std::vector<RecordingChannel> LibrarySidebar::shownChannels() const { return shownOf(session_.recordingChannels()); }

std::vector<RecordingChannel> LibrarySidebar::shownOf(const std::vector<RecordingChannel>& channels) const {
    // Only the ones that pass are copied: a query usually leaves a few of thousands.
    const RecordingTime now = session_.wallNow();
    std::vector<RecordingChannel> shown;
    std::copy_if(channels.begin(), channels.end(), std::back_inserter(shown),
                 [&](const RecordingChannel& c) { return passes(c, now); });
    return shown;
}

void LibrarySidebar::choose(const RecordingChannel& channel) {
    // The page's header words, as they show once it is chosen.
    const std::vector<corvane::v1::Job> jobs(session_.fields().state.jobs.begin(),
                                             session_.fields().state.jobs.end());
    const auto groups = Recordings::groups(channel.recordings, session_.fields().manifests, jobs);
    // Put together before the selection changes, while the channel and the groups still belong to
    // the same state.
    const QString words =
        spokenWords(LibraryWords::q(channel.title() + ", " + LibraryWords::tuningWords(channel, groups) +
                                    ", " + Recordings::pageWords(groups)));
    // A transcript hit wins even when the channel's own words match the query too.
    if (const auto hit = session_.speechHit(channel)) {
        session_.select(*hit, channel);
    } else {
        session_.setSelectedRecordingChannel(channel.id());
    }
    tellInLibrary(this, words);
}

void LibrarySidebar::refresh() {
    const SessionFields& f = session_.fields();
    jobsSeen_ = f.state.jobs;
    const QString query = LibraryWords::q(f.recordingsQuery);
    // Written only when different: setText moves the cursor to the end and clears the undo
    // history, which would disturb typing in the middle of a word.
    if (search_->text() != query) {
        search_->setText(query);
    }
    if (f.recordingsQuery != seenQuery_) {
        // Stored before the search starts, so that a refresh set off by the search finds the query
        // already seen and does not start it again.
        seenQuery_ = f.recordingsQuery;
        session_.searchSpeech();
    }
    // The channels are made again only when the listing, the bookmarks or the jobs changed, not on
    // a keystroke.
    if (channelsStale_) {
        channels_ = session_.recordingChannels();
        channelsStale_ = false;
    }
    const bool any = !channels_.empty();
    std::vector<RecordingChannel> shown = shownOf(channels_);
    // With no channels at all only the empty text stands in the middle. With channels but no match
    // the search row must stay, or the query could not be changed back.
    searchRow_->setVisible(any);
    list_->setVisible(any);
    empty_->setVisible(!any);
    // Its words are set only while it shows: each key typed changes them, and a hidden label renamed
    // is still an event on the bus.
    const bool none = any && shown.empty();
    if (none) {
        notice_->setText(QStringLiteral("No channel matches \u201C") + query + QStringLiteral("\u201D."));
    }
    notice_->setVisible(none);
    footer_->setVisible(f.connection.status == MirrorConnection::Status::live);
    // The move empties shown, so it comes after the test for no match above.
    model_->set(std::move(shown), f.selectedRecordingChannel, session_.wallNow(), session_.calendar());
}

void LibrarySidebar::paintEvent(QPaintEvent*) {
    QPainter(this).fillRect(rect(), Theme::panel());
}

} // namespace corvane::app
