#pragma once
// String lists of the editors: one that carries a lock for its users, and one that sorts
// its strings as text or by the number in their file names.
#include "StringList.h"

#include <cstdint>
#include <mutex>

// A string list with a lock of its own. None of the list's operations takes the lock: a
// list shared between threads is guarded by its users.
class TGStringList : public TStringList {
public:
    std::mutex CriticalSection;
};

class TSortStringList : public TGStringList {
public:
    int32_t m_nLoopCount = 0;
    // Sorts ascending (Flag false) or descending (Flag true) by an ordinal, case-sensitive
    // compare. The strings are UTF-8, so this is code-point order; it differs from UTF-16
    // code-unit order (the order of lists sorted on Windows) only between characters above
    // U+FFFF and those from U+E000 to U+FFFF, which file names here do not mix in practice.
    void StringSort(bool Flag);
    // Sorts file names by the number their name stem reads as (ExtractNameNoExt with the
    // extension matched case-sensitively, then a whole decimal number; 0 when it is none),
    // ascending (Flag false) or descending (Flag true): C:\pics\00012.bmp sorts as 12.
    // Each number is read once; names of equal number keep their order.
    void NumberSort(bool Flag);
};
