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
    const std::filesystem::path Args = Dir / (Name + ".args");
    {
        std::ofstream Out(Args);
        for (const char* A : {"-j", "-G0:1", "-a", "-n", "-b", "-u"})
            Out << A << "\n";
        for (const auto& F : Files)
            Out << F << "\n";
    }
    int Status = 0;
    const std::string Text = RunCommand("exiftool -@ '" + Args.string() + "' 2>/dev/null", Status);
    std::map<std::string, nlohmann::json> Out;
    for (auto& Entry : nlohmann::json::parse(Text, nullptr, false))
        if (Entry.is_object() && Entry.contains("SourceFile"))
            Out[Entry["SourceFile"].get<std::string>()] = Entry;
    return Out;
}

} // namespace testutil
