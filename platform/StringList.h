#pragma once
// A list of UTF-8 strings, each with an optional object value, used as the Windows
// framework's string list is used: line lists, sorted lists, text files of lines.
#include "EngineError.h"
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

// Raised for an index out of range, for Insert or Put on a sorted list, and for a
// duplicate added under dupError.
class EStringListError : public EEngineError {
public:
    using EEngineError::EEngineError;
};

// What Add does with a string already present in a sorted list.
enum class TDuplicates { dupIgnore, dupAccept, dupError };

class TStringList;
// Compares the items at Index1 and Index2: below 0, 0 or above 0.
using TStringListSortCompare = std::function<int(TStringList& List, int Index1, int Index2)>;
// Compares two strings: below 0, 0 or above 0.
using TStringCompare = std::function<int(const std::string& A, const std::string& B)>;

class TStringList {
public:
    TStringList() = default;
    virtual ~TStringList() = default;
    TStringList(const TStringList&) = default;
    TStringList& operator=(const TStringList&) = default;

    int Count() const { return int(FItems.size()); }
    const std::string& operator[](int Index) const { return Strings(Index); }
    const std::string& Strings(int Index) const;
    // Replaces the string at Index; not allowed on a sorted list.
    void Put(int Index, std::string S);
    intptr_t Objects(int Index) const;
    void SetObject(int Index, intptr_t Object);

    // Appends S (a sorted list inserts it in order); returns its index.
    int Add(std::string S) { return AddObject(std::move(S), 0); }
    int AddObject(std::string S, intptr_t Object);
    // Inserts at Index (0..Count); not allowed on a sorted list.
    void Insert(int Index, std::string S, intptr_t Object = 0);
    void Delete(int Index);
    void Clear() { FItems.clear(); }
    void Exchange(int Index1, int Index2);

    // Index of the first string equal to S under the list's comparison, -1 when none.
    int IndexOf(const std::string& S) const;
    // Binary search of a sorted list: true when S is present; Index is where it is or
    // where it would go.
    bool Find(const std::string& S, int& Index) const;

    // Comparison of strings for IndexOf, Find and the sorted order: byte order (code-point
    // order for UTF-8), ASCII letters folded unless CaseSensitive. Default: case-blind.
    bool CaseSensitive() const { return FCaseSensitive; }
    void SetCaseSensitive(bool Value);
    int CompareStrings(const std::string& A, const std::string& B) const;

    bool Sorted() const { return FSorted; }
    // Turning it on sorts the list; Add then keeps the order.
    void SetSorted(bool Value);
    TDuplicates Duplicates() const { return FDuplicates; }
    void SetDuplicates(TDuplicates Value) { FDuplicates = Value; }

    // Sorts with the list's comparison. Like CustomSort, does nothing on a sorted list.
    void Sort();
    // Sorts the strings with Compare.
    void Sort(const TStringCompare& Compare);
    // Sorts with Compare, which sees the list before the sort and the indexes of two items.
    // Equal items keep their order. Does nothing on a sorted list (it is in order already).
    void CustomSort(const TStringListSortCompare& Compare);

    // The lines, each followed by CR LF.
    std::string Text() const;
    // Replaces the list by the lines of Value, split at CR LF, LF or CR; a last line without
    // a line break counts.
    void SetText(std::string_view Value);

    // Reads a text file in any encoding of DecodeTextFile; raises EFOpenError/EStreamError.
    void LoadFromFile(const std::string& FileName);
    // Writes the lines crash-safe in CP936 with CR LF (UTF-8 with a byte-order mark when a
    // line holds a character CP936 cannot hold). Mode as TSafeFile (0600 for secrets).
    // Raises EStreamError; the old file then stays as it was.
    void SaveToFile(const std::string& FileName, unsigned Mode = 0) const;

private:
    struct TItem {
        std::string S;
        intptr_t Object = 0;
    };
    void CheckIndex(int Index) const;
    void SortItems(const std::function<int(int, int)>& Compare);

    std::vector<TItem> FItems;
    bool FSorted = false;
    bool FCaseSensitive = false;
    TDuplicates FDuplicates = TDuplicates::dupIgnore;
};
