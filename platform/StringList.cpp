/*
 * Keeps an ordered list of strings, each paired with an intptr_t object, with bounds-checked
 * access by index. When sorted, the list stays in CompareStrings order: AddObject inserts at the
 * lower bound found by binary search and applies the duplicates rule, while Put and Insert refuse
 * to run. CompareStrings compares bytes exactly or with ASCII case folding, and all sorting goes
 * through one stable permutation sort. Text joins the strings with CRLF, SetText splits on CR, LF
 * or CRLF, and files are read and written through these two.
 */
#include "StringList.h"

#include "AnsiText.h"
#include "SafeSave.h"
#include "Streams.h"

#include <algorithm>
#include <numeric>

namespace {
// Only a to z are folded; bytes above 127 are compared unchanged.
int FoldAscii(unsigned char C) {
    return (C >= 'a' && C <= 'z') ? C - 'a' + 'A' : C;
}
} // namespace

void TStringList::CheckIndex(int Index) const {
    if (Index < 0 || Index >= Count())
        throw EStringListError("List index out of bounds (" + std::to_string(Index) + ")");
}

const std::string& TStringList::Strings(int Index) const {
    CheckIndex(Index);
    return FItems[size_t(Index)].S;
}

// On a sorted list, replacing a string could break the order that Find's binary search relies on.
void TStringList::Put(int Index, std::string S) {
    if (FSorted) throw EStringListError("Operation not allowed on sorted list");
    CheckIndex(Index);
    FItems[size_t(Index)].S = std::move(S);
}

intptr_t TStringList::Objects(int Index) const {
    CheckIndex(Index);
    return FItems[size_t(Index)].Object;
}

void TStringList::SetObject(int Index, intptr_t Object) {
    CheckIndex(Index);
    FItems[size_t(Index)].Object = Object;
}

// An unsorted list appends at Count(). A sorted list inserts at Find's lower bound, for example
// "b" goes to index 1 in ["a","c"]. An equal string returns its index under dupIgnore, raises
// under dupError, and otherwise the new string is inserted before the first equal one.
int TStringList::AddObject(std::string S, intptr_t Object) {
    int Index = Count();
    if (FSorted && Find(S, Index)) {
        if (FDuplicates == TDuplicates::dupIgnore) return Index;
        if (FDuplicates == TDuplicates::dupError)
            throw EStringListError("String list does not allow duplicates");
    }
    FItems.insert(FItems.begin() + Index, TItem{std::move(S), Object});
    return Index;
}

// Index may equal Count(), which appends.
void TStringList::Insert(int Index, std::string S, intptr_t Object) {
    if (FSorted) throw EStringListError("Operation not allowed on sorted list");
    if (Index < 0 || Index > Count())
        throw EStringListError("List index out of bounds (" + std::to_string(Index) + ")");
    FItems.insert(FItems.begin() + Index, TItem{std::move(S), Object});
}

void TStringList::Delete(int Index) {
    CheckIndex(Index);
    FItems.erase(FItems.begin() + Index);
}

void TStringList::Exchange(int Index1, int Index2) {
    CheckIndex(Index1);
    CheckIndex(Index2);
    std::swap(FItems[size_t(Index1)], FItems[size_t(Index2)]);
}

int TStringList::CompareStrings(const std::string& A, const std::string& B) const {
    if (FCaseSensitive) return A.compare(B) < 0 ? -1 : (A == B ? 0 : 1);
    // Case-blind comparison folds each byte. "abc" against "ABD" differs at index 2 ('C' < 'D'),
    // giving -1, and when one string is a prefix of the other, the shorter sorts first.
    size_t N = std::min(A.size(), B.size());
    for (size_t I = 0; I < N; ++I) {
        int D = FoldAscii(static_cast<unsigned char>(A[I])) -
                FoldAscii(static_cast<unsigned char>(B[I]));
        if (D != 0) return D < 0 ? -1 : 1;
    }
    return A.size() < B.size() ? -1 : (A.size() == B.size() ? 0 : 1);
}

// A sorted list uses binary search; an unsorted one scans and returns the first match.
int TStringList::IndexOf(const std::string& S) const {
    if (FSorted) {
        int Index;
        return Find(S, Index) ? Index : -1;
    }
    for (size_t I = 0; I < FItems.size(); ++I)
        if (CompareStrings(FItems[I].S, S) == 0) return int(I);
    return -1;
}

bool TStringList::Find(const std::string& S, int& Index) const {
    // Lower bound; with duplicates accepted this finds the first of equal strings.
    int Lo = 0, Hi = Count();
    while (Lo < Hi) {
        int Mid = Lo + (Hi - Lo) / 2;
        if (CompareStrings(FItems[size_t(Mid)].S, S) < 0)
            Lo = Mid + 1;
        else
            Hi = Mid;
    }
    Index = Lo;
    return Lo < Count() && CompareStrings(FItems[size_t(Lo)].S, S) == 0;
}

// FSorted is cleared around Sort because Sort does nothing on a sorted list, and the new
// comparison needs a new order.
void TStringList::SetCaseSensitive(bool Value) {
    if (Value == FCaseSensitive) return;
    FCaseSensitive = Value;
    if (FSorted) {
        FSorted = false;
        Sort();
        FSorted = true;
    }
}

// Turning sorting off keeps the current order.
void TStringList::SetSorted(bool Value) {
    if (Value == FSorted) return;
    if (Value) Sort();
    FSorted = Value;
}

void TStringList::SortItems(const std::function<int(int, int)>& Compare) {
    if (FItems.size() < 2) return;
    // Sort a permutation so that Compare sees the list unchanged, then apply it. A stable
    // merge sort stays in bounds even when Compare is not a consistent order.
    std::vector<int> Order(FItems.size());
    std::iota(Order.begin(), Order.end(), 0);
    std::stable_sort(Order.begin(), Order.end(), [&](int A, int B) { return Compare(A, B) < 0; });
    std::vector<TItem> Sorted;
    Sorted.reserve(FItems.size());
    for (int I : Order)
        Sorted.push_back(std::move(FItems[size_t(I)]));
    FItems = std::move(Sorted);
}

// Each sort does nothing on a sorted list, which keeps the CompareStrings order that Find needs.
void TStringList::Sort() {
    if (FSorted) return;
    SortItems(
        [this](int A, int B) { return CompareStrings(FItems[size_t(A)].S, FItems[size_t(B)].S); });
}

void TStringList::Sort(const TStringCompare& Compare) {
    if (FSorted) return;
    SortItems([&](int A, int B) { return Compare(FItems[size_t(A)].S, FItems[size_t(B)].S); });
}

// Compare gets the list and two indices and sees the list unchanged until the permutation is
// applied.
void TStringList::CustomSort(const TStringListSortCompare& Compare) {
    if (FSorted) return;
    SortItems([&](int A, int B) { return Compare(*this, A, B); });
}

// Every string, the last one included, is followed by CRLF; the loop reserves its length plus 2
// for each.
std::string TStringList::Text() const {
    size_t Len = 0;
    for (const auto& I : FItems)
        Len += I.S.size() + 2;
    std::string Out;
    Out.reserve(Len);
    for (const auto& I : FItems) {
        Out += I.S;
        Out += "\r\n";
    }
    return Out;
}

// Each CR, LF or CRLF ends one string, and a trailing break adds no empty string. "a\r\n\nb" gives
// "a", "", "b", and "a\r\r" gives "a", "".
void TStringList::SetText(std::string_view Value) {
    Clear();
    size_t Start = 0;
    while (Start < Value.size()) {
        size_t End = Value.find_first_of("\r\n", Start);
        if (End == std::string_view::npos) {
            Add(std::string(Value.substr(Start)));
            break;
        }
        Add(std::string(Value.substr(Start, End - Start)));
        Start = End +
                ((Value[End] == '\r' && End + 1 < Value.size() && Value[End + 1] == '\n') ? 2 : 1);
    }
}

// The whole file is read, decoded and then split as by SetText; SaveToFile writes the encoded Text
// through SaveFileSafely with Mode.
void TStringList::LoadFromFile(const std::string& FileName) {
    SetText(DecodeTextFile(ReadWholeFile(FileName)));
}

void TStringList::SaveToFile(const std::string& FileName, unsigned Mode) const {
    SaveFileSafely(FileName, EncodeTextFile(Text()), Mode);
}
