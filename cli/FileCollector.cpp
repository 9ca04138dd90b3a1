#include "cli/FileCollector.h"

#include <algorithm>
#include <filesystem>
#include <set>
#include <system_error>

#include "cli/PathText.h"
#include "jpeg/OutputName.h"

namespace fs = std::filesystem;

namespace {

// The JPEG files directly in Folder (and below it, with Recursive), sorted so
// that a run's order and output names do not depend on the file system.
void CollectFolder(const fs::path& Folder, bool Recursive, std::vector<TInputItem>& Items)
{
    std::error_code ec;
    fs::directory_iterator it(Folder, ec);
    if (ec) {
        Items.push_back({PathToUtf8(Folder), "cannot read the folder: " + ec.message()});
        return;
    }
    std::vector<fs::path> files;
    std::vector<fs::path> folders;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        const fs::directory_entry& entry = *it;
        std::error_code typeError;
        if (entry.is_directory(typeError)) {
            if (Recursive && !entry.is_symlink(typeError))
                folders.push_back(entry.path());
        } else if (entry.is_regular_file(typeError) && HasJpegExtension(PathToUtf8(entry.path().filename()))) {
            files.push_back(entry.path());
        }
    }
    if (ec) {
        Items.push_back({PathToUtf8(Folder), "cannot read the folder: " + ec.message()});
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
