#pragma once

#include "CorvaneClient/Plan/Bookmarks.hpp"

#include <QWidget>

#include <string>

class QLabel;

namespace corvane::app {

class AppSession;
class BookmarkField;

// A bookmark's Tone and Note rows: the tone beside the tone heard on the channel, the session's
// refusal of a typed tone under it, then the note. Made for one bookmark id, and only ever edits it.
class BookmarkFieldsView : public QWidget {
public:
    BookmarkFieldsView(AppSession& session, const Bookmark& bookmark, const std::string& identifier,
                       bool showsHeard, bool onAir, QWidget* parent = nullptr);
    // The same bookmark as stored now, and how the block shows it.
    void follow(const Bookmark& bookmark, const std::string& identifier, bool showsHeard, bool onAir);
    const std::string& bookmarkID() const { return id_; }
    BookmarkField* toneField() const { return tone_; }
    BookmarkField* noteField() const { return note_; }
    QLabel* toneError() const { return toneError_; }
    QLabel* heard() const { return heard_; }

private:
    AppSession& session_;
    std::string id_;
    BookmarkField* tone_;
    BookmarkField* note_;
    QLabel* heard_;
    QLabel* toneError_;
};

} // namespace corvane::app
