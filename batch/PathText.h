#pragma once
// UTF-8 text and std::filesystem paths: the program handles names as UTF-8
// everywhere, whatever the system's own encoding of paths is.

#include <filesystem>
#include <string>

inline std::filesystem::path Utf8ToPath(const std::string& Text)
{
    return std::filesystem::path(std::u8string(Text.begin(), Text.end()));
}

inline std::string PathToUtf8(const std::filesystem::path& Path)
{
    const std::u8string Text = Path.u8string();
    return std::string(Text.begin(), Text.end());
}
