#include "DialogBase.h"
#include "TestApp.h"

#include <QCloseEvent>
#include <gtest/gtest.h>

namespace {
struct TLongRunDialog : TDialogBase {
    bool Running = true;
    bool CanClose() const override { return !Running; }
};
} // namespace

TEST(DialogBase, RefusesToCloseWhileCanCloseIsFalse) {
    TestApp();
    TLongRunDialog Dlg;
    Dlg.show();
    Dlg.reject();
    EXPECT_TRUE(Dlg.isVisible());
    EXPECT_FALSE(Dlg.close());
    EXPECT_TRUE(Dlg.isVisible());
    Dlg.Running = false;
    Dlg.reject();
    EXPECT_FALSE(Dlg.isVisible());
    EXPECT_EQ(Dlg.result(), QDialog::Rejected);
}
