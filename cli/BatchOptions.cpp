/*
 * Turns the arguments of minipic into a TBatchOptions with CLI11. Options are bound to fields that
 * already hold their defaults, so the parse changes only what was typed, and the range checks and
 * exclusions refuse bad values and combinations during that parse. What the bindings do not
 * express, the output mode and the single input of --output, is settled afterwards from which
 * options were given. Help, version and usage errors all end in an empty result with ExitCode set.
 */
#include "cli/BatchOptions.h"

#include <algorithm>
#include <iostream>
#include <thread>

#include <CLI/CLI.hpp>

#include "platform/FileIO.h"

namespace {

// CLI11's own folder check reads the name in the ANSI code page on Windows,
// which holds neither every Unicode name nor a name past 260 characters.
const CLI::Validator ExistingFolder(
    [](std::string& Name) { return FolderExistsUtf8(Name) ? std::string() : "Directory does not exist: " + Name; },
    "DIR", "EXISTING_FOLDER");

int DefaultJobs()
{
    // hardware_concurrency answers 0 when the count is unknown, which must not become a job count
    // of 0. The default stops at 64, so 128 cores give 64 jobs; more, up to 256, has to be asked
    // for with -j.
    const unsigned cores = std::thread::hardware_concurrency();
    return cores == 0 ? 1 : static_cast<int>(std::min(cores, 64u));
}

} // namespace

std::optional<TBatchOptions> ParseCommandLine(int Argc, const char* const* Argv, int& ExitCode)
{
    TBatchOptions options;
    // Without this line a run with no -j would keep the struct's default of 1 job.
    options.Jobs = DefaultJobs();

    CLI::App app{"Gives JPEG photos a fresh Exif thumbnail built from the full picture, or strips their Exif block.\n"
                 "Each result is written beside its input as \"name(n).jpg\" with the first free n from 1 to 999;\n"
                 "inputs are never changed unless --in-place is given.",
                 "minipic"};
    app.set_version_flag("--version", std::string("minipic ") + MINIPIC_VERSION);
    app.get_formatter()->column_width(34);
    app.footer("Exit status: 0 when every file succeeded, 1 when any failed, 2 for a usage error.");

    app.add_option("PATH", options.Paths, "JPEG files (.jpg/.jpeg) and folders to process")
        ->required()
        ->type_name("");
    app.add_flag("-r,--recursive", options.Recursive, "Descend into the sub-folders of folders");
    auto* size = app.add_option("-s,--size", options.Size, "Long side of the thumbnail in pixels")
                     ->check(CLI::Range(2, 1024))
                     ->type_name("N")
                     ->capture_default_str();
    auto* quality = app.add_option("-q,--quality", options.Quality, "JPEG quality of the thumbnail")
                        ->check(CLI::Range(1, 100))
                        ->type_name("N")
                        ->capture_default_str();
    auto* strip = app.add_flag("--strip", options.Strip, "Remove every APP0 and APP1 segment instead of a new thumbnail");
    // An exclusion works both ways in CLI11, so --size with --strip is refused in either order. It
    // looks at whether an option was given, so the defaults of size and quality do not clash with
    // --strip.
    strip->excludes(size)->excludes(quality);
    app.add_flag("--verify", options.Verify,
                 "With --strip: decode the whole picture first, as the thumbnail does (slower)")
        ->needs(strip);

    auto* output = app.add_option("-o,--output", options.OutputFile, "Output file (a single input only; never overwritten)")
                       ->type_name("FILE");
    auto* outDir = app.add_option("--out-dir", options.OutputFolder, "Write the numbered outputs into this folder")
                       ->check(ExistingFolder)
                       ->type_name("DIR");
    // CLI11 writes to this local during the parse, so it must live until then. Its value is not
    // read: the mode below depends on whether the flag was given.
    bool inPlaceFlag = false;
    auto* inPlace = app.add_flag("--in-place", inPlaceFlag, "Replace each input through a safe save");
    output->excludes(outDir)->excludes(inPlace);
    outDir->excludes(inPlace);

    app.add_option("-j,--jobs", options.Jobs, "Files processed in parallel (default: the number of cores)")
        ->check(CLI::Range(1, 256))
        ->type_name("N");
    auto* dryRun = app.add_flag("-n,--dry-run", options.DryRun, "Do everything but write: report what would be written");
    auto* audit = app.add_flag("--audit", options.Audit,
                               "Only check whether each embedded thumbnail still shows its picture; writes nothing");
    auto* onlyStale = app.add_flag("--only-stale", options.OnlyStale,
                                   "Update only the files whose thumbnail the audit does not call ok");
    onlyStale->excludes(strip);
    audit->excludes(strip)->excludes(size)->excludes(quality)->excludes(output)->excludes(outDir)->excludes(inPlace)
        ->excludes(dryRun)->excludes(onlyStale);
    app.add_flag("--json", options.Json, "One JSON object per file on standard output");
    app.add_flag("-v,--verbose", options.Verbose, "One line per file written, and a summary");

    try {
        // Help and version arrive as exceptions too. CallForVersion derives from ParseError, so
        // its handler must stay first or the general one would take it.
        app.parse(Argc, Argv);
    } catch (const CLI::CallForVersion& e) {
        // CLI11 2.1 prints the version without a line end.
        std::cout << e.what() << '\n';
        ExitCode = 0;
        return std::nullopt;
    } catch (const CLI::ParseError& e) {
        // Help and version count as success; everything else is a usage error.
        ExitCode = app.exit(e) == 0 ? 0 : ExitUsage;
        return std::nullopt;
    }

    // The exclusions let at most one of these three through; with none, Output stays
    // NumberedBeside.
    if (*output) {
        options.Output = TOutputMode::ExactFile;
        if (options.Paths.size() != 1) {
            std::cerr << "--output: needs exactly one input\nRun with --help for more information.\n";
            ExitCode = ExitUsage;
            return std::nullopt;
        }
    } else if (*outDir) {
        options.Output = TOutputMode::NumberedInFolder;
    } else if (*inPlace) {
        options.Output = TOutputMode::InPlace;
    }
    ExitCode = 0;
    return options;
}
