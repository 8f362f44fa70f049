#include "SDK.h"

#include "HUtil32.h"

#include <vector>

void TSortStringList::StringSort(bool Flag) {
    m_nLoopCount = 0;
    CustomSort([Flag](TStringList& List, int Index1, int Index2) {
        int R = List[Index1].compare(List[Index2]);
        R = R < 0 ? -1 : (R > 0 ? 1 : 0);
        return Flag ? -R : R;
    });
}

void TSortStringList::NumberSort(bool Flag) {
    std::vector<int32_t> Numbers(size_t(Count()), 0); // a name that is no number stays 0
    for (int i = 0; i < Count(); ++i)
        TryParseDecimal(ExtractNameNoExt(Strings(i), TExtMatch::CaseSensitive), Numbers[size_t(i)]);
    // CustomSort hands over the indexes of the list as it was before the sort.
    CustomSort([&](TStringList&, int Index1, int Index2) {
        const int32_t A = Numbers[size_t(Index1)], B = Numbers[size_t(Index2)];
        const int R = (A > B) - (A < B);
        return Flag ? -R : R;
    });
}
