// The monster batch import of the main window: folders named after known monsters, each with
// one sub-folder of pictures per action, go into the game's monster archives
// ("Data/Mon%d.pak" of the game folder) at the frames of their actions.
#include "MonsterImport.h"

#include "FileFind.h"
#include "FolderIndex.h"
#include "InPutManyDlg.h"
#include "Prompts.h"
#include "QtText.h"
#include "SelectPath.h"
#include "StringList.h"
#include "ThumbGrid.h"
#include "TormaluneMain.h"
#include "TormaluneSettings.h"
#include "VShare.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QStringList>

bool ActionSpan(int32_t Base, const TSpriteAction& Action, TActionSpan& Span) {
    if (Action.wFrame == 0) return false;
    Span.First = Base + Action.nStartFrame;
    Span.Last = Span.First + (int32_t(Action.wFrame) + Action.wSkip) * 8 - 1;
    return true;
}

namespace {

// The folder without one trailing separator.
std::string WithoutSeparator(std::string Folder) {
    if (!Folder.empty() && (Folder.back() == '/' || Folder.back() == '\\')) Folder.pop_back();
    return Folder;
}

} // namespace

void TfrmMain::btnPathButtonClick() {
    QString Folder = btnPath->text().trimmed();
    if (BrowseForFolder(QStringLiteral("浏览文件夹"), QString(), Folder, this))
        btnPath->setText(Folder);
}

void TfrmMain::btnBatchClick() {
    const std::string Folder = btnPath->text().trimmed().toStdString();
    if (Folder.empty()) return;
    TStringList Monsters;
    ListSubfolders(WithSeparator(Folder), &Monsters);
    // The monsters' archives are looked up in one listing of the game's "Data" folder.
    const std::string Data = FindFolderCaseBlind(WithSeparator(m_sGamePath) + "Data");
    const TFolderIndex Archives = Data.empty() ? TFolderIndex() : TFolderIndex(Data);
    for (int i = 0; i < Monsters.Count(); ++i)
        BatchImportMonster(Monsters[i], &Archives);
}

void TfrmMain::BatchImportMonster(const std::string& Folder, const TFolderIndex* Archives) {
    const std::string Dir = WithoutSeparator(Folder);
    if (Dir.empty() || FindFolderCaseBlind(Dir).empty()) {
        ShowMessage(this, QStringLiteral("图像文件夹不存在!\r\n") + Q(Dir));
        return;
    }
    const std::string MonsterName = ExtractFileName(Dir);
    const TMonsterItem* Monster = FindMonsterByName(MonsterName);
    if (!Monster) return;
    const std::string Name = "Mon" + std::to_string(Monster->nAppearance / 10 + 1) + ".pak";
    const std::string Wanted = WithSeparator(m_sGamePath) + "Data/" + Name;
    // Not in the listing: the path is looked up by itself, which also tries the other
    // spellings of "Data".
    std::string Path = Archives ? Archives->FindFile(Name) : std::string();
    if (Path.empty()) Path = FindFileCaseBlind(Wanted);
    if (Path.empty()) {
        ShowMessage(this, QStringLiteral("资源文件不存在!\r\n") + Q(Wanted));
        return;
    }
    OpenArchive(Path, "");
    // Only the monster's own archive takes its pictures (an archive left open because the
    // opening was refused is not it).
    if (!g_GameImages || g_GameImages->FileName() != Path) return;
    const int32_t Base = GetMonsterFrameOffset(Monster->nAppearance);
    SelectImageCell(Base);
    const TMonsterActions& Table =
        GetActionTable(Monster->nActionKind, uint16_t(Monster->nAppearance));
    TStringList Actions;
    ListSubfoldersRecursive(Dir, &Actions);
    cbbActionList->clear();
    ProgressBar->setRange(0, Actions.Count());
    ProgressBar->setValue(0);
    ProgressBar->show();

    QStringList Failures, Overflows;
    for (int i = 0; i < Actions.Count(); ++i) {
        const std::string ActionName = ExtractFileName(Actions[i]);
        const TSpriteAction* Action = FindActionFrames(&Table, ActionName);
        TActionSpan Span;
        // An action the monster does not have (an empty slot) takes nothing.
        if (Action && ActionSpan(Base, *Action, Span)) {
            const int32_t Count = g_GameImages ? g_GameImages->ImageCount() : 0;
            if (Span.First < 0 || Span.Last >= Count) {
                Failures << QString::asprintf("[%s]: 动作的帧 %d-%d 不在资源文件中(共 %d 个图片)",
                                              ActionName.c_str(), Span.First, Span.Last, Count);
            } else {
                stat1->setText(QString::asprintf(" 正在导入[%s]: %s ..", MonsterName.c_str(),
                                                 ActionName.c_str()));
                QCoreApplication::processEvents();
                if (!frmInPutManyDlg->ImportFiles(Actions[i] + "/", Span.First, Span.Last, 1,
                                                  Action->wFrame, Action->wSkip, 0, 0, 1, 2,
                                                  true)) {
                    Failures << Q("[" + ActionName + "]: ") +
                                    QStringLiteral("资源文件已关闭或正在处理其他操作");
                } else {
                    const TImportOutcome& Outcome = frmInPutManyDlg->LastImport();
                    if (Outcome.Failed)
                        Failures << Q("[" + ActionName + "]: " + Outcome.Failure);
                    else if (Outcome.NotFitted > 0)
                        Overflows << QString::asprintf("[%s]: %d 个图片超出动作的帧数, 未导入",
                                                       ActionName.c_str(), Outcome.NotFitted);
                    if (g_GameImages && !g_GameImages->Initialized()) LetArchiveGo();
                }
            }
        }
        ProgressBar->setValue(i + 1);
    }
    stat1->clear();
    ProgressBar->hide();
    if (g_GameImages) {
        DrawGrid->DropThumbnails();
        RefreshShownPicture();
    }
    if (!Failures.isEmpty())
        ShowMessage(this, QStringLiteral("图片导入失败 ！！！\r\n") + Q(MonsterName) + "\r\n" +
                              (Failures + Overflows).join("\r\n"));
    else if (!Overflows.isEmpty())
        ShowMessage(this, Q(MonsterName) + "\r\n" + Overflows.join("\r\n"));
}
