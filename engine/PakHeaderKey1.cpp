/*
 * Defines the version-1 Pak header key word.
 */
#include "PakHeaderKey1.h"

const uint32_t g_nPakHeaderKey1 = 2718281828u;
