#pragma once
// What Tormalune's windows share beyond the engine's program-wide state (VShare.h: the open
// archive g_GameImages, the busy flag g_boBusy, the selection, the program folder, the
// single-picture export's target): the recent files, the collected error messages, the
// passwords offered in the prompts, and the batch import's scan, default offsets and crop. Used
// from the window thread only.
#include "SDK.h"
#include "StringList.h"
#include "TormPictures.h"

#include <cstdint>
#include <string>

// Recent archive paths, newest first, at most 20.
extern TStringList g_RecentFiles;
// Messages of unhandled errors collected since start; written out at exit.
extern TStringList g_ExceptionLog;
// The setting "DefPwd" as read at start-up (empty when missing or empty): offered in the
// password prompts. Never written back.
extern std::string g_sDefPwd;
// The password a Pak or Min opens with when the prompt is answered with nothing and DefPwd
// is empty ("Tarwk7"); a setting of the program, not a literal of the dialogs.
extern std::string g_sTormaluneDefaultPassword;
// The password the conversion's target takes when its password box is empty ("Quesk3").
extern std::string g_sConvertFallbackPassword;

// The full paths of the batch import's last folder scan, in the order of the numbers in their
// names; kept until the next scan.
extern TSortStringList g_ImageFileList;
// The settings OffsetX (24) and OffsetY (-50) as read once at start-up (LoadOffsetDefaults):
// where the automatic import places a frame's content relative to the frame's middle.
extern int32_t g_nOffsetX, g_nOffsetY;
// The union of the content boxes of every picture of the running automatic import; empty
// outside such a run.
extern torm::TRect g_SameCutRect;
// The state of the batch import's "相同截取范围".
extern bool g_boSameCutRect;
