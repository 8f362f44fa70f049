#pragma once
// What Tormalune knows of the game's sprite archives: where each monster, NPC and human action
// begins inside them, as built-in tables and look-ups, and the folder scans that find the
// game's numbered archive files and the action sub-folders of a sprite folder. Constant tables
// and plain functions: nothing here keeps state or opens an archive.
//
// A figure's sprites are a run of frames per appearance; every action is stored for 8
// directions one after the other, each direction as wFrame pictures followed by wSkip empty
// frames. The frame numbers here are indexes into the archive that holds the figure.
#include "StringList.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

// One action of a sprite: direction d (0 to 7) occupies the frames from
// nStartFrame + d * (wFrame + wSkip) on, the whole action 8 * (wFrame + wSkip) frames.
struct TSpriteAction {
    int32_t nStartFrame; // first frame of direction 0, from the appearance's first frame
    uint16_t wFrame;     // pictures per direction
    uint16_t wSkip;      // empty frames after the pictures of each direction
};

// The actions of one kind of monster. A slot of 0/0/0 is an action the monster does not have.
constexpr int MonsterActionCount = 6;
struct TMonsterActions {
    TSpriteAction Slots[MonsterActionCount];
};
// The names of the monster slots, in slot order: the display name first, then the other name
// by which a sprite sub-folder is recognised (empty when there is none).
extern const std::array<std::array<std::string_view, 2>, MonsterActionCount> g_MonsterActionNames;
// The 60 built-in monster action tables, numbered 0 to 59. Tables that hold the same values
// stay separate entries: the selection by kind names them by number.
extern const std::array<TMonsterActions, 60> g_MonsterActions;

// The actions of the human sprites (also of weapon and hair sprites). Only the first frame of
// each is used; their frame and skip counts are not, and are 0.
constexpr int HumanActionCount = 11;
struct THumanActions {
    TSpriteAction Slots[HumanActionCount];
};
extern const std::array<std::string_view, HumanActionCount> g_HumanActionNames;
extern const THumanActions g_HumanActions;

// One known monster. Its sprites lie in the game file "Mon" + (nAppearance div 10 + 1),
// beginning at frame GetMonsterFrameOffset(nAppearance); a sprite folder named sName holds
// its pictures.
struct TMonsterItem {
    std::string_view sName;
    int32_t nActionKind; // selects its action table (GetActionTable)
    int32_t nAppearance;
};
// The 143 known monsters, searched in this order.
extern const std::array<TMonsterItem, 143> g_MonsterTable;

// The archive extensions a game file name is tried with, in this order.
extern const std::array<std::string_view, 4> g_ArchiveExts;

// Adds the human actions to List, each as its name with its first frame as the item's object
// (see ListMonsterActions). False when no list is given.
bool ListHumanActions(TStringList* List);
// Adds the actions of Table to List, in slot order, each as its display name with its first
// frame as the item's object: the first slot when its first frame is 0 or more, every later
// slot only when its first frame is above that of the last slot added. False when no list is
// given.
bool ListMonsterActions(const TMonsterActions& Table, TStringList* List);
// The slot of Table one of whose names is Name (exact bytes), the slots and their names tried
// in order; none without a table or a match.
const TSpriteAction* FindActionFrames(const TMonsterActions* Table, const std::string& Name);
// The first monster whose name is Name (exact bytes), or none.
const TMonsterItem* FindMonsterByName(const std::string& Name);
// The first monster of that appearance, or none.
const TMonsterItem* FindMonsterByAppearance(int32_t Appearance);
// The action table of a monster kind: one of g_MonsterActions, table 9 for a kind without a
// table of its own. Kinds 19 and 50 choose by the appearance as well.
const TMonsterActions& GetActionTable(int32_t Kind, uint16_t Appearance);
// First frame of an appearance inside its Mon file; 0 from 1000 on.
int32_t GetMonsterFrameOffset(int32_t Appearance);
// First frame of an NPC: numbers 0 to 102 lie in the game file "NPC", 300 to 323 in "NPC2";
// 0 for any other number.
int32_t GetNpcFrameOffset(int32_t Number);

// Adds the numbered game files of one kind (Prefix "Hum", "Mon", "NPC"...) found in Folder:
// every entry, file or folder, whose lower-case name begins with the lower-case prefix and,
// cut before its first ".", is the prefix alone (number -1) or the prefix and a whole decimal
// number. Each such stem is added once, lower-case, with its number as the item's object.
// Folder is found ignoring case and read in name order. Nothing happens without a list.
void ScanNumberedFiles(const std::string& Folder, const std::string& Prefix, TStringList* List);
// Compares the objects of two items of a list (below 0, 0, above 0): sorting a list of
// ScanNumberedFiles with it orders it by number, the bare prefix first.
int CompareNumberObjects(TStringList& List, int Index1, int Index2);
// Adds the full paths (Folder + "/" + name) of the sub-folders of Folder, in name order.
// Folder is found ignoring case. Nothing happens without a list.
void ListSubfolders(const std::string& Folder, TStringList* List);
// As ListSubfolders, at every depth: each folder is followed by all of its own sub-folders
// before its next sibling. A linked folder that leads back to one of its parents is listed but
// not entered again.
void ListSubfoldersRecursive(const std::string& Folder, TStringList* List);
