/*
 * Builds the batch engine's settings from the command line in three stages. First the options are
 * declared and bound to the fields of one TBatchOptions, with the exclusions between them; then
 * the arguments are scanned for a system help switch and parsed by CLI11; last come the checks and
 * derived settings that need the finished parse, such as the output mode, the upright choice and
 * --strip-all counting as --strip. Any early end, for help, version or a usage error, sets
 * ExitCode and returns nothing.
 */
#include "cli/CommandLineOptions.h"

#include <iostream>

#include <CLI/CLI.hpp>

#include "batch/WorkerPool.h"
#include "platform/CommandLine.h"
#include "platform/FileIO.h"

namespace {

// CLI11's own folder check reads the name in the ANSI code page on Windows,
// which holds neither every Unicode name nor a name past 260 characters.
const CLI::Validator ExistingFolder(
    [](std::string& Name) { return FolderExistsUtf8(Name) ? std::string() : "Directory does not exist: " + Name; },
    "DIR", "EXISTING_FOLDER");

} // namespace

std::optional<TBatchOptions> ParseCommandLine(int Argc, const char* const* Argv, int& ExitCode)
{
    TBatchOptions Options;
    // Must come before the parse, which overwrites it only when -j is given.
    Options.Jobs = DefaultJobCount();

    CLI::App App{"Gives JPEG photos a fresh Exif thumbnail built from the full picture, or strips their Exif block.\n"
                 "Each result is written beside its input as \"name(n).jpg\" with the first free n from 1 to 999;\n"
                 "inputs are never changed unless --in-place is given.",
                 "minipic"};
    // GNU-style options only: on Windows CLI11 would also take "/name"
    // switches, and swallow absolute paths written with forward slashes.
    App.allow_windows_style_options(false);
    App.set_version_flag("--version", std::string("minipic ") + MINIPIC_VERSION);
    App.get_formatter()->column_width(34);
    App.footer("Exit status: 0 when every file succeeded, 1 when any failed, 2 for a usage error.");

    App.add_option("PATH", Options.Paths, "JPEG files (.jpg/.jpeg) and folders to process")
        ->required()
        ->type_name("");
    App.add_flag("-r,--recursive", Options.Recursive, "Descend into the sub-folders of folders");
    // The default shown in the help is read from the field at the capture_default_str call, so the
    // field must hold its default by now.
    auto* Size = App.add_option("-s,--size", Options.Size, "Long side of the thumbnail in pixels")
                     ->check(CLI::Range(2, 1024))
                     ->type_name("N")
                     ->capture_default_str();
    auto* Quality = App.add_option("-q,--quality", Options.Quality, "JPEG quality of the thumbnail")
                        ->check(CLI::Range(1, 100))
                        ->type_name("N")
                        ->capture_default_str();
    auto* Strip = App.add_flag("--strip", Options.Strip,
                               "Remove every APP0 and APP1 segment (Exif, XMP) instead of a new thumbnail; an "
                               "Orientation and an Adobe RGB mark stay");
    auto* StripAll = App.add_flag("--strip-all", Options.StripAll,
                                  "Remove every block that says who, where, when or with what (Exif, XMP, IPTC, "
                                  "comments, vendor blocks, what follows the picture); the ICC profile stays");
    // Exclusions are mutual in CLI11, so each pair is stated once and holds in either order of
    // typing. They test whether an option was given: the preset size and quality do not conflict
    // with a removal.
    Strip->excludes(Size)->excludes(Quality)->excludes(StripAll);
    StripAll->excludes(Size)->excludes(Quality);
    auto* NoLocation = App.add_flag("--no-location", Options.NoLocation,
                                    "Remove where the photo was taken (GPS, place names in XMP and IPTC) and keep "
                                    "the rest; with the update or with --strip");
    NoLocation->excludes(StripAll);
    // The {turn} in the flag's name is the value CLI11 stores for a bare --upright, while
    // --upright=trim stores "trim"; IsMember refuses other values. The parse writes to this local,
    // so it must stay alive until then.
    std::string Upright;
    auto* UprightFlag =
        App.add_flag("--upright{turn}", Upright,
                     "Turn the picture upright by its Orientation tag without re-encoding it, and set the tag to 1; "
                     "a picture whose edge blocks cannot be turned is refused, unless --upright=trim cuts them "
                     "(at most 15 pixels)")
            ->check(CLI::IsMember({"turn", "trim"}))
            ->type_name("[=trim]");
    auto* Verify = App.add_flag("--verify", Options.Verify,
                                "With --strip or --strip-all: decode the whole picture first, as the thumbnail does "
                                "(slower)");

    auto* Output = App.add_option("-o,--output", Options.OutputFile, "Output file (a single input only; never overwritten)")
                       ->type_name("FILE");
    auto* OutDir = App.add_option("--out-dir", Options.OutputFolder, "Write the numbered outputs into this folder")
                       ->check(ExistingFolder)
                       ->type_name("DIR");
    // Only a target for the binding; the output mode is chosen from whether --in-place was given,
    // not from this value.
    bool InPlaceFlag = false;
    auto* InPlace = App.add_flag("--in-place", InPlaceFlag, "Replace each input through a safe save");
    Output->excludes(OutDir)->excludes(InPlace);
    OutDir->excludes(InPlace);
    auto* Preserve = App.add_flag("-P,--preserve-date", Options.PreserveDate,
                                  "Give each output its input's modification and access time, which file managers, "
                                  "backups and catalogues sort by");

    App.add_option("-j,--jobs", Options.Jobs, "Files processed in parallel (default: the number of cores)")
        ->check(CLI::Range(1, 256))
        ->type_name("N");
    auto* DryRun = App.add_flag("-n,--dry-run", Options.DryRun, "Do everything but write: report what would be written");
    auto* Audit = App.add_flag("--audit", Options.Audit,
                               "Only check whether each embedded thumbnail still shows its picture; writes nothing");
    auto* OnlyStale = App.add_flag("--only-stale", Options.OnlyStale,
                                   "Update only the files whose thumbnail the audit does not call ok");
    // --only-stale decides which files get a new thumbnail, so it has no meaning beside a removal;
    // --no-location and --upright may still go with it.
    OnlyStale->excludes(Strip)->excludes(StripAll);
    // An audit writes nothing, so whatever shapes or places an output is refused beside it.
    // --recursive, --jobs, --json and --verbose remain usable.
    Audit->excludes(Strip)->excludes(StripAll)->excludes(NoLocation)->excludes(UprightFlag)->excludes(Size)->excludes(Quality)->excludes(Output)->excludes(OutDir)->excludes(InPlace)
        ->excludes(DryRun)->excludes(OnlyStale)->excludes(Preserve);
    App.add_flag("--json", Options.Json, "One JSON object per file on standard output");
    App.add_flag("-v,--verbose", Options.Verbose, "One line per file written, and a summary");

    // Runs before the parse, so a help switch at any position wins over a missing PATH or a bad
    // option. It also has to follow the declarations above, or the help would not list them. Index
    // 0 is the program's name.
    for (int I = 1; I < Argc; ++I) {
        if (IsSystemHelpSwitch(Argv[I])) {
            std::cout << App.help();
            ExitCode = 0;
            return std::nullopt;
        }
    }
    try {
        // Success cases such as help leave through an exception as well. CallForVersion is a
        // ParseError, so the order of the two handlers matters.
        App.parse(Argc, Argv);
    } catch (const CLI::CallForVersion& E) {
        // CLI11 2.1 prints the version without a line end.
        std::cout << E.what() << '\n';
        ExitCode = 0;
        return std::nullopt;
    } catch (const CLI::ParseError& E) {
        // Help and version count as success; everything else is a usage error.
        ExitCode = App.exit(E) == 0 ? 0 : ExitUsage;
        return std::nullopt;
    }

    // CLI11's needs() would demand each option named, while either removal is enough here, so the
    // rule is tested by hand. Strip still holds only what --strip set, hence the second test.
    if (*Verify && !Options.Strip && !Options.StripAll) {
        std::cerr << "--verify requires --strip or --strip-all\nRun with --help for more information.\n";
        ExitCode = ExitUsage;
        return std::nullopt;
    }
    // The count tells that the flag was given, the text in which form: a bare --upright gives
    // Upright true and UprightTrim false, --upright=trim gives true for both.
    Options.Upright = UprightFlag->count() > 0;
    Options.UprightTrim = Upright == "trim";
    // The removal of every block is a removal: the same steps, more removed.
    Options.Strip = Options.Strip || Options.StripAll;

    if (*Output) {
        Options.Output = TOutputMode::ExactFile;
        // Counts the PATH arguments as typed; a folder counts as one, whatever it holds.
        if (Options.Paths.size() != 1) {
            std::cerr << "--output: needs exactly one input\nRun with --help for more information.\n";
            ExitCode = ExitUsage;
            return std::nullopt;
        }
    } else if (*OutDir) {
        Options.Output = TOutputMode::NumberedInFolder;
    } else if (*InPlace) {
        Options.Output = TOutputMode::InPlace;
    }
    ExitCode = 0;
    return Options;
}
