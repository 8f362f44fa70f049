// The program entry of Tormalune: the application object, the default offsets of the imports
// (read before any window exists), the main window, the event loop.
#include "Application.h"
#include "InPutManyDlg.h"
#include "ProgramFolder.h"
#include "TormaluneMain.h"
#include "VShare.h"

int main(int argc, char** argv) {
    PrepareProgram();
    TGuardedApplication App(argc, argv);
    QString Missing;
    InstallQtTranslations(App, &Missing);
    g_sAppPath = ProgramFolder(ExecutableFolder(), "Tormalune");
    LoadOffsetDefaults();
    TfrmMain frmMain;
    frmMain.show();
    if (!Missing.isEmpty()) {
        frmMain.OnProgramException(Missing.toStdString());
        ShowStartNotice(frmMain, Missing);
    }
    return App.exec();
}
