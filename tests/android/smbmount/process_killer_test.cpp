// The process killer on the real /proc: child processes hold a file, a
// mapping, a working directory or a root directory inside a temporary tree.
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "smbmount/Process.h"
#include "smbmount/smbmount_service.h"

using ::testing::HasSubstr;

namespace fs = std::filesystem;

namespace {

// Collects what the library logs (its log goes to standard error on a host).
class StderrCapture {
public:
    // The old standard error is duplicated before descriptor 2 is replaced, so that it can be put
    // back. The flush comes first, or text buffered earlier would end up in the capture file.
    StderrCapture()
    {
        char tmpl[] = "/tmp/pkill_log.XXXXXX";
        fd_ = mkstemp(tmpl);
        path_ = tmpl;
        fflush(stderr);
        saved_ = dup(2);
        dup2(fd_, 2);
    }
    ~StderrCapture()
    {
        Restore();
        close(fd_);
        unlink(path_.c_str());
    }
    // A second call does nothing because saved_ is then -1, so a test can restore early and the
    // destructor can still call this. The flush has to precede the switch, or log text still
    // buffered would miss the capture file.
    void Restore()
    {
        if (saved_ >= 0) {
            fflush(stderr);
            dup2(saved_, 2);
            close(saved_);
            saved_ = -1;
        }
    }
    std::string Text() const
    {
        std::ifstream in(path_);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

private:
    int fd_ = -1;
    int saved_ = -1;
    std::string path_;
};

// Fixture with two sibling directories, cifs1 and cifs10, chosen so that a plain prefix comparison
// would take one for the other. Hold forks children that occupy a path, and the tests then run the
// Process functions against them through the real /proc. Every child is entered in children_, and
// TearDown kills and reaps them before it removes the tree.
class ProcessKiller : public ::testing::Test {
protected:
    void SetUp() override
    {
        char tmpl[] = "/tmp/pkill.XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        tree_ = tmpl;
        fs::create_directories(tree_ + "/mnt/cifs1/sub");
        fs::create_directories(tree_ + "/mnt/cifs10");
        std::ofstream(tree_ + "/mnt/cifs1/sub/file") << "data";
        std::ofstream(tree_ + "/mnt/cifs10/file") << "data";
    }
    void TearDown() override
    {
        // A test that has reaped a child itself must take its pid out of children_, or this kill
        // could hit an unrelated process that was given the same number.
        for (pid_t p : children_) {
            kill(p, SIGKILL);
            waitpid(p, nullptr, 0);
        }
        fs::remove_all(tree_);
    }

    // A child that holds `path` in the given way, then waits to be signalled.
    pid_t Hold(const std::string& kind, const std::string& path)
    {
        // The child writes one byte once it holds the path and the parent waits for it, so no test
        // looks into /proc too early. A byte of 0 means that the path could not be held.
        int ready[2];
        EXPECT_EQ(pipe(ready), 0);
        fflush(stdout);
        pid_t pid = fork();
        if (pid == 0) {
            close(ready[0]);
            bool ok = true;
            if (kind == "file") {
                ok = open(path.c_str(), O_RDONLY) >= 0;
            } else if (kind == "map") {
                int fd = open(path.c_str(), O_RDONLY);
                ok = fd >= 0 && mmap(nullptr, 4, PROT_READ, MAP_PRIVATE, fd, 0) != MAP_FAILED;
                // The mapping outlives the descriptor. Closing it leaves the mapping as the only
                // reference, so the holder can be found through its maps alone.
                close(fd);
            } else if (kind == "cwd") {
                ok = chdir(path.c_str()) == 0;
            } else if (kind == "root") {
                ok = chroot(path.c_str()) == 0;  // working directory stays outside
            }
            char c = ok ? 1 : 0;
            if (write(ready[1], &c, 1) != 1 || !ok) {
                _exit(2);
            }
            for (;;) {
                pause();
            }
        }
        // The parent has to close its own write end, or the read below would wait forever if the
        // child died without writing.
        close(ready[1]);
        char c = 0;
        EXPECT_EQ(read(ready[0], &c, 1), 1);
        EXPECT_EQ(c, 1) << "holder could not hold " << path;
        close(ready[0]);
        children_.push_back(pid);
        return pid;
    }

    std::vector<pid_t> Collect(const std::string& mountPoint)
    {
        // The odd starting values show that the call sets both outputs itself, even when it finds
        // nothing: if they were left alone, 99 entries would be read from address 1. The array
        // then belongs to the caller, who frees it.
        pid_t* pids = reinterpret_cast<pid_t*>(1);
        size_t count = 99;
        Process::collectProcessesWithOpenFiles(mountPoint.c_str(), &pids, &count);
        std::vector<pid_t> out(pids, pids + count);
        free(pids);
        return out;
    }

    static bool Contains(const std::vector<pid_t>& v, pid_t p) { return std::find(v.begin(), v.end(), p) != v.end(); }

    std::string tree_;
    std::vector<pid_t> children_;
};

TEST(ProcessKillerRules, PathWithinMountPoint)
{
    // Without a trailing slash a mount point matches itself and any path that goes on with a
    // slash, so cifs10 is not within cifs1. With a trailing slash the path must begin with the
    // whole string, which leaves out the mount point itself: /data/samba is not within
    // /data/samba/.
    struct {
        const char* path;
        const char* mountPoint;
        int within;
    } cases[] = {
        {"/data/samba/cifs1/a", "/data/samba/cifs1", 1},
        {"/data/samba/cifs1", "/data/samba/cifs1", 1},
        {"/data/samba/cifs10", "/data/samba/cifs1", 0},
        {"/data/samba/cifs10/a", "/data/samba/cifs1", 0},
        {"/data/samba/cifs10", "/data/samba/cifs1/", 0},
        {"/data/samba/cifs1/a", "/data/samba/cifs1/", 1},
        {"/data/samba/cifs1", "/data/samba/", 1},
        {"/data/samba", "/data/samba/", 0},
        {"/anything", "/", 0},  // one character matches nothing
        {"/", "/", 0},
        {"/data", "", 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Process::pathMatchesMountPoint(c.path, c.mountPoint), c.within) << c.path << " in " << c.mountPoint;
    }
}

TEST(ProcessKillerRules, PidFromProcEntryName)
{
    // A name has to be digits throughout and fit an int, or the result is -1; 99999999999 is too
    // large. "0" is a valid number and gives 0, so 0 does not signal an error.
    struct {
        const char* name;
        int pid;
    } cases[] = {{"1", 1}, {"4242", 4242}, {"0", 0}, {"self", -1}, {"12a", -1}, {"", -1}, {"-3", -1},
                 {"99999999999", -1}};
    for (const auto& c : cases) {
        EXPECT_EQ(Process::getPid(c.name), c.pid) << c.name;
    }
}

TEST(ProcessKillerRules, ProcessNameAndSymlinks)
{
    char name[4096];
    Process::getProcessName(getpid(), name, sizeof(name));
    std::string cmdline;
    // The stream stops at white space but not at the null bytes between arguments, so the string
    // may hold several of them; the cut below keeps the first.
    std::ifstream("/proc/self/cmdline") >> cmdline;
    EXPECT_EQ(std::string(name), cmdline.substr(0, cmdline.find('\0')));

    // Five bytes have room for four characters and the terminator, so a longer name is cut to fit.
    char small[5];
    Process::getProcessName(getpid(), small, sizeof(small));
    EXPECT_EQ(strlen(small), 4u);

    // This number is far above the largest pid Linux hands out, so no such process exists and the
    // placeholder name is returned.
    Process::getProcessName(0x7ffffff0, name, sizeof(name));
    EXPECT_STREQ(name, "???");

    char link[4096];
    EXPECT_EQ(Process::readSymLink("/proc/self/cwd", link, sizeof(link)), 1);
    EXPECT_EQ(std::string(link), fs::current_path().string());
    EXPECT_EQ(Process::readSymLink("/proc/self/status", link, sizeof(link)), 0);
    EXPECT_EQ(Process::readSymLink("/nonexistent/link", link, sizeof(link)), 0);
}

// An empty what means that the holder occupies the mount point itself, which also decides whether
// the mount point written with a trailing slash still finds it.
struct HoldCase {
    const char* kind;
    const char* what;  // inside cifs1
    const char* message;
};
void PrintTo(const HoldCase& c, std::ostream* os) { *os << c.kind; }


class ProcessKillerHolds : public ProcessKiller, public ::testing::WithParamInterface<HoldCase> {};

TEST_P(ProcessKillerHolds, FoundReportedAndSignalled)
{
    const HoldCase& c = GetParam();
    const std::string mountPoint = tree_ + "/mnt/cifs1";
    pid_t holder = Hold(c.kind, mountPoint + c.what);
    // The neighbour holds the same kind of thing inside cifs10: its file for the file and map
    // kinds, the directory itself for cwd and root.
    pid_t beside = Hold(c.kind, tree_ + "/mnt/cifs10" + (std::string(c.what).empty() ? "" : "/file"));

    std::vector<pid_t> found = Collect(mountPoint);
    EXPECT_TRUE(Contains(found, holder));
    EXPECT_FALSE(Contains(found, beside)) << "cifs10 is not inside cifs1";
    if (std::string(c.what).empty()) {
        // The mount point itself does not begin with "<mount point>/".
        EXPECT_FALSE(Contains(Collect(mountPoint + "/"), holder));
    } else {
        EXPECT_TRUE(Contains(Collect(mountPoint + "/"), holder));
    }

    {
        // Signal 0 only reports.
        StderrCapture log;
        // The result is 0 although the holder is found and reported; with SIGTERM below, the same
        // single holder makes it 1.
        EXPECT_EQ(Process::killProcessesWithOpenFiles(mountPoint.c_str(), 0), 0);
        log.Restore();
        EXPECT_THAT(log.Text(), HasSubstr("Kill process opening " + mountPoint));
        EXPECT_THAT(log.Text(), HasSubstr("(" + std::to_string(holder) + ") " + c.message));
        EXPECT_EQ(kill(holder, 0), 0);
    }

    StderrCapture log;
    EXPECT_EQ(vold_killProcessesWithOpenFiles(mountPoint.c_str(), SIGTERM), 1);
    log.Restore();
    EXPECT_THAT(log.Text(), HasSubstr("Sending SIGTERM to process " + std::to_string(holder)));
    int status = 0;
    // Reaping the holder gives its exact end, so the test can tell that SIGTERM ended it and not
    // some other signal.
    ASSERT_EQ(waitpid(holder, &status, 0), holder);
    children_.erase(std::find(children_.begin(), children_.end(), holder));
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM);
    EXPECT_EQ(kill(beside, 0), 0) << "process beside the mount point was signalled";
}

INSTANTIATE_TEST_SUITE_P(Kinds, ProcessKillerHolds,
                         ::testing::Values(HoldCase{"file", "/sub/file", "has open file"},
                                           HoldCase{"map", "/sub/file", "has open filemap for"},
                                           HoldCase{"cwd", "", "has cwd within"},
                                           HoldCase{"root", "", "has chroot within"}),
                         [](const ::testing::TestParamInfo<HoldCase>& info) {
                             return std::string(info.param.kind);
                         });

TEST_F(ProcessKiller, OpenFileIsReportedWithItsPath)
{
    const std::string mountPoint = tree_ + "/mnt/cifs1";
    pid_t holder = Hold("file", mountPoint + "/sub/file");
    char path[4096] = {0};
    EXPECT_EQ(Process::checkFileDescriptorSymLinks(holder, mountPoint.c_str(), path, sizeof(path)), 1);
    EXPECT_EQ(std::string(path), mountPoint + "/sub/file");
    // The path buffer is optional; without it the check gives the same answer and just does not
    // report which file matched.
    EXPECT_EQ(Process::checkFileDescriptorSymLinks(holder, mountPoint.c_str()), 1);
    // Each check looks at one kind of hold only: an open descriptor shows up neither in the maps
    // nor as a working directory.
    EXPECT_EQ(Process::checkFileMaps(holder, mountPoint.c_str()), 0);
    EXPECT_EQ(Process::checkSymLink(holder, mountPoint.c_str(), "cwd"), 0);

    pid_t mapper = Hold("map", mountPoint + "/sub/file");
    // The mapper closed its descriptor after mapping the file, so the descriptor check finds
    // nothing and only the maps give it away.
    EXPECT_EQ(Process::checkFileDescriptorSymLinks(mapper, mountPoint.c_str()), 0);
    EXPECT_EQ(Process::checkFileMaps(mapper, mountPoint.c_str(), path, sizeof(path)), 1);
    EXPECT_EQ(std::string(path), mountPoint + "/sub/file");
}

TEST_F(ProcessKiller, VanishedProcessFailsItsTests)
{
    pid_t pid = fork();
    if (pid == 0) {
        _exit(0);
    }
    // Until it is reaped, an ended child keeps its /proc entry. After the wait the entry is gone,
    // and each check must answer 0, the same as for no match.
    waitpid(pid, nullptr, 0);
    const std::string mountPoint = tree_ + "/mnt/cifs1";
    EXPECT_EQ(Process::checkFileDescriptorSymLinks(pid, mountPoint.c_str()), 0);
    EXPECT_EQ(Process::checkFileMaps(pid, mountPoint.c_str()), 0);
    EXPECT_EQ(Process::checkSymLink(pid, mountPoint.c_str(), "cwd"), 0);
}

}  // namespace
