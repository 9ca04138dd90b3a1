// Wildcards as Windows console programs expand them.

#include <gtest/gtest.h>

#include "platform/CommandLine.h"

TEST(CommandLine, WildcardMatches)
{
    struct TCase {
        const char* Pattern;
        const char* Name;
        bool Matches;
    };
    const TCase Cases[] = {
        {"*.jpg", "photo.jpg", true},
        {"*.jpg", "photo.jpeg", false},
        {"*.jpg", "PHOTO.JPG", true},
        {"*.JPG", "photo.jpg", true},
        {"*.jpg", ".jpg", true},
        {"*.jpg", "photo.jpg.bak", false},
        {"p?oto.jpg", "photo.jpg", true},
        {"p?oto.jpg", "poto.jpg", false},
        {"?", "写", true},       // one character, three bytes in UTF-8
        {"??", "写", false},
        {"?", "😀", true},       // one character, two in UTF-16
        {"*写真*", "私の写真です.jpg", true},
        {"*", "", true},
        {"a*b*c", "aXbYbZc", true},
        {"a*b*c", "aXbYcZ", false},
        {"*.*", "README", true}, // "*.*" is every name
        {"photo.*", "photo", true},
        {"photo.*", "photos", false},
        {"*a*a*a*a*a*a*a*b", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", false},
#ifdef _WIN32
        {"É*", "été.jpg", true}, // the system's case rules, not ASCII's only
#endif
    };
    for (const TCase& C : Cases)
        EXPECT_EQ(WildcardMatches(C.Pattern, C.Name), C.Matches) << C.Pattern << " against " << C.Name;
}

#ifndef _WIN32
// A shell has expanded what it was meant to; what reaches the program is a name.
TEST(CommandLine, ExpandWildcardsLeavesArgumentsToTheShell)
{
    const std::vector<std::string> Args = {"minipic", "*", "*.jpg", "/?"};
    EXPECT_EQ(ExpandWildcards(Args), Args);
}
#endif
