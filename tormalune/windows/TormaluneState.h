#pragma once
// What Tormalune's windows share beyond the engine's program-wide state (VShare.h: the open
// archive g_GameImages, the busy flag g_boBusy, the selection, the program folder, the
// single-picture export's target): the recent files, the collected error messages, the
// passwords offered in the prompts. Used from the window thread only.
#include "StringList.h"

#include <cstdint>
#include <string>

// Recent archive paths, newest first, at most 20.
extern TStringList g_RecentFiles;
// Messages of unhandled errors collected since start; written out at exit.
extern TStringList g_ExceptionLog;
// The setting "DefPwd" as read at start-up (empty when missing or empty): offered in the
// password prompts. Never written back.
extern std::string g_sDefPwd;
// Images reported by the archive while it loads (the progress counter).
extern int32_t g_nReadCount;
// The password a Pak or Min opens with when the prompt is answered with nothing and DefPwd
// is empty ("Tarwk7"); a setting of the program, not a literal of the dialogs.
extern std::string g_sTormaluneDefaultPassword;
// The password the conversion's target takes when its password box is empty ("Quesk3").
extern std::string g_sConvertFallbackPassword;
