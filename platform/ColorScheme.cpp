/*
 * Answers from a single registry read on Windows; elsewhere the answer is fixed.
 */
#include "platform/ColorScheme.h"

#ifdef _WIN32
#include <windows.h>
#endif

bool SystemAsksForDarkApps()
{
#ifdef _WIN32
    DWORD Light = 1;
    DWORD Size = sizeof Light;
    const LSTATUS Status = ::RegGetValueW(HKEY_CURRENT_USER,
        L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize", L"AppsUseLightTheme", RRF_RT_REG_DWORD,
        nullptr, &Light, &Size);
    // A failed read counts as light; only a stored 0 means dark.
    return Status == ERROR_SUCCESS && Light == 0;
#else
    return false;
#endif
}
