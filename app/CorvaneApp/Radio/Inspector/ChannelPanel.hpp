#pragma once

#include <QWidget>

namespace corvane::app {

class AppSession;

// The inspector's stack of sections in their fixed order with a rule between each two, on the panel
// ground; the height left over stays empty below the last. A press that no section takes ends the
// text edit in progress.
class ChannelPanel : public QWidget {
public:
    explicit ChannelPanel(AppSession& session, QWidget* parent = nullptr);

    // Ends text editing: the focused line edit of the application, else of the first visible window
    // that has one, loses the focus and ends its edit the way that field defines. Nothing when no
    // line edit is being edited.
    static void endFieldEdit();
    // Takes the focus from field and makes sure its focus-out runs, which a field in a window that
    // is not active would not otherwise get.
    static void endEdit(QWidget* field);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
};

} // namespace corvane::app
