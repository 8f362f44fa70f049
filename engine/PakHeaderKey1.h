#pragma once
// The key word of Pak header version 1: its decimal text (KeyWordText) is the password of the
// version-1 header key. A constant of the file format, set before main and never written.
#include <cstdint>

extern const uint32_t g_nPakHeaderKey1;
