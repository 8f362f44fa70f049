/*
 * Definitions of the shared window state; the offsets start at DefaultOffsetX and DefaultOffsetY
 * until start-up reads them from the settings.
 */
#include "TormaluneState.h"

TStringList g_RecentFiles;
TStringList g_ExceptionLog;
std::string g_sDefPwd;
std::string g_sTormaluneDefaultPassword = "Tarwk7";
std::string g_sConvertFallbackPassword = "Quesk3";

TSortStringList g_ImageFileList;
int32_t g_nOffsetX = 24;
int32_t g_nOffsetY = -50;
torm::TRect g_SameCutRect;
bool g_boSameCutRect = false;
