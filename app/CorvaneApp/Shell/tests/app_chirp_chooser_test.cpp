#include "AccessibilityAudit.hpp"
#include "Shell/ChirpChooser.hpp"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QLineEdit>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>

#include <string>
#include <vector>

namespace corvane::app {
namespace {

// Each pop-up window shown while it lives, as the bus gets it: its class name.
class PopupsShown {
public:
    PopupsShown() { shown().clear(); }
    ~PopupsShown() { shown().clear(); }
    bool listening() const { return bus_.listening(); }
    std::vector<std::string> all() const { return shown(); }

private:
    static std::vector<std::string>& shown() {
        static std::vector<std::string> popups;
        return popups;
    }
    static void record(QAccessibleEvent* event) {
        auto* widget = qobject_cast<QWidget*>(event->object());
        if (event->type() == QAccessible::ObjectShow && widget != nullptr && widget->isWindow() &&
            widget->windowType() == Qt::Popup) {
            shown().push_back(widget->metaObject()->className());
        }
    }
    testing::BusListener bus_{&record};
};

// A path typed into the chooser's name field opens no window of its own over it: a completion list
// open as Return accepts goes with the dialog and leaves the window manager no window to give the
// keyboard back to, so the person is left nowhere. The path typed is the one answered.
TEST(ChirpChooserTest, APathTypedOpensNoPopUpAndIsTheAnswer) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    for (const char* name : {"walk.csv", "walkabout.csv"}) {
        QFile file(dir.filePath(QString::fromLatin1(name)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    QWidget parent;
    parent.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&parent));
    std::vector<std::optional<std::string>> answers;
    QPointer<QFileDialog> dialog =
        ChirpChooser::open(&parent, [&](std::optional<std::string> p) { answers.push_back(p); });
    ASSERT_TRUE(dialog);
    dialog->setDirectory(dir.path());
    ASSERT_TRUE(QTest::qWaitForWindowActive(dialog));
    // The folder listed, as a person reaching the field finds it: completions are there to offer.
    auto* model = dialog->findChild<QFileSystemModel*>();
    ASSERT_NE(model, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return model->rowCount(model->index(dir.path())) == 2; }));
    auto* field = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    ASSERT_NE(field, nullptr);
    field->setFocus(Qt::TabFocusReason);
    PopupsShown popups;
    ASSERT_TRUE(popups.listening());
    QTest::keyClicks(field, QStringLiteral("walk"));
    QCoreApplication::processEvents();
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
    EXPECT_EQ(popups.all(), std::vector<std::string>{});
    QTest::keyClicks(field, QStringLiteral(".csv"));
    QTest::keyClick(field, Qt::Key_Return);
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers.front(), dir.filePath(QStringLiteral("walk.csv")).toStdString());
}

} // namespace
} // namespace corvane::app
