#pragma once
// For Tormalune's window tests: a fixture that starts the main window on a temporary program
// folder, with every prompt answered by the test.
#include "IniFile.h"
#include "TestWindow.h"
#include "TormaluneMain.h"

#include <QTimer>

#include <string>
#include <utility>
#include <vector>

namespace tormtest {

class TWindowTest : public wintest::TWindowTest<TfrmMain> {
protected:
    // Writes keys of the settings file's section "Config" before the window starts.
    void WriteSettings(const std::vector<std::pair<std::string, std::string>>& Keys) {
        TIniFile Ini(Dir / "Tormalune.ini");
        for (const auto& [Key, Value] : Keys)
            Ini.WriteString("Config", Key, Value);
    }
    // Starts the window (its one-second timer stopped) and waits until it is shown.
    void Start() {
        wintest::TWindowTest<TfrmMain>::Start([this](TfrmMain& W) {
            W.LogFileName = Dir / "SaldrevikLog.txt";
            W.Timer1->stop();
        });
    }
};

} // namespace tormtest
