#include "cli/FileCollector.h"

#include <algorithm>
#include <filesystem>
#include <set>
#include <system_error>

#include "cli/PathText.h"
#include "jpeg/OutputName.h"
#include "platform/FileIO.h"

namespace fs = std::filesystem;

namespace {

// The JPEG files directly in Folder and, with Recursive, the folders to
// descend into (not those reached through a link).
bool ListFolder(const fs::path& Folder, bool Recursive, std::vector<fs::path>& Files, std::vector<fs::path>& Folders,
                std::string& Error)
{
    std::vector<TFolderEntry> entries;
    if (!ListFolderUtf8(PathToUtf8(Folder), entries, Error))
        return false;
    for (const TFolderEntry& entry : entries) {
        if (entry.Kind == TFolderEntry::TKind::Folder) {
            if (Recursive)
                Folders.push_back(Folder / Utf8ToPath(entry.Name));
        } else if (entry.Kind == TFolderEntry::TKind::File && HasJpegExtension(entry.Name)) {
            Files.push_back(Folder / Utf8ToPath(entry.Name));
        }
    }
    return true;
}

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
