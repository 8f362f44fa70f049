#pragma once
// For the format tests: the check every damaged-file fixture passes, that an empty save
// (BeginUpdate, then EndUpdate with no edit) drops nothing a file holds.
#include "ArchiveSnapshot.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

// Runs an empty save on the open archive A: its data file and index file must stay
// byte-identical. An archive that opened read-only passes by writing nothing.
inline ::testing::AssertionResult EmptySaveKeepsFiles(TGameImages& A) {
    const std::vector<std::string> Files = ArchiveFiles(A);
    std::vector<std::vector<uint8_t>> Before;
    for (const std::string& F : Files)
        Before.push_back(FileBytes(F));
    const bool ReadOnly = A.ReadOnly();
    A.BeginUpdate(-1);
    A.EndUpdate();
    for (size_t k = 0; k < Files.size(); ++k) {
        const std::vector<uint8_t> After = FileBytes(Files[k]);
        if (After == Before[k]) continue;
        size_t At = 0;
        while (At < After.size() && At < Before[k].size() && After[At] == Before[k][At])
            ++At;
        return ::testing::AssertionFailure()
               << "an empty save of an archive opened " << (ReadOnly ? "read-only" : "editable")
               << " changed " << Files[k] << ": " << Before[k].size() << " bytes before, "
               << After.size() << " after, first difference at byte " << At;
    }
    return ::testing::AssertionSuccess();
}

// For a fixture whose bytes an empty save may change (the caller says why): the archive
// Reopen opens afterwards shows every entry as A showed it before the save.
inline ::testing::AssertionResult
EmptySaveKeepsEntries(TGameImages& A, const std::function<std::unique_ptr<TGameImages>()>& Reopen) {
    const std::vector<TEntrySnapshot> Before = SnapshotEntries(A);
    A.BeginUpdate(-1);
    A.EndUpdate();
    const std::unique_ptr<TGameImages> B = Reopen();
    if (!B || !B->Initialized())
        return ::testing::AssertionFailure() << "the archive does not open after an empty save";
    const std::vector<TEntrySnapshot> After = SnapshotEntries(*B);
    if (After.size() != Before.size())
        return ::testing::AssertionFailure()
               << Before.size() << " entries before an empty save, " << After.size() << " after";
    for (size_t i = 0; i < After.size(); ++i)
        if (!(After[i] == Before[i]))
            return ::testing::AssertionFailure() << "entry " << i << " changed in an empty save";
    return ::testing::AssertionSuccess();
}
