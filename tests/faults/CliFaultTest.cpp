// The whole command-line tool, in each output mode, with the N-th file call
// on its folder failing, for every N the job reaches, and each kind of fault.
// Every run must keep the promise: the input is byte for byte as it was (or,
// in place, the complete result), no temporary file remains, the output is
// complete and correct or absent, and a failure ends with status 1 and one
// line naming the file.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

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
    const char* Output; // relative to the job's folder; nullptr: the input itself
};

const TJob Jobs[] = {
    {"thumbnail", {"photo.jpg"}, "photo(1).jpg"},
    {"strip", {"--strip", "photo.jpg"}, "photo(1).jpg"},
    {"output", {"-o", "result.jpg", "photo.jpg"}, "result.jpg"},
    {"out_dir", {"--out-dir", "out", "photo.jpg"}, "out/photo(1).jpg"},
    {"in_place", {"--in-place", "photo.jpg"}, nullptr},
    {"in_place_strip", {"--in-place", "--strip", "photo.jpg"}, nullptr},
};

void PrintTo(const TJob& Job, std::ostream* Out) { *Out << Job.Name; }

struct TRun {
    int Status = -1;
    std::string Err;
    long Calls = -1; // counted by the library; -1 when it left no report
    long Fired = 0;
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
    if (Pid > 0 && ::waitpid(Pid, &Status, 0) == Pid && WIFEXITED(Status))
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
    if (std::string(Job.Name) == "out_dir")
        fs::create_directory(Work / "out");
}

class CliFaults : public testing::TestWithParam<TJob> {};

TEST_P(CliFaults, EveryFailingCallKeepsThePromise)
{
    const TJob& Job = GetParam();
    const fs::path PhotoName = fs::path(MINIPIC_CORPUS_DIR) / "Canon_40D.jpg";
    if (!fs::exists(PhotoName)) {
        if (std::getenv("CI"))
            FAIL() << "corpus photo missing: " << PhotoName;
        GTEST_SKIP() << "corpus photo missing: " << PhotoName;
    }
    const Bytes Original = testutil::ReadFile(PhotoName);
    testutil::TTempDir Dir;
    // The library compares names with the folder as the system spells it.
    const fs::path Work = fs::canonical(Dir.Path()) / "work";
    const fs::path Scratch = Dir / "scratch";
    fs::create_directory(Scratch);
    const fs::path Output = Job.Output ? Work / Job.Output : Work / "photo.jpg";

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
            const Bytes Input = testutil::ReadFile(Work / "photo.jpg");
            const std::set<std::string> Files = Listing(Work);
            if (R.Status == 0) {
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
