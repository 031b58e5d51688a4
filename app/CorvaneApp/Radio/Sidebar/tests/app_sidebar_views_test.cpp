#include "CorvaneClient/Plan/Bands.hpp"
#include "Radio/Sidebar/PlanPickerView.hpp"
#include "Radio/Sidebar/SidebarList.hpp"
#include "Radio/Sidebar/SidebarRow.hpp"
#include "SidebarFixture.hpp"
#include "Theme/NameField.hpp"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QAction>
#include <QLineEdit>
#include <QMenu>
#include <QTest>

namespace corvane::app {
namespace {

using testing::OpenSession;

struct SidebarTest : testing::SidebarFixture {
    std::unique_ptr<SidebarView> view(OpenSession& s) {
        auto v = std::make_unique<SidebarView>(s);
        v->resize(236, 700);
        activate(*v);
        return v;
    }
    static SidebarRow* row(SidebarView& v, const std::string& id) { return v.list()->row(id); }
};

TEST_F(SidebarTest, ThePlanIsLoaded) {
    ASSERT_FALSE(Bands::builtIn().empty()) << Bands::loadProblem().value_or("");
    OpenSession& s = openSidebar();
    live(s, channel(), sink());
    auto v = view(s);
    ASSERT_NE(row(*v, "sidebar.band.70cm"), nullptr);
}

} // namespace
} // namespace corvane::app
