#pragma once
// exiftool's JSON listing of many files in one process, for the tests that
// compare what it reads before and after the writer.

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/ExternalTool.h"

namespace testutil {

// exiftool -j -G0:1 -a -n -b -u over Files (binary values in base64, unknown
// tags too), one object per file keyed by its name. The arguments go through
// the file Dir/Name.args, so no name needs quoting.
inline std::map<std::string, nlohmann::json> ExiftoolJson(const std::filesystem::path& Dir, const std::string& Name,
                                                          const std::vector<std::string>& Files)
{
    const std::filesystem::path args = Dir / (Name + ".args");
    {
        std::ofstream out(args);
        for (const char* a : {"-j", "-G0:1", "-a", "-n", "-b", "-u"})
            out << a << "\n";
        for (const auto& f : Files)
            out << f << "\n";
    }
    int status = 0;
    const std::string text = RunCommand("exiftool -@ '" + args.string() + "' 2>/dev/null", status);
    std::map<std::string, nlohmann::json> out;
    for (auto& entry : nlohmann::json::parse(text, nullptr, false))
        if (entry.is_object() && entry.contains("SourceFile"))
            out[entry["SourceFile"].get<std::string>()] = entry;
    return out;
}

} // namespace testutil
