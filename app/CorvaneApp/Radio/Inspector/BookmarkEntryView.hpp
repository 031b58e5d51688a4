#pragma once

#include "CorvaneClient/Plan/Bookmarks.hpp"

#include <QWidget>

#include <string>

class QHBoxLayout;

namespace corvane::app {

class AppSession;
class BookmarkFieldsView;
class GlyphButton;
class ElidedLabel;
class NameField;

// One bookmark among several on the tuned frequency: its name (rename, remove) above its fields.
// Made for one bookmark id; its rename, removal and drafts reach that bookmark only.
class BookmarkEntryView : public QWidget {
public:
    BookmarkEntryView(AppSession& session, const Bookmark& bookmark, const std::string& identifier,
                      bool onAir, bool showsHeard, QWidget* parent = nullptr);
    void follow(const Bookmark& bookmark, const std::string& identifier, bool onAir, bool showsHeard);
    const std::string& bookmarkID() const { return bookmark_.ID; }
    BookmarkFieldsView* fields() const { return fields_; }
    NameField* nameField() const { return nameField_; }
    // Opened here or asked for by another part of the app.
    bool editing() const;

private:
    void setEditing(bool editing);
    void followEditing();
    AppSession& session_;
    Bookmark bookmark_;
    bool editingHere_ = false;
    QHBoxLayout* nameRow_;
    ElidedLabel* name_;
    GlyphButton* rename_;
    GlyphButton* remove_;
    NameField* nameField_ = nullptr;
    BookmarkFieldsView* fields_;
};

} // namespace corvane::app
