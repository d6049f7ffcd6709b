// Where verlanto-export writes: standard output, a file that appears only when complete,
// gzip-compressed files, and targets that cannot be written.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "export/ExportOutput.h"
#include "platform/TextFileWriter.h"
#include "tests/support/StationFixture.h"

namespace verlanto {
namespace {

namespace fs = std::filesystem;

// Runs ExportOutput against a fresh temporary folder for every test and judges it by what the
// folder holds before, during and after. The usual path is to construct an output, call Write,
// then Finish; leaving the scope without Finish stands for a run that was given up. The braces
// around an output make its destructor run before the checks that follow them. Read and Gunzip
// give a file's bytes back, and Entries lists the folder, hidden names included, so a leftover
// temporary file shows up as an extra name.
class ExportOutputTest : public ::testing::Test {
  protected:
    void SetUp() override {
        char pattern[] = "/tmp/verlanto-output-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        dir_ = pattern;
    }
    void TearDown() override {
        // Removing entries needs write and search access to the folder holding them, so the
        // owner's rights on dir_ are restored first. Subfolders are not touched: the read-only
        // "locked" folder of a later test can still be removed because it is empty.
        fs::permissions(dir_, fs::perms::owner_all);
        fs::remove_all(dir_);
    }

    static std::string Read(const fs::path& file) {
        std::ifstream in(file, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }

    std::vector<std::string> Entries() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(dir_)) {
            names.push_back(entry.path().filename().string());
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    static std::string Gunzip(const fs::path& file) {
        gzFile in = gzopen(file.c_str(), "rb");
        std::string text;
        char chunk[4096];
        // gzread gives 0 at the end and -1 on an error, and the loop stops on both, so a damaged
        // file yields a shorter text that fails the caller's comparison. It also passes through a
        // file that is not gzip at all.
        int read = 0;
        while ((read = gzread(in, chunk, sizeof chunk)) > 0) text.append(chunk, std::size_t(read));
        gzclose(in);
        return text;
    }

    // Enough lines to go past the output's buffer several times.
    static std::string Lines(int count) {
        std::string text;
        for (int i = 0; i < count; ++i) text += "2024-01-15 12:00:00, 1.50000000000000E+0000\r\n";
        return text;
    }

    fs::path dir_;
};

TEST_F(ExportOutputTest, AFileAppearsUnderItsNameOnlyOnceComplete) {
    const fs::path file = dir_ / "wide.csv";
    const std::string text = Lines(60000);
    {
        ExportOutput out(file.string());
        out.Write(text);
        // Lines(60000) is roughly 2.7 million bytes at about 45 bytes a line, so much of the text
        // has already left the buffer by now; it must be in the hidden file and not under the
        // final name.
        EXPECT_FALSE(fs::exists(file));
        ASSERT_EQ(Entries().size(), 1u);
        // rfind with position 0 can match only at the start, so this asks whether the name begins
        // with a dot and the target's name. A process id and a counter follow before .part, the
        // form that the test of killed runs builds by hand.
        EXPECT_EQ(Entries()[0].rfind(".wide.csv.", 0), 0u) << Entries()[0];
        EXPECT_TRUE(Entries()[0].ends_with(".part"));
        out.Finish();
    }
    EXPECT_EQ(Read(file), text);
    EXPECT_EQ(Entries(), std::vector<std::string>{"wide.csv"});
}

TEST_F(ExportOutputTest, AnUnfinishedFileLeavesNothingAndAnOldFileUntouched) {
    const fs::path file = dir_ / "wide.csv";
    std::ofstream(file) << "the old export";
    fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    {
        ExportOutput out(file.string());
        // No Finish follows: the destructor at the closing brace has to drop the hidden file,
        // although the long text has already pushed data into it.
        out.Write(Lines(60000));
    }
    EXPECT_EQ(Read(file), "the old export");
    EXPECT_EQ(Entries(), std::vector<std::string>{"wide.csv"});
    {
        ExportOutput out(file.string());
        out.Write("new\r\n");
        out.Finish();
    }
    EXPECT_EQ(Read(file), "new\r\n");
    // The replacement keeps the permissions the old file had.
    EXPECT_EQ(fs::status(file).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
}

TEST_F(ExportOutputTest, GzNamesAreWrittenCompressed) {
    const std::string text = Lines(100000);
    for (const char* name : {"wide.csv.gz", "WIDE.CSV.GZ"}) {
        SCOPED_TRACE(name);
        const fs::path file = dir_ / name;
        {
            ExportOutput out(file.string());
            EXPECT_TRUE(out.Compressed());
            out.Write(text);
            out.Finish();
        }
        EXPECT_LT(fs::file_size(file), text.size() / 10);
        // The two bytes that open every gzip file are checked in the raw data, because Gunzip
        // would also return the right text from a file that was never compressed.
        EXPECT_EQ(Read(file).substr(0, 2), "\x1f\x8b");
        EXPECT_EQ(Gunzip(file), text);
    }
    ExportOutput plain((dir_ / "wide.gzip").string());
    EXPECT_FALSE(plain.Compressed());
}

TEST_F(ExportOutputTest, StandardOutputTakesTheBytesAsTheyCome) {
    int pipeEnds[2];
    ASSERT_EQ(::pipe(pipeEnds), 0);
    const std::string text = "Timestamp,Tag_1\r\n";
    {
        // The second argument stands in for descriptor 1, which lets the test read back through a
        // pipe what would go to standard output. The 17 bytes fit in the pipe, so no reader has to
        // run meanwhile.
        ExportOutput out("-", pipeEnds[1]);
        EXPECT_TRUE(out.ToStandardOutput());
        out.Write(text);
        out.Finish();
    }
    // The descriptor belongs to the caller and stays open.
    EXPECT_EQ(::write(pipeEnds[1], "!", 1), 1);
    ::close(pipeEnds[1]);
    std::string read(64, '\0');
    const ssize_t got = ::read(pipeEnds[0], read.data(), read.size());
    ::close(pipeEnds[0]);
    EXPECT_EQ(read.substr(0, std::size_t(got)), text + "!");
    EXPECT_TRUE(Entries().empty());
}

TEST_F(ExportOutputTest, TargetsThatCannotBeWrittenFailAtOnceAndLeaveNothing) {
    struct Case {
        const char* name;
        std::function<std::string(const fs::path&)> prepare;
        const char* says;
        // Root passes over permission bits, so for root the two read-only cases would open
        // normally and prove nothing.
        bool skipForRoot = false;
    };
    const Case cases[] = {
        {"a folder", [](const fs::path& dir) { return dir.string(); }, "File access denied"},
        {"a folder with a slash", [](const fs::path& dir) { return dir.string() + "/"; },
         "it is a folder"},
        {"a file under a missing folder",
         [](const fs::path& dir) { return (dir / "missing" / "wide.csv").string(); },
         "File not found"},
        {"a file under a file",
         [](const fs::path& dir) {
             std::ofstream(dir / "plain");
             return (dir / "plain" / "wide.csv").string();
         },
         "Invalid filename"},
        {"a name too long for the file system",
         [](const fs::path& dir) { return (dir / std::string(300, 'x')).string(); },
         "Invalid filename"},
        {"a read-only file",
         [](const fs::path& dir) {
             std::ofstream(dir / "locked.csv") << "keep";
             fs::permissions(dir / "locked.csv", fs::perms::owner_read);
             return (dir / "locked.csv").string();
         },
         "File access denied", true},
        {"a read-only folder",
         [](const fs::path& dir) {
             fs::create_directory(dir / "locked");
             fs::permissions(dir / "locked", fs::perms::owner_read | fs::perms::owner_exec);
             return (dir / "locked" / "wide.csv").string();
         },
         "File access denied", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.skipForRoot && ::geteuid() == 0) continue;
        const std::string target = c.prepare(dir_);
        // Taken after prepare, which adds entries of its own, and anew for each case, since the
        // obstacles of earlier cases stay in the folder.
        const auto before = Entries();
        try {
            ExportOutput out(target);
            ADD_FAILURE() << "opened " << target;
        } catch (const EInOutError& e) {
            EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << e.what();
            // One target's name has 300 letters; a message quoting it twice would already reach
            // 600, so long names must not be repeated.
            EXPECT_LT(std::string(e.what()).size(), 600u);
        }
        EXPECT_EQ(Entries(), before);
    }
}

TEST_F(ExportOutputTest, AFullDiskFailsTheWriteAndADeviceIsWrittenDirectly) {
    {
        ExportOutput out("/dev/null");
        out.Write(Lines(60000));
        out.Finish();
    }
    // Any write to /dev/full fails as if the disk had no space. The link puts that device behind a
    // name in the test's folder, where a hidden file or a replaced link would be seen afterwards.
    fs::create_symlink("/dev/full", dir_ / "full.csv");
    try {
        ExportOutput out((dir_ / "full.csv").string());
        out.Write(Lines(60000));
        out.Finish();
        ADD_FAILURE();
    } catch (const EInOutError& e) {
        EXPECT_EQ(e.Code(), 101);
        EXPECT_EQ(std::string(e.what()).rfind("Disk full", 0), 0u) << e.what();
    }
    EXPECT_EQ(Entries(), std::vector<std::string>{"full.csv"});
    EXPECT_TRUE(fs::is_symlink(dir_ / "full.csv"));
}

// A link is followed whether or not the file it names is there yet: the file is written
// where the link leads, and the link stays.
TEST_F(ExportOutputTest, ALinkIsFollowedWhetherItWorksOrDangles) {
    struct Case {
        const char* name;
        bool fileThere;
        bool relative;
    };
    const Case cases[] = {
        {"a working link", true, false},
        {"a dangling link", false, false},
        {"a dangling relative link", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::create_directory(dir_ / "real");
        if (c.fileThere) std::ofstream(dir_ / "real" / "wide.csv") << "old";
        // A relative link is resolved from the folder that holds the link, not from the current
        // directory, so real/wide.csv has to lead to dir_/real/wide.csv.
        fs::create_symlink(c.relative ? fs::path("real") / "wide.csv" : dir_ / "real" / "wide.csv",
                           dir_ / "link.csv");
        {
            ExportOutput out((dir_ / "link.csv").string());
            out.Write("new");
            out.Finish();
        }
        EXPECT_TRUE(fs::is_symlink(dir_ / "link.csv"));
        EXPECT_EQ(Read(dir_ / "real" / "wide.csv"), "new");
        EXPECT_EQ(Entries(), (std::vector<std::string>{"link.csv", "real"}));
        // The next case needs both names free, and a real/wide.csv left here would turn its
        // dangling link into a working one.
        fs::remove_all(dir_ / "real");
        fs::remove(dir_ / "link.csv");
    }
}

// The replacement keeps the old file's owner and group where the user may give them
// (here only the superuser can give a file away).
TEST_F(ExportOutputTest, TheReplacementKeepsTheOwnerAndTheMode) {
    if (::geteuid() != 0) GTEST_SKIP() << "only the superuser can give a file to another owner";
    const fs::path file = dir_ / "wide.csv";
    std::ofstream(file) << "the old export";
    ASSERT_EQ(::chown(file.c_str(), 4321, 8765), 0);
    ASSERT_EQ(::chmod(file.c_str(), 0640), 0);
    {
        ExportOutput out(file.string());
        out.Write("new\r\n");
        out.Finish();
    }
    struct stat status {};
    ASSERT_EQ(::stat(file.c_str(), &status), 0);
    EXPECT_EQ(status.st_uid, 4321u);
    EXPECT_EQ(status.st_gid, 8765u);
    EXPECT_EQ(status.st_mode & 07777, 0640u);
    EXPECT_EQ(Read(file), "new\r\n");
}

// A run killed outright leaves its hidden file; the next run to the same target removes
// those whose process is gone, and nothing else.
TEST_F(ExportOutputTest, TheNextRunRemovesTheTemporaryFilesOfKilledRuns) {
    // The child exits at once and is reaped, which gives a process id that no longer runs. Without
    // the waitpid it would linger as a zombie, and its id would still count as existing.
    const pid_t child = ::fork();
    if (child == 0) ::_exit(0);
    ASSERT_GT(child, 0);
    ::waitpid(child, nullptr, 0);
    const std::string gone = std::to_string(child), running = std::to_string(::getppid());
    const std::vector<std::string> kept = {
        ".wide.csv." + running + "-1.part",  // a run that is still writing
        ".other.csv." + gone + "-1.part",    // another target's
        ".wide.csv." + gone + "-x.part",     // not our form
        "wide.csv." + gone + "-1.part",      // not hidden
    };
    for (const auto& name : kept) std::ofstream(dir_ / name) << "x";
    std::ofstream(dir_ / (".wide.csv." + gone + "-1.part")) << "x";
    std::ofstream(dir_ / (".wide.csv." + gone + "-27.part")) << "x";
    {
        ExportOutput out((dir_ / "wide.csv").string());
        out.Write("new");
        out.Finish();
    }
    std::vector<std::string> expected = kept;
    expected.push_back("wide.csv");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(Entries(), expected);
}

// A library that writes the whole file by name (the workbook) writes the temporary file
// itself for a plain file, and a scratch file without a name for standard output and
// compressed files, whose bytes arrive as if written.
TEST_F(ExportOutputTest, AWriterByNameGetsAFileThatLeavesNothingBehind) {
    const std::string text = Lines(50000);
    const auto writeByName = [&](ExportOutput& out) {
        const fs::path name = out.FileForWriter();
        std::ofstream(name, std::ios::binary | std::ios::trunc) << text;
    };
    {
        const fs::path file = dir_ / "plain.xlsx";
        ExportOutput out(file.string());
        EXPECT_EQ(out.FileForWriter().parent_path(), dir_);
        writeByName(out);
        out.Finish();
        EXPECT_EQ(Read(file), text);
    }
    {
        const fs::path file = dir_ / "packed.xlsx.gz";
        ExportOutput out(file.string());
        writeByName(out);
        // The two are plain.xlsx from the block above and the hidden file for packed.xlsx.gz; a
        // scratch file with a name would make three.
        EXPECT_EQ(Entries().size(), 2u) << "only the target's own hidden file";
        out.Finish();
        EXPECT_EQ(Gunzip(file), text);
    }
    int pipeEnds[2];
    ASSERT_EQ(::pipe(pipeEnds), 0);
    std::string got;
    {
        const test::ScopedEnvironment tmp("TMPDIR", dir_.string());
        const auto before = Entries();
        ExportOutput out("-", pipeEnds[1]);
        ::fcntl(pipeEnds[0], F_SETFL, O_NONBLOCK);
        writeByName(out);
        EXPECT_EQ(Entries(), before);
        // More than 2 million bytes exceed what a pipe holds, so Finish would block without
        // someone reading at the same time.
        std::thread reader([&] {
            char chunk[65536];
            for (;;) {
                const ssize_t n = ::read(pipeEnds[0], chunk, sizeof chunk);
                if (n > 0) got.append(chunk, std::size_t(n));
                if (n == 0) break;
                // The reading end is non-blocking: -1 means nothing has come yet, and 0 comes only
                // after the last writing end is closed. That is why the test closes its end before
                // it joins the thread; the other order would wait forever.
                if (n < 0) ::usleep(1000);
            }
        });
        out.Finish();
        ::close(pipeEnds[1]);
        reader.join();
    }
    ::close(pipeEnds[0]);
    EXPECT_EQ(got, text);
}

}  // namespace
}  // namespace verlanto
