#pragma once
// The colours the system asks programs to use.

// True when Windows is set to dark apps (Settings > Personalization >
// Colors: the user's AppsUseLightTheme is 0). False elsewhere, and where the
// setting is missing (Windows before 10, or never chosen).
bool SystemAsksForDarkApps();
