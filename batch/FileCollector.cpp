#include "batch/FileCollector.h"

#include <algorithm>
#include <filesystem>
#include <set>
#include <system_error>

#include "batch/PathText.h"
#include "jpeg/OutputName.h"
#include "platform/FileIO.h"

namespace fs = std::filesystem;

namespace {

// The JPEG files directly in Folder and, with Recursive, the folders to
// descend into (not those reached through a link).
bool ListFolder(const fs::path& Folder, bool Recursive, std::vector<fs::path>& Files, std::vector<fs::path>& Folders,
                std::string& Error)
{
    std::vector<TFolderEntry> Entries;
    if (!ListFolderUtf8(PathToUtf8(Folder), Entries, Error))
        return false;
    for (const TFolderEntry& Entry : Entries) {
        if (Entry.Kind == TFolderEntry::TKind::Folder) {
            if (Recursive)
                Folders.push_back(Folder / Utf8ToPath(Entry.Name));
        } else if (Entry.Kind == TFolderEntry::TKind::File && HasJpegExtension(Entry.Name)) {
            Files.push_back(Folder / Utf8ToPath(Entry.Name));
        }
    }
    return true;
}

// The JPEG files directly in Folder (and below it, with Recursive), sorted so
// that a run's order and output names do not depend on the file system.
void CollectFolder(const fs::path& Folder, bool Recursive, std::vector<TInputItem>& Items)
{
    std::vector<fs::path> Files;
    std::vector<fs::path> Folders;
    std::string Error;
    if (!ListFolder(Folder, Recursive, Files, Folders, Error)) {
        Items.push_back({PathToUtf8(Folder), "cannot read the folder: " + Error, true});
        return;
    }
    std::sort(Files.begin(), Files.end());
    std::sort(Folders.begin(), Folders.end());
    for (const auto& F : Files)
        Items.push_back({PathToUtf8(F), {}});
    for (const auto& D : Folders)
        CollectFolder(D, Recursive, Items);
}

} // namespace

std::vector<TInputItem> CollectInputs(const std::vector<std::string>& Paths, bool Recursive)
{
    std::vector<TInputItem> Items;
    for (const auto& P : Paths) {
        const fs::path Path = Utf8ToPath(P);
        std::error_code Ec;
        const fs::file_status Status = fs::status(Path, Ec);
        if (fs::is_directory(Status)) {
            CollectFolder(Path, Recursive, Items);
        } else if (Ec) {
            Items.push_back({P, "cannot be opened: " + Ec.message()});
        } else {
            Items.push_back({P, {}});
        }
    }
    // The same name reached twice (directly and through its folder, say)
    // would get two outputs; keep its first appearance only.
    std::vector<TInputItem> Unique;
    std::set<std::string> Seen;
    for (auto& Item : Items) {
        std::error_code Ec;
        const fs::path Absolute = fs::absolute(Utf8ToPath(Item.FileName), Ec);
        const std::string Key = Ec ? Item.FileName : PathToUtf8(Absolute.lexically_normal());
        if (Seen.insert(Key).second)
            Unique.push_back(std::move(Item));
    }
    return Unique;
}
