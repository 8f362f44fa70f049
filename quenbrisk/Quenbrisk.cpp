// Quenbrisk: builds WZL/WZX archives in batch from dropped folders of numbered pictures.
#include <QApplication>

#include "MainUnit.h"

int main(int argc, char** argv) {
    QApplication App(argc, argv);
    App.setApplicationName(QStringLiteral("Quenbrisk"));
    TfrmMain Main;
    Main.show();
    return App.exec();
}
