/*
 * Carries text between the system's command line and console and the program's UTF-8 strings.
 * Arguments are converted first and may then be passed through ExpandWildcards, which lists
 * folders and keeps the entries that WildcardMatches accepts after folding case. For output on
 * Windows, TUnicodeConsole puts a TConsoleBuffer behind std::cout and std::cerr where they lead to
 * a console, and takes it away again when destroyed. On other systems arguments and streams pass
 * through unchanged.
 */
#include "platform/CommandLine.h"

#include <algorithm>
#include <iostream>
#include <streambuf>
#include <string_view>

#include "platform/FileIO.h"

#ifdef _WIN32
#include <io.h>
#include <windows.h>
#include <shellapi.h>
#else
#include <unistd.h>
#endif

namespace {

// The name in the case the comparison uses.
std::u16string Folded(const std::string& Utf8)
{
    std::u16string Text = Utf8ToWide(Utf8);
#ifdef _WIN32
    // The mapping call fails on a length of zero, so empty text skips it.
    if (!Text.empty()) {
        std::u16string Upper(Text.size(), u'\0');
        const int N = ::LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_UPPERCASE, reinterpret_cast<LPCWSTR>(Text.data()),
            static_cast<int>(Text.size()), reinterpret_cast<LPWSTR>(Upper.data()), static_cast<int>(Upper.size()),
            nullptr, nullptr, 0);
        if (N == static_cast<int>(Upper.size()))
            Text.swap(Upper);
    }
#endif
    // The only folding outside Windows; on Windows it has work left only when the system's mapping
    // failed.
    for (char16_t& C : Text)
        if (C >= u'a' && C <= u'z')
            C = static_cast<char16_t>(C - u'a' + u'A');
    return Text;
}

bool IsHighSurrogate(char16_t C) { return C >= 0xD800 && C <= 0xDBFF; }

// The length of the character at At: a surrogate pair is one character.
size_t CharLength(std::u16string_view Text, size_t At)
{
    // The bounds test makes a high surrogate at the very end count as one unit, so the position
    // never passes the end of the text.
    return IsHighSurrogate(Text[At]) && At + 1 < Text.size() ? 2 : 1;
}

// The usual greedy match that backs up to the last '*' on a mismatch: linear
// in practice, never exponential.
bool Matches(std::u16string_view Pattern, std::u16string_view Name)
{
    size_t P = 0;
    size_t N = 0;
    size_t StarP = std::u16string_view::npos;
    size_t StarN = 0;
    // Pattern "*AB" against "AAB": the star first takes nothing, A matches and B fails against the
    // second A. The match then restarts behind the star with StarN = 1, and A and B both fit.
    while (N < Name.size()) {
        if (P < Pattern.size() && Pattern[P] == u'*') {
            StarP = P++;
            StarN = N;
        } else if (P < Pattern.size() && Pattern[P] == u'?') {
            ++P;
            N += CharLength(Name, N);
        } else if (P < Pattern.size() && Pattern[P] == Name[N]) {
            ++P;
            ++N;
        } else if (StarP != std::u16string_view::npos) {
            // The star takes one more whole character, so a later '?' never starts in the middle
            // of a surrogate pair.
            P = StarP + 1;
            StarN += CharLength(Name, StarN);
            N = StarN;
        } else {
            return false;
        }
    }
    // The name is used up; stars left in the pattern can stand for nothing, anything else there is
    // a mismatch.
    while (P < Pattern.size() && Pattern[P] == u'*')
        ++P;
    return P == Pattern.size();
}

} // namespace

bool WildcardMatches(const std::string& Pattern, const std::string& Name)
{
    const std::u16string P = Folded(Pattern);
    const std::u16string N = Folded(Name);
    if (Matches(P, N))
        return true;
    // "README.*" also accepts "readme": the name has no dot, so the pattern is tried again without
    // its last two characters. "*.*" becomes "*" in the same way.
    const std::u16string_view Bare(P);
    return Bare.size() >= 2 && Bare.substr(Bare.size() - 2) == u".*" && N.find(u'.') == std::u16string::npos &&
           Matches(Bare.substr(0, Bare.size() - 2), N);
}

std::vector<std::string> ExpandWildcards(std::vector<std::string> Args)
{
#ifdef _WIN32
    std::vector<std::string> Out;
    for (size_t I = 0; I < Args.size(); ++I) {
        std::string& Arg = Args[I];
        // A colon ends the folder part too: "C:*.jpg" splits into "C:" and "*.jpg". Folder keeps
        // its separator, so joining it with a name needs none.
        const size_t Cut = Arg.find_last_of("\\/:");
        const std::string Folder = Cut == std::string::npos ? std::string() : Arg.substr(0, Cut + 1);
        const std::string Pattern = Arg.substr(Folder.size());
        std::vector<TFolderEntry> Entries;
        std::string Error;
        // The tests run left to right, so the disk is touched only for an argument that looks like
        // a pattern, and the folder is listed last. An empty folder is listed as "." and "C:" as
        // "C:.", the drive's current folder. A listing that fails leaves Expand false, and the
        // argument stays as typed; Error is not passed on.
        const bool Expand = I > 0 && !Arg.empty() && Arg.front() != '-' && Arg != "/?" &&
                            Pattern.find_first_of("*?") != std::string::npos &&
                            Folder.find_first_of("*?") == std::string::npos && !FileExistsUtf8(Arg) &&
                            !FolderExistsUtf8(Arg) &&
                            ListFolderUtf8(Folder.empty() || Folder.back() == ':' ? Folder + "." : Folder, Entries, Error);
        // Pairs sort by the folded name first and by the spelled-out path on a tie, so case does
        // not affect the order unless names are otherwise equal.
        std::vector<std::pair<std::u16string, std::string>> Found;
        if (Expand) {
            for (const TFolderEntry& Entry : Entries)
                if (WildcardMatches(Pattern, Entry.Name))
                    Found.emplace_back(Folded(Entry.Name), Folder + Entry.Name);
        }
        if (Found.empty()) {
            Out.push_back(std::move(Arg));
            continue;
        }
        std::sort(Found.begin(), Found.end());
        for (auto& Match : Found)
            Out.push_back(std::move(Match.second));
    }
    return Out;
#else
    return Args;
#endif
}

std::vector<std::string> Utf8CommandLine(int Argc, char** Argv)
{
    std::vector<std::string> Args;
#ifdef _WIN32
    (void)Argc;
    (void)Argv;
    int Count = 0;
    // When the system cannot split the command line, Wide is null and the result is empty, without
    // even the program's name.
    LPWSTR* Wide = CommandLineToArgvW(GetCommandLineW(), &Count);
    for (int I = 0; Wide && I < Count; ++I) {
        // With -1 as length the count includes the terminating zero: "abc" gives 4, and the string
        // gets 3 characters. An empty argument gives 1 and stays in the list as an empty string,
        // so later ones keep their positions.
        const int Bytes = WideCharToMultiByte(CP_UTF8, 0, Wide[I], -1, nullptr, 0, nullptr, nullptr);
        std::string Arg(Bytes > 0 ? Bytes - 1 : 0, '\0');
        if (Bytes > 1)
            WideCharToMultiByte(CP_UTF8, 0, Wide[I], -1, Arg.data(), Bytes, nullptr, nullptr);
        Args.push_back(std::move(Arg));
    }
    LocalFree(Wide);
    SetConsoleOutputCP(CP_UTF8);
#else
    Args.assign(Argv, Argv + Argc);
#endif
    return Args;
}

bool IsSystemHelpSwitch(const std::string& Arg)
{
#ifdef _WIN32
    return Arg == "/?";
#else
    (void)Arg;
    return false;
#endif
}

bool StandardErrorIsTerminal()
{
#ifdef _WIN32
    return _isatty(2) != 0;
#else
    return isatty(2) != 0;
#endif
}

#ifdef _WIN32
namespace {

// A stream buffer that writes UTF-8 to a console as UTF-16. A character cut
// between two writes waits for its remaining bytes.
class TConsoleBuffer final : public std::streambuf {
public:
    explicit TConsoleBuffer(HANDLE Console) : Console_(Console) {}

protected:
    // No put area is ever set, so characters reach the buffer only here or through xsputn. Both
    // collect in Pending_ and write once 4096 bytes are there; otherwise the text waits for a
    // flush.
    int_type overflow(int_type C) override
    {
        if (traits_type::eq_int_type(C, traits_type::eof()))
            return traits_type::not_eof(C);
        Pending_ += traits_type::to_char_type(C);
        return Pending_.size() < Chunk || Write() ? C : traits_type::eof();
    }

    std::streamsize xsputn(const char* Text, std::streamsize N) override
    {
        Pending_.append(Text, static_cast<size_t>(N));
        return Pending_.size() < Chunk || Write() ? N : 0;
    }

    int sync() override { return Write() ? 0 : -1; }

private:
    static constexpr size_t Chunk = 4096;

    // The length of the complete characters at the front of Pending_.
    size_t CompleteLength() const
    {
        // Lead steps back over at most three continuation bytes and ends one past the byte that
        // should start the last character. For "a" E2 82 that byte is E2, which needs 3 bytes but
        // has 2, so the result is 1: "a" is written and E2 82 wait. Bytes that cannot form a
        // character are not held back; Utf8ToWide turns them into U+FFFD.
        size_t Lead = Pending_.size();
        while (Lead > 0 && Pending_.size() - Lead < 3 && (static_cast<unsigned char>(Pending_[Lead - 1]) & 0xC0) == 0x80)
            --Lead;
        if (Lead == 0)
            return Pending_.size();
        const unsigned char C = static_cast<unsigned char>(Pending_[Lead - 1]);
        const size_t Needed = C >= 0xF0 ? 4 : C >= 0xE0 ? 3 : C >= 0xC0 ? 2 : 1;
        return Pending_.size() - (Lead - 1) < Needed ? Lead - 1 : Pending_.size();
    }

    bool Write()
    {
        const size_t Length = CompleteLength();
        const std::u16string Wide = Utf8ToWide(Pending_.substr(0, Length));
        // Removed before the console is called, so text whose write fails is not tried again on
        // the next flush.
        Pending_.erase(0, Length);
        for (size_t Done = 0; Done < Wide.size();) {
            DWORD Written = 0;
            const DWORD Count = static_cast<DWORD>(std::min<size_t>(Wide.size() - Done, 8192));
            if (!::WriteConsoleW(Console_, Wide.data() + Done, Count, &Written, nullptr) || Written == 0)
                return false;
            // The console may take fewer units than offered; the loop goes on behind those it
            // took.
            Done += Written;
        }
        return true;
    }

    HANDLE Console_;
    std::string Pending_;
};

} // namespace

// Redirects one stream for as long as it lives. The stream holds a pointer to Buffer, so a route
// must not move in memory; Routes_ keeps each behind a unique_ptr, and growth of the vector moves
// only the pointers.
struct TUnicodeConsole::TRoute {
    TRoute(std::ostream& Stream, HANDLE Console) : Stream(Stream), Buffer(Console)
    {
        // Text written earlier goes out through the old buffer first, which keeps the output in
        // order.
        Stream.flush();
        Original = Stream.rdbuf(&Buffer);
    }
    ~TRoute()
    {
        // The flush must come before the old buffer returns, or text still in Pending_ would be
        // lost; and the old buffer must return before Buffer is destroyed, or the stream would
        // point at a dead object.
        Stream.flush();
        Stream.rdbuf(Original);
    }
    std::ostream& Stream;
    TConsoleBuffer Buffer;
    std::streambuf* Original = nullptr;
};

TUnicodeConsole::TUnicodeConsole()
{
    const std::pair<std::ostream*, DWORD> Streams[] = {{&std::cout, STD_OUTPUT_HANDLE}, {&std::cerr, STD_ERROR_HANDLE}};
    for (const auto& [Stream, Which] : Streams) {
        // The two streams are tested separately, so with output redirected to a file std::cerr can
        // still be routed to the console.
        const HANDLE Handle = ::GetStdHandle(Which);
        DWORD Mode = 0;
        // Only a console has a console mode; a file or a pipe gets bytes.
        if (Handle != INVALID_HANDLE_VALUE && Handle != nullptr && ::GetConsoleMode(Handle, &Mode))
            Routes_.push_back(std::make_unique<TRoute>(*Stream, Handle));
    }
}
#else
struct TUnicodeConsole::TRoute {};

TUnicodeConsole::TUnicodeConsole() = default;
#endif

// Defined here because destroying the unique_ptrs needs the complete TRoute, which the header only
// declares.
TUnicodeConsole::~TUnicodeConsole() = default;
