// The program entry of Saldrevik: the application object, the main window, the event loop.
#include "Application.h"
#include "Main.h"
#include "VShare.h"

int main(int argc, char** argv) {
    PrepareProgram();
    TGuardedApplication App(argc, argv);
    QString Missing;
    InstallQtTranslations(App, &Missing);
    TfrmMain frmMain;
    frmMain.show();
    if (!Missing.isEmpty()) {
        WriteLog(Missing.toStdString(), true);
        ShowStartNotice(frmMain, Missing);
    }
    return App.exec();
}
