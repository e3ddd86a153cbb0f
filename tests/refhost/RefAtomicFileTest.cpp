// The one writer of every output file: the old file survives any failure, no
// temporary is left behind, a link planted beside the target is never followed,
// and writers to one file never share a temporary.
#include <gtest/gtest.h>

#include <dirent.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "refhost/services/RefAtomicFile.h"

namespace {

// A missing file reads as an empty string, just like an empty one, so a test that expects text
// fails in both cases.
std::string Read(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

void Put(const std::string& path, const std::string& text) {
    // The stream is a temporary, destroyed at the end of this statement, so the text is written
    // and the file closed before the caller goes on.
    std::ofstream(path, std::ios::binary) << text;
}

// Each test gets a new directory of its own. That is what lets Names() be compared with an exact
// list: any extra entry is a temporary left behind.
class RefAtomicFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the chosen name over the X's, so this must be a writable array, not a
        // pointer to a literal.
        char pattern[] = "/tmp/ref-atomic-file-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        fDirectory = pattern;
    }
    void TearDown() override { std::system(("rm -rf '" + fDirectory + "'").c_str()); }
    std::vector<std::string> Names() const {
        std::vector<std::string> names;
        if (DIR* directory = opendir(fDirectory.c_str())) {
            while (dirent* entry = readdir(directory)) {
                const std::string name = entry->d_name;
                if (name != "." && name != "..") names.push_back(name);
            }
            closedir(directory);
        }
        // readdir gives entries in no fixed order; sorting makes the list comparable.
        std::sort(names.begin(), names.end());
        return names;
    }
    std::string fDirectory;
};

// Runs body in a child process whose files may not grow past limit bytes (with
// SIGXFSZ ignored, so a write past it fails with EFBIG); the child's exit code:
// 0 when body threw RefWriteError, 1 when it returned, 2 on another exception.
template <typename Body> int WithFileSizeLimit(rlim_t limit, Body body) {
    // The limit needs a process of its own: the hard limit is lowered too, and an ordinary process
    // cannot raise it again. The child works on a copy of the memory, so a gtest failure recorded
    // in body would be lost; only the exit code gets back.
    const pid_t child = fork();
    if (child == 0) {
        signal(SIGXFSZ, SIG_IGN);
        const rlimit bound{limit, limit};
        setrlimit(RLIMIT_FSIZE, &bound);
        try {
            body();
        } catch (const RefWriteError&) {
            // _exit, not exit or return: the child must not run the parent's exit handlers, flush
            // its copied output buffers a second time or carry on with the remaining tests.
            _exit(0);
        } catch (...) {
            _exit(2);
        }
        _exit(1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    // A child ended by a signal gives −1, which matches none of the three codes.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace

TEST_F(RefAtomicFileTest, ReplacesTheFileAndLeavesNoTemporary) {
    const std::string target = fDirectory + "/scene.json";
    Put(target, "old");
    // 0640 is neither 0600 nor the 0644 of a common umask, so finding it afterwards means it was
    // taken from the old file.
    chmod(target.c_str(), 0640);
    RefWriteFileAtomically(target, "new text\n");
    EXPECT_EQ(Read(target), "new text\n");
    EXPECT_EQ(Names(), std::vector<std::string>{"scene.json"});
    struct stat info;
    ASSERT_EQ(stat(target.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0640u) << "the replaced file's mode is kept";
}

TEST_F(RefAtomicFileTest, AFailingWriteKeepsTheOldFileAndRemovesTheTemporary) {
    const std::string target = fDirectory + "/image.pfm";
    Put(target, "the previous image");
    // A short text (the case a buffered stream let through) and a long one.
    for (const size_t size : {size_t(20), size_t(100000)}) {
        const std::string text(size, 'x');
        // Both sizes are over the limit of 8 bytes, so 0, meaning RefWriteError, is the one right
        // answer; 1 would be a failed write reported as success. The old file is longer than 8
        // bytes too, but the parent wrote it without a limit.
        EXPECT_EQ(WithFileSizeLimit(8, [&] { RefWriteFileAtomically(target, text); }), 0) << size;
        EXPECT_EQ(Read(target), "the previous image") << size;
        EXPECT_EQ(Names(), std::vector<std::string>{"image.pfm"}) << size;
    }
}

TEST_F(RefAtomicFileTest, AnAbandonedFileLeavesTheTargetAlone) {
    const std::string target = fDirectory + "/grid.vdb";
    Put(target, "old grid");
    {
        // The inner block ends the object's life without a Commit; the checks after it depend on
        // the destructor having run.
        RefAtomicFile file(target);
        file.Write("half a gr");
        EXPECT_EQ(file.TemporaryPath().rfind(target + ".tmp", 0), 0u);
        // Ten characters more than the target: ".tmp" and six that vary.
        EXPECT_EQ(file.TemporaryPath().size(), target.size() + 10);
    }
    EXPECT_EQ(Read(target), "old grid");
    EXPECT_EQ(Names(), std::vector<std::string>{"grid.vdb"});
}

TEST_F(RefAtomicFileTest, SeeksBackToFillInWhatCameLater) {
    const std::string target = fDirectory + "/offsets.bin";
    RefAtomicFile file(target);
    file.Write("....body");
    EXPECT_EQ(file.Tell(), 8u);
    file.Seek(0);
    file.Write("head");
    // Back to the end before appending. Without this the "!" would land at offset 4 and overwrite
    // the "b" of "body".
    file.Seek(8);
    file.Write("!");
    file.Commit();
    EXPECT_EQ(Read(target), "headbody!");
}

TEST_F(RefAtomicFileTest, NeverFollowsALinkPlantedAtATemporaryName) {
    const std::string target = fDirectory + "/out.json";
    const std::string victim = fDirectory + "/victim";
    Put(victim, "precious");
    // The names earlier writers used, and a guess at the pattern's own.
    for (const char* name : {"/out.json.tmp", "/out.json.tmp12345", "/out.json.tmpAAAAAA"})
        ASSERT_EQ(symlink(victim.c_str(), (fDirectory + name).c_str()), 0);
    RefWriteFileAtomically(target, "saved");
    EXPECT_EQ(Read(target), "saved");
    EXPECT_EQ(Read(victim), "precious");
}

TEST_F(RefAtomicFileTest, ConcurrentWritersToOneFileEachFinishWhole) {
    const std::string target = fDirectory + "/shared.json";
    // Different letters and lengths, so a mixture or a cut-off file equals neither text. Either
    // writer may finish last, hence the two accepted results.
    const std::string a(200000, 'a'), b(150000, 'b');
    for (int round = 0; round < 5; ++round) {
        std::thread first([&] { RefWriteFileAtomically(target, a); });
        std::thread second([&] { RefWriteFileAtomically(target, b); });
        first.join();
        second.join();
        const std::string result = Read(target);
        EXPECT_TRUE(result == a || result == b) << "round " << round << ": " << result.size();
        EXPECT_EQ(Names(), std::vector<std::string>{"shared.json"});
    }
}

TEST_F(RefAtomicFileTest, RefusesAnEmptyPathOrAMissingDirectoryWithTheReason) {
    // The second text is the system's own message for a missing directory, so the error must pass
    // on the cause, not just say that writing failed.
    const struct {
        std::string fPath;
        const char* fSays;
    } cases[] = {
        {"", "the output path is empty"},
        {fDirectory + "/missing/out.png", "No such file or directory"},
    };
    for (const auto& c : cases) {
        try {
            RefWriteFileAtomically(c.fPath, "text");
            ADD_FAILURE() << "no error for '" << c.fPath << "'";
        } catch (const RefWriteError& error) {
            EXPECT_NE(std::string(error.what()).find(c.fSays), std::string::npos) << error.what();
        }
    }
}
