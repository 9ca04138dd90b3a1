#pragma once
// The test side of the fault-injection library: a test program that includes
// this header runs with the library preloaded (it starts itself again with
// LD_PRELOAD when it was started without), and reaches its controls here.

#include <dlfcn.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace faults {

// The kinds of MINIPIC_FAULT_KIND, by their numbers in the library.
enum class TKind : int { Eio = 0, Enospc = 1, Short = 2, ShortEio = 3, Hook = 4, Stop = 5 };

inline const char* KindName(TKind Kind)
{
    switch (Kind) {
    case TKind::Eio: return "eio";
    case TKind::Enospc: return "enospc";
    case TKind::Short: return "short";
    case TKind::ShortEio: return "short-eio";
    case TKind::Hook: return "hook";
    case TKind::Stop: return "stop";
    }
    return "eio";
}

struct TControl {
    void (*Arm)(const char* Folder, long N, int Kind) = nullptr;
    void (*Disarm)() = nullptr;
    long (*Calls)() = nullptr;
    long (*Fired)() = nullptr;
    void (*SetHook)(void (*)()) = nullptr;
    bool Loaded() const { return Arm && Disarm && Calls && Fired && SetHook; }
};

inline TControl Control()
{
    TControl C;
    C.Arm = reinterpret_cast<void (*)(const char*, long, int)>(dlsym(RTLD_DEFAULT, "minipic_fault_arm"));
    C.Disarm = reinterpret_cast<void (*)()>(dlsym(RTLD_DEFAULT, "minipic_fault_disarm"));
    C.Calls = reinterpret_cast<long (*)()>(dlsym(RTLD_DEFAULT, "minipic_fault_calls"));
    C.Fired = reinterpret_cast<long (*)()>(dlsym(RTLD_DEFAULT, "minipic_fault_fired"));
    C.SetHook = reinterpret_cast<void (*)(void (*)())>(dlsym(RTLD_DEFAULT, "minipic_fault_set_hook"));
    return C;
}

// Starts this program again with the library in front of everything else it
// loads. Under AddressSanitizer the library comes before the sanitizer's
// runtime, which the sanitizer accepts when told so.
inline bool StartWithLibrary()
{
    if (Control().Loaded() || std::getenv("MINIPIC_FAULT_REEXEC"))
        return false;
    std::ifstream In("/proc/self/cmdline", std::ios::binary);
    const std::string Line((std::istreambuf_iterator<char>(In)), std::istreambuf_iterator<char>());
    std::vector<std::string> Args;
    for (size_t Start = 0; Start < Line.size();) {
        const size_t End = Line.find('\0', Start);
        Args.push_back(Line.substr(Start, End - Start));
        Start = End == std::string::npos ? Line.size() : End + 1;
    }
    std::vector<char*> Argv;
    for (auto& A : Args)
        Argv.push_back(A.data());
    Argv.push_back(nullptr);
    const char* Preload = std::getenv("LD_PRELOAD");
    ::setenv("LD_PRELOAD", (std::string(MINIPIC_FAULT_LIBRARY) + (Preload && *Preload ? ":" + std::string(Preload) : "")).c_str(), 1);
    ::setenv("MINIPIC_FAULT_REEXEC", "1", 1); // never twice, whatever happens
    const char* Asan = std::getenv("ASAN_OPTIONS");
    ::setenv("ASAN_OPTIONS", ((Asan && *Asan ? std::string(Asan) + ":" : std::string()) + "verify_asan_link_order=0").c_str(), 1);
    ::execv("/proc/self/exe", Argv.data());
    return false;
}

inline const bool Restarted = StartWithLibrary();

} // namespace faults
