#include "PanelHarness.h"
#include "PanelTranslation.h"

#include <QCoreApplication>
#include <QLineEdit>
#include <QPushButton>

#include <gtest/gtest.h>

namespace {

// The test runs with German as the system's language, and its build puts a German
// translation of two texts where an installed program's translations lie.
TEST(Translation, OneInstalledForTheSystemsLanguageIsLoaded)
{
    InstallPanelTranslation(*QCoreApplication::instance());
    PanelHarness panel;
    EXPECT_EQ(panel.Button("btnStop")->text(), "HALT");
    EXPECT_EQ(panel.Text("txtStatus")->text(), "Stillstand");
    EXPECT_EQ(panel.Button("btnClose")->text(), "Close") << "a text it does not translate keeps its original";
}

} // namespace
