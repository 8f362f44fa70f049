#include "Base64.h"

#include <gtest/gtest.h>

namespace {

TEST(Base64, Decodes) {
    struct Case {
        const char *Text, *Plain;
    };
    const Case Cases[] = {
        {"", ""},
        {"Zg==", "f"},
        {"Zm8=", "fo"},
        {"Zm9v", "foo"},
        {"Zm9vYmFy", "foobar"},
        {"Zm9vYmE=", "fooba"},
        {"Zm9vYmFyZg", "foobar"}, // 4k + 2 characters: the last two are ignored
        {"Zg==Zm9v", "ffoo"},     // padding counts in every group
        {"Zg=A", "f"},            // a third "=" gives one byte
        {"+/+/", "\xFB\xFF\xBF"},
    };
    for (const Case& C : Cases)
        EXPECT_EQ(Base64DecodeString(C.Text), C.Plain) << C.Text;
}

TEST(Base64, CharactersOutsideTheAlphabetGiveNothing) {
    for (const char* Bad : {"Zm9 ", "Zm9v\nYmFy", "Zm9vYm-y", "=m9v", "Z=9v", "Zm9v\xC3\xA9=="})
        EXPECT_EQ(Base64DecodeString(Bad), "") << Bad;
    // Characters in the ignored remainder do not matter.
    EXPECT_EQ(Base64DecodeString("Zm9v!"), "foo");
}

} // namespace
