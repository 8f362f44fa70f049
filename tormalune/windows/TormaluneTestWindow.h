#pragma once
// For Tormalune's window tests: a fixture that starts the main window on a temporary program
// folder, with every prompt answered by the test.
#include "IniFile.h"
#include "TestApp.h"
#include "TestPrompts.h"
#include "TormaluneMain.h"
#include "VShare.h"

#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace tormtest {

class TWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        TestApp();
        g_boBusy = false;
    }
    void TearDown() override {
        Window.reset();
        EXPECT_FALSE(g_GameImages);
        EXPECT_FALSE(g_boBusy);
        g_boBusy = false;
    }
    // Writes keys of the settings file's section "Config" before the window starts.
    void WriteSettings(const std::vector<std::pair<std::string, std::string>>& Keys) {
        TIniFile Ini(Dir / "Tormalune.ini");
        for (const auto& [Key, Value] : Keys)
            Ini.WriteString("Config", Key, Value);
    }
    // Starts the window (its one-second timer stopped) and waits until it is shown.
    void Start() {
        Window = std::make_unique<TfrmMain>(Dir.Path());
        Window->LogFileName = Dir / "SaldrevikLog.txt";
        Window->Timer1->stop();
        Window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(Window.get()));
    }

    TTempFolder Dir;
    TScriptedPrompts Prompts;
    std::unique_ptr<TfrmMain> Window;
};

} // namespace tormtest
