#include "SDK.h"

void TSortStringList::StringSort(bool Flag) {
    m_nLoopCount = 0;
    CustomSort([Flag](TStringList& List, int Index1, int Index2) {
        int R = List[Index1].compare(List[Index2]);
        R = R < 0 ? -1 : (R > 0 ? 1 : 0);
        return Flag ? -R : R;
    });
}
