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
    const Bytes b = testutil::ReadFile(P);
    return std::string(b.begin(), b.end());
}

// Runs minipic on Work with the N-th call failing (0: none); Scratch, outside
// Work, takes its messages and the library's report.
TRun RunJob(const TJob& Job, const fs::path& Work, const fs::path& Scratch, long N, faults::TKind Kind)
{
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
        if (std::string(*e).rfind("MINIPIC_FAULT_", 0) != 0)
            env.emplace_back(*e);
    env.push_back("MINIPIC_FAULT_DIR=" + Work.string());
    env.push_back("MINIPIC_FAULT_AT=" + std::to_string(N));
    env.push_back(std::string("MINIPIC_FAULT_KIND=") + faults::KindName(Kind));
    env.push_back("MINIPIC_FAULT_REPORT=" + (Scratch / "report").string());
    std::vector<char*> envp;
    for (auto& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<std::string> args{MINIPIC_CLI_PATH, "-j", "1"};
    args.insert(args.end(), Job.Args.begin(), Job.Args.end());
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    fs::remove(Scratch / "report");
    const std::string errName = (Scratch / "stderr").string();
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int err = ::open(errName.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int null = ::open("/dev/null", O_RDWR);
        if (err < 0 || null < 0 || ::chdir(Work.c_str()) != 0)
            ::_exit(126);
        ::dup2(null, 0);
        ::dup2(null, 1);
        ::dup2(err, 2);
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    TRun r;
    int status = 0;
    if (pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status))
        r.Status = WEXITSTATUS(status);
    r.Err = ReadText(errName);
    std::istringstream report(ReadText(Scratch / "report"));
    report >> r.Calls >> r.Fired;
    return r;
}

std::set<std::string> Listing(const fs::path& Dir)
{
    std::set<std::string> names;
    for (const auto& e : fs::recursive_directory_iterator(Dir))
        names.insert(fs::relative(e.path(), Dir).string());
    return names;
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
    const TJob& job = GetParam();
    const fs::path photoName = fs::path(MINIPIC_CORPUS_DIR) / "Canon_40D.jpg";
    if (!fs::exists(photoName)) {
        if (std::getenv("CI"))
            FAIL() << "corpus photo missing: " << photoName;
        GTEST_SKIP() << "corpus photo missing: " << photoName;
    }
    const Bytes original = testutil::ReadFile(photoName);
    testutil::TTempDir dir;
    // The library compares names with the folder as the system spells it.
    const fs::path work = fs::canonical(dir.Path()) / "work";
    const fs::path scratch = dir / "scratch";
    fs::create_directory(scratch);
    const fs::path output = job.Output ? work / job.Output : work / "photo.jpg";

    // The job without faults gives the correct result.
    Prepare(job, work, original);
    const TRun clean = RunJob(job, work, scratch, 0, faults::TKind::Eio);
    ASSERT_EQ(clean.Status, 0) << clean.Err;
    ASSERT_GT(clean.Calls, 0) << "the fault library counted nothing";
    const Bytes expected = testutil::ReadFile(output);
    ASSERT_GT(expected.size(), 2u);
    ASSERT_NE(expected, original);
    std::set<std::string> doneListing = Listing(work);

    std::ostringstream summary;
    summary << job.Name << ": " << clean.Calls << " counted calls;";
    for (const faults::TKind kind : {faults::TKind::Eio, faults::TKind::Enospc, faults::TKind::ShortEio, faults::TKind::Short}) {
        long injected = 0;
        long failedRuns = 0;
        for (long n = 1;; ++n) {
            Prepare(job, work, original);
            const TRun r = RunJob(job, work, scratch, n, kind);
            const std::string where = std::string(faults::KindName(kind)) + " at call " + std::to_string(n);
            ASSERT_GE(r.Calls, 0) << where << ": no report, status " << r.Status << "\n" << r.Err;
            if (r.Calls < n) {
                EXPECT_EQ(r.Fired, 0) << where;
                break;
            }
            ASSERT_LT(n, 5000) << "the job never ends";
            injected += r.Fired;
            const Bytes input = testutil::ReadFile(work / "photo.jpg");
            const std::set<std::string> listing = Listing(work);
            if (r.Status == 0) {
                EXPECT_EQ(testutil::ReadFile(output), expected) << where << ": success with a wrong output";
                if (job.Output) {
                    EXPECT_EQ(input, original) << where;
                }
                EXPECT_EQ(listing, doneListing) << where;
                EXPECT_EQ(r.Err, "") << where;
            } else {
                ++failedRuns;
                EXPECT_EQ(r.Status, 1) << where << "\n" << r.Err;
                EXPECT_EQ(input, original) << where << ": the input changed";
                std::set<std::string> before{"photo.jpg"};
                if (std::string(job.Name) == "out_dir")
                    before.insert("out");
                EXPECT_EQ(listing, before) << where << ": something stayed behind";
                EXPECT_EQ(std::count(r.Err.begin(), r.Err.end(), '\n'), 1) << where << "\n" << r.Err;
                EXPECT_EQ(r.Err.rfind("minipic: photo.jpg: ", 0), 0u) << where << "\n" << r.Err;
            }
            if (kind == faults::TKind::Short) {
                EXPECT_EQ(r.Status, 0) << where << ": a short count is no error\n" << r.Err;
            }
            if (kind == faults::TKind::ShortEio && n == 1) {
                // The first read delivers part of the photo, the next fails:
                // the reported truncation.
                EXPECT_EQ(r.Status, 1) << where;
                EXPECT_NE(r.Err.find("read error"), std::string::npos) << where << "\n" << r.Err;
            }
            if (HasFatalFailure() || testing::Test::HasFailure())
                break;
        }
        EXPECT_GT(injected, 0) << faults::KindName(kind);
        summary << ' ' << faults::KindName(kind) << ": " << injected << " faults, " << failedRuns << " failed runs;";
    }
    std::cout << summary.str() << std::endl;
    RecordProperty("faults", summary.str());
}

INSTANTIATE_TEST_SUITE_P(Jobs, CliFaults, testing::ValuesIn(Jobs),
    [](const testing::TestParamInfo<TJob>& Info) { return std::string(Info.param.Name); });

} // namespace
