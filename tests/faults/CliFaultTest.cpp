// The whole command-line tool, in each output mode, with the N-th file call
// on its folder failing, for every N the job reaches, and each kind of fault.
// Every run must keep the promise: the input is byte for byte as it was (or,
// in place, the complete result) and keeps its date, no temporary file
// remains, the output is complete and correct or absent (with -P, with the
// input's date), and a failure ends with status 1 and one line naming the
// file. The save's temporary file is unnamed (O_TMPFILE) unless the job makes
// the file system refuse that, which brings the named temporary file back.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <iostream>
#include <set>
#include <sstream>

#include "FaultControl.h"
#include "common/TestUtil.h"

extern char** environ;

namespace fs = std::filesystem;
using testutil::Bytes;

namespace {

struct TJob {
    const char* Name;
    std::vector<std::string> Args;
    const char* Output;     // relative to the job's folder; nullptr: the input itself
    bool NamedTemp = false; // the file system refuses unnamed files
    bool Preserve() const { return std::find(Args.begin(), Args.end(), "-P") != Args.end(); }
};

const TJob Jobs[] = {
    {"thumbnail", {"photo.jpg"}, "photo(1).jpg"},
    {"strip", {"--strip", "photo.jpg"}, "photo(1).jpg"},
    {"output", {"-o", "result.jpg", "photo.jpg"}, "result.jpg"},
    {"out_dir", {"--out-dir", "out", "photo.jpg"}, "out/photo(1).jpg"},
    {"in_place", {"--in-place", "photo.jpg"}, nullptr},
    {"in_place_strip", {"--in-place", "--strip", "photo.jpg"}, nullptr},
    {"in_place_preserve", {"-P", "--in-place", "photo.jpg"}, nullptr},
    {"output_preserve", {"-P", "-o", "result.jpg", "photo.jpg"}, "result.jpg"},
    {"thumbnail_named_temp", {"photo.jpg"}, "photo(1).jpg", true},
    {"in_place_preserve_named_temp", {"-P", "--in-place", "photo.jpg"}, nullptr, true},
};

// The input's date before every run: an old one with nanoseconds, which no
// save could give by chance.
constexpr timespec Stamp{1262347445, 123456789};

bool SameTime(const timespec& A, const timespec& B) { return A.tv_sec == B.tv_sec && A.tv_nsec == B.tv_nsec; }

// All zero when there is no such file.
struct stat StatOf(const fs::path& P)
{
    struct stat St {};
    if (::stat(P.c_str(), &St) != 0)
        St = {};
    return St;
}

void PrintTo(const TJob& Job, std::ostream* Out) { *Out << Job.Name; }

struct TRun {
    int Status = -1;
    std::string Err;
    long Calls = -1; // counted by the library; -1 when it left no report
    long Fired = 0;
    bool Killed = false;  // the stop kind stopped it, and it was killed there
    std::string StoppedAt; // the call it was stopped before
};

std::string ReadText(const fs::path& P)
{
    const Bytes B = testutil::ReadFile(P);
    return std::string(B.begin(), B.end());
}

// Runs minipic on Work with the N-th call failing (0: none); Scratch, outside
// Work, takes its messages and the library's report.
TRun RunJob(const TJob& Job, const fs::path& Work, const fs::path& Scratch, long N, faults::TKind Kind)
{
    std::vector<std::string> Env;
    for (char** E = environ; *E; ++E)
        if (std::string(*E).rfind("MINIPIC_FAULT_", 0) != 0)
            Env.emplace_back(*E);
    Env.push_back("MINIPIC_FAULT_DIR=" + Work.string());
    Env.push_back("MINIPIC_FAULT_AT=" + std::to_string(N));
    Env.push_back(std::string("MINIPIC_FAULT_KIND=") + faults::KindName(Kind));
    Env.push_back("MINIPIC_FAULT_REPORT=" + (Scratch / "report").string());
    if (Job.NamedTemp)
        Env.push_back("MINIPIC_FAULT_NO_TMPFILE=1");
    std::vector<char*> Envp;
    for (auto& E : Env)
        Envp.push_back(E.data());
    Envp.push_back(nullptr);
    std::vector<std::string> Args{MINIPIC_CLI_PATH, "-j", "1"};
    Args.insert(Args.end(), Job.Args.begin(), Job.Args.end());
    std::vector<char*> Argv;
    for (auto& A : Args)
        Argv.push_back(A.data());
    Argv.push_back(nullptr);

    fs::remove(Scratch / "report");
    const std::string ErrName = (Scratch / "stderr").string();
    const pid_t Pid = ::fork();
    if (Pid == 0) {
        const int Err = ::open(ErrName.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int Null = ::open("/dev/null", O_RDWR);
        if (Err < 0 || Null < 0 || ::chdir(Work.c_str()) != 0)
            ::_exit(126);
        ::dup2(Null, 0);
        ::dup2(Null, 1);
        ::dup2(Err, 2);
        ::execve(Argv[0], Argv.data(), Envp.data());
        ::_exit(127);
    }
    TRun R;
    int Status = 0;
    if (Pid > 0 && ::waitpid(Pid, &Status, WUNTRACED) == Pid && WIFSTOPPED(Status)) {
        // Stopped just before the chosen call: killed there, as a power cut
        // or the out-of-memory killer would.
        std::istringstream Report(ReadText(Scratch / "report"));
        std::string Word;
        long N = 0;
        Report >> Word >> N >> R.StoppedAt;
        ::kill(Pid, SIGKILL);
        ::waitpid(Pid, &Status, 0);
        R.Killed = WIFSIGNALED(Status) && WTERMSIG(Status) == SIGKILL;
        R.Calls = N;
        R.Err = ReadText(ErrName);
        return R;
    }
    if (WIFEXITED(Status))
        R.Status = WEXITSTATUS(Status);
    R.Err = ReadText(ErrName);
    std::istringstream Report(ReadText(Scratch / "report"));
    Report >> R.Calls >> R.Fired;
    return R;
}

std::set<std::string> Listing(const fs::path& Dir)
{
    std::set<std::string> Names;
    for (const auto& E : fs::recursive_directory_iterator(Dir))
        Names.insert(fs::relative(E.path(), Dir).string());
    return Names;
}

void Prepare(const TJob& Job, const fs::path& Work, const Bytes& Photo)
{
    fs::remove_all(Work);
    fs::create_directory(Work);
    testutil::WriteFile(Work / "photo.jpg", Photo);
    const timespec Times[2] = {Stamp, Stamp};
    ASSERT_EQ(::utimensat(AT_FDCWD, (Work / "photo.jpg").c_str(), Times, 0), 0);
    if (std::string(Job.Name) == "out_dir")
        fs::create_directory(Work / "out");
}

// One job on a copy of a corpus photo: the photo's bytes, the folder the job
// works in, a scratch folder, and where its result lands.
class TJobTest : public testing::TestWithParam<TJob> {
protected:
    void SetUp() override
    {
        const fs::path PhotoName = fs::path(MINIPIC_CORPUS_DIR) / "Canon_40D.jpg";
        if (!fs::exists(PhotoName)) {
            if (std::getenv("CI"))
                FAIL() << "corpus photo missing: " << PhotoName;
            GTEST_SKIP() << "corpus photo missing: " << PhotoName;
        }
        Original = testutil::ReadFile(PhotoName);
        // The library compares names with the folder as the system spells it.
        Work = fs::canonical(Dir.Path()) / "work";
        Scratch = Dir / "scratch";
        fs::create_directory(Scratch);
        Output = GetParam().Output ? Work / GetParam().Output : Work / "photo.jpg";
    }

    Bytes Original;
    testutil::TTempDir Dir;
    fs::path Work, Scratch, Output;
};

class CliFaults : public TJobTest {};

TEST_P(CliFaults, EveryFailingCallKeepsThePromise)
{
    const TJob& Job = GetParam();

    // The job without faults gives the correct result.
    Prepare(Job, Work, Original);
    const TRun Clean = RunJob(Job, Work, Scratch, 0, faults::TKind::Eio);
    ASSERT_EQ(Clean.Status, 0) << Clean.Err;
    ASSERT_GT(Clean.Calls, 0) << "the fault library counted nothing";
    const Bytes Expected = testutil::ReadFile(Output);
    ASSERT_GT(Expected.size(), 2u);
    ASSERT_NE(Expected, Original);
    std::set<std::string> DoneListing = Listing(Work);

    std::ostringstream Summary;
    Summary << Job.Name << ": " << Clean.Calls << " counted calls;";
    for (const faults::TKind Kind : {faults::TKind::Eio, faults::TKind::Enospc, faults::TKind::ShortEio, faults::TKind::Short}) {
        long Injected = 0;
        long FailedRuns = 0;
        for (long N = 1;; ++N) {
            Prepare(Job, Work, Original);
            const TRun R = RunJob(Job, Work, Scratch, N, Kind);
            const std::string Where = std::string(faults::KindName(Kind)) + " at call " + std::to_string(N);
            ASSERT_GE(R.Calls, 0) << Where << ": no report, status " << R.Status << "\n" << R.Err;
            if (R.Calls < N) {
                EXPECT_EQ(R.Fired, 0) << Where;
                break;
            }
            ASSERT_LT(N, 5000) << "the job never ends";
            Injected += R.Fired;
            // The dates before any read of ours moves an access time.
            const struct stat InputStat = StatOf(Work / "photo.jpg");
            const struct stat OutputStat = StatOf(Output);
            const Bytes Input = testutil::ReadFile(Work / "photo.jpg");
            const std::set<std::string> Files = Listing(Work);
            if (R.Status == 0) {
                if (Job.Preserve()) {
                    EXPECT_TRUE(SameTime(OutputStat.st_mtim, Stamp)) << Where << ": the date was not kept";
                    EXPECT_TRUE(SameTime(OutputStat.st_atim, Stamp)) << Where << ": the access time was not kept";
                }
                EXPECT_EQ(testutil::ReadFile(Output), Expected) << Where << ": success with a wrong output";
                if (Job.Output) {
                    EXPECT_EQ(Input, Original) << Where;
                }
                EXPECT_EQ(Files, DoneListing) << Where;
                EXPECT_EQ(R.Err, "") << Where;
            } else {
                ++FailedRuns;
                EXPECT_EQ(R.Status, 1) << Where << "\n" << R.Err;
                EXPECT_EQ(Input, Original) << Where << ": the input changed";
                // Its access time is the kernel's to move when the photo is read.
                EXPECT_TRUE(SameTime(InputStat.st_mtim, Stamp)) << Where << ": the input's date changed";
                std::set<std::string> Before{"photo.jpg"};
                if (std::string(Job.Name) == "out_dir")
                    Before.insert("out");
                EXPECT_EQ(Files, Before) << Where << ": something stayed behind";
                EXPECT_EQ(std::count(R.Err.begin(), R.Err.end(), '\n'), 1) << Where << "\n" << R.Err;
                EXPECT_EQ(R.Err.rfind("minipic: photo.jpg: ", 0), 0u) << Where << "\n" << R.Err;
            }
            if (Kind == faults::TKind::Short) {
                EXPECT_EQ(R.Status, 0) << Where << ": a short count is no error\n" << R.Err;
            }
            if (Kind == faults::TKind::ShortEio && N == 1) {
                // The first read delivers part of the photo, the next fails:
                // the reported truncation.
                EXPECT_EQ(R.Status, 1) << Where;
                EXPECT_NE(R.Err.find("read error"), std::string::npos) << Where << "\n" << R.Err;
            }
            if (HasFatalFailure() || testing::Test::HasFailure())
                break;
        }
        EXPECT_GT(Injected, 0) << faults::KindName(Kind);
        Summary << ' ' << faults::KindName(Kind) << ": " << Injected << " faults, " << FailedRuns << " failed runs;";
    }
    std::cout << Summary.str() << std::endl;
    RecordProperty("faults", Summary.str());
}

INSTANTIATE_TEST_SUITE_P(Jobs, CliFaults, testing::ValuesIn(Jobs),
    [](const testing::TestParamInfo<TJob>& Info) { return std::string(Info.param.Name); });

} // namespace

namespace {

// minipic killed (SIGKILL) just before each file call it makes on the job's
// folder in turn, from the first open of the photo to the last flush of the
// folder: the photo is always the original or the finished result, and the
// save leaves nothing behind, but in the one step between naming the complete
// unnamed file and the rename (which names the close and the rename as the
// calls it was stopped before). The numbered outputs claim their name with an
// empty file before the save, which a kill in that span leaves; that claim is
// counted apart.
const TJob KillJobs[] = {
    {"in_place", {"--in-place", "photo.jpg"}, nullptr},
    {"in_place_strip", {"--in-place", "--strip", "photo.jpg"}, nullptr},
    {"in_place_preserve", {"-P", "--in-place", "photo.jpg"}, nullptr},
    {"thumbnail", {"photo.jpg"}, "photo(1).jpg"},
};

class CliKills : public TJobTest {};

TEST_P(CliKills, AKillAtAnyCallLeavesTheOriginalOrTheResultAndNothingElse)
{
    const TJob& Job = GetParam();

    Prepare(Job, Work, Original);
    const TRun Clean = RunJob(Job, Work, Scratch, 0, faults::TKind::Stop);
    ASSERT_EQ(Clean.Status, 0) << Clean.Err;
    ASSERT_GT(Clean.Calls, 0) << "the fault library counted nothing";
    const Bytes Expected = testutil::ReadFile(Output);
    ASSERT_NE(Expected, Original);
    const std::set<std::string> DoneListing = Listing(Work);

    long Kills = 0, LeftOriginal = 0, LeftResult = 0, LeftClaim = 0, InWindow = 0;
    std::set<std::string> CallsBefore; // the calls the job made before the one it is stopped at
    for (long N = 1;; ++N) {
        Prepare(Job, Work, Original);
        const TRun R = RunJob(Job, Work, Scratch, N, faults::TKind::Stop);
        const std::string Where = "killed before call " + std::to_string(N) + " (" + R.StoppedAt + ")";
        if (!R.Killed) {
            // Past the job's last call: it ran to its end.
            EXPECT_EQ(R.Status, 0) << Where << "\n" << R.Err;
            EXPECT_EQ(N, Clean.Calls + 1);
            break;
        }
        ASSERT_LT(N, 5000) << "the job never ends";
        ++Kills;
        const Bytes Photo = testutil::ReadFile(Work / "photo.jpg");
        const Bytes Result = testutil::ReadFile(Output);
        std::set<std::string> Files = Listing(Work);
        const bool Linked = CallsBefore.count("linkat") != 0 && CallsBefore.count("rename") == 0;
        if (Linked) {
            // The complete file under its temporary name, the target not yet replaced.
            ++InWindow;
            EXPECT_TRUE(R.StoppedAt == "close" || R.StoppedAt == "rename") << Where;
            int Temporary = 0;
            for (auto It = Files.begin(); It != Files.end();) {
                if (It->rfind(".photo", 0) == 0) {
                    EXPECT_EQ(testutil::ReadFile(Work / *It), Expected) << Where << ": " << *It;
                    It = Files.erase(It);
                    ++Temporary;
                } else {
                    ++It;
                }
            }
            EXPECT_EQ(Temporary, 1) << Where;
        }
        if (Job.Output) {
            EXPECT_EQ(Photo, Original) << Where;
            if (Files == DoneListing && Result.empty()) {
                ++LeftClaim;
            } else if (Files == DoneListing) {
                EXPECT_EQ(Result, Expected) << Where;
                ++LeftResult;
            } else {
                EXPECT_EQ(Files, std::set<std::string>{"photo.jpg"}) << Where;
                ++LeftOriginal;
            }
        } else {
            EXPECT_EQ(Files, DoneListing) << Where << ": something stayed behind";
            if (Photo == Original) {
                ++LeftOriginal;
            } else {
                EXPECT_EQ(Photo, Expected) << Where << ": the photo is neither the original nor the result";
                ++LeftResult;
            }
        }
        CallsBefore.insert(R.StoppedAt);
        if (testing::Test::HasFailure())
            break;
    }
    // The unnamed file is in use, and the window is the two calls it must be.
    EXPECT_EQ(CallsBefore.count("open-tmpfile"), 1u);
    EXPECT_EQ(InWindow, 2);
    EXPECT_GT(LeftOriginal, 0);
    EXPECT_GT(LeftResult, 0);
    std::ostringstream Summary;
    Summary << Job.Name << ": " << Kills << " kills, " << LeftOriginal << " left the original, " << LeftResult
            << " the result";
    if (Job.Output)
        Summary << ", " << LeftClaim << " the empty claim of the output name";
    Summary << "; " << InWindow << " between naming and rename left the complete temporary file";
    std::cout << Summary.str() << std::endl;
    RecordProperty("kills", Summary.str());
}

INSTANTIATE_TEST_SUITE_P(Jobs, CliKills, testing::ValuesIn(KillJobs),
    [](const testing::TestParamInfo<TJob>& Info) { return std::string(Info.param.Name); });

} // namespace
