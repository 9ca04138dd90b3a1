#include "cli/FileCollector.h"

#include <algorithm>
#include <filesystem>
#include <set>
#include <system_error>

#include "cli/PathText.h"
#include "jpeg/OutputName.h"

#ifdef _WIN32
#include <windows.h>

#include "platform/FileIO.h"
#endif

namespace fs = std::filesystem;

namespace {

#ifdef _WIN32
// The system's own listing through the long-path name: the standard library
// lists without the prefix, and so cannot reach a folder past 260 characters.
bool ListFolder(const fs::path& Folder, bool Recursive, std::vector<fs::path>& Files, std::vector<fs::path>& Folders,
                std::string& Error)
{
    std::wstring pattern = SystemFileName(PathToUtf8(Folder));
    if (pattern.empty() || pattern.back() != L'\\')
        pattern += L'\\'; // a drive's root ends in one already
    pattern += L'*';
    WIN32_FIND_DATAW found{};
    const HANDLE find = ::FindFirstFileW(pattern.c_str(), &found);
    if (find == INVALID_HANDLE_VALUE) {
        Error = std::system_category().message(static_cast<int>(::GetLastError()));
        return false;
    }
    do {
        const std::wstring name = found.cFileName;
        if (name == L"." || name == L"..")
            continue;
        const fs::path path = Folder / fs::path(name);
        if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            if (Recursive && !(found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT))
                Folders.push_back(path);
        } else if (HasJpegExtension(PathToUtf8(path.filename()))) {
            Files.push_back(path);
        }
    } while (::FindNextFileW(find, &found));
    const DWORD code = ::GetLastError();
    ::FindClose(find);
    if (code != ERROR_NO_MORE_FILES) {
        Error = std::system_category().message(static_cast<int>(code));
        return false;
    }
    return true;
}
#else
bool ListFolder(const fs::path& Folder, bool Recursive, std::vector<fs::path>& Files, std::vector<fs::path>& Folders,
                std::string& Error)
{
    std::error_code ec;
    fs::directory_iterator it(Folder, ec);
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        const fs::directory_entry& entry = *it;
        std::error_code typeError;
        if (entry.is_directory(typeError)) {
            if (Recursive && !entry.is_symlink(typeError))
                Folders.push_back(entry.path());
        } else if (entry.is_regular_file(typeError) && HasJpegExtension(PathToUtf8(entry.path().filename()))) {
            Files.push_back(entry.path());
        }
    }
    if (ec)
        Error = ec.message();
    return !ec;
}
#endif

// The JPEG files directly in Folder (and below it, with Recursive), sorted so
// that a run's order and output names do not depend on the file system.
void CollectFolder(const fs::path& Folder, bool Recursive, std::vector<TInputItem>& Items)
{
    std::vector<fs::path> files;
    std::vector<fs::path> folders;
    std::string error;
    if (!ListFolder(Folder, Recursive, files, folders, error)) {
        Items.push_back({PathToUtf8(Folder), "cannot read the folder: " + error});
        return;
    }
    std::sort(files.begin(), files.end());
    std::sort(folders.begin(), folders.end());
    for (const auto& f : files)
        Items.push_back({PathToUtf8(f), {}});
    for (const auto& d : folders)
        CollectFolder(d, Recursive, Items);
}

} // namespace

std::vector<TInputItem> CollectInputs(const std::vector<std::string>& Paths, bool Recursive)
{
    std::vector<TInputItem> items;
    for (const auto& p : Paths) {
        const fs::path path = Utf8ToPath(p);
        std::error_code ec;
        const fs::file_status status = fs::status(path, ec);
        if (fs::is_directory(status)) {
            CollectFolder(path, Recursive, items);
        } else if (ec) {
            items.push_back({p, "cannot be opened: " + ec.message()});
        } else {
            items.push_back({p, {}});
        }
    }
    // The same name reached twice (directly and through its folder, say)
    // would get two outputs; keep its first appearance only.
    std::vector<TInputItem> unique;
    std::set<std::string> seen;
    for (auto& item : items) {
        std::error_code ec;
        const fs::path absolute = fs::absolute(Utf8ToPath(item.FileName), ec);
        const std::string key = ec ? item.FileName : PathToUtf8(absolute.lexically_normal());
        if (seen.insert(key).second)
            unique.push_back(std::move(item));
    }
    return unique;
}
