/*
 * Builds a throwaway root directory, runs the mount service inside it in a forked child, and talks
 * to that child as a client. The constructor lays out the tree, Start forks and waits for the
 * socket, and each client call then uses a connection of its own for one request. Results are read
 * back from files under /rec and from the child's /proc entries, which are found through pid_.
 * Scripted answers and changes to the tree that the service must see while starting belong before
 * Start.
 */
#include "service_root.h"

#include <fcntl.h>
#include <grp.h>
#include <sched.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace {

void Check(bool ok, const std::string& what)
{
    if (!ok) {
        throw std::runtime_error(what + ": " + strerror(errno));
    }
}

// Keeps empty parts, so a trailing separator gives a trailing empty string: "a,b," becomes "a",
// "b" and "". Empty text gives no parts at all, so an empty record field becomes an empty list.
std::vector<std::string> Split(const std::string& text, char sep)
{
    std::vector<std::string> out;
    if (text.empty()) {
        return out;
    }
    size_t start = 0;
    for (;;) {
        size_t end = text.find(sep, start);
        out.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos) {
            return out;
        }
        start = end + 1;
    }
}

// Child side of Start: never returns.
[[noreturn]] void RunService(const std::string& root, const std::function<void()>& inside,
                             const std::vector<std::string>& env)
{
    // Opened by its host path before the chroot; the descriptor stays valid afterwards. From the
    // dup2 on, stderr goes to the file that Log reads.
    int log = open((root + "/rec/service.log").c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    if (log < 0 || dup2(log, 2) < 0) {
        // The exit codes differ by step and reach the exception of Start as a raw wait status:
        // _exit(12) shows as 12 * 256 = 3072.
        _exit(9);
    }
    if (unshare(CLONE_NEWNS) != 0) {
        perror("unshare");
        _exit(10);
    }
    // Nothing below may reach the host's mount table.
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        perror("make-private");
        _exit(11);
    }
    struct Bind {
        const char* from;
        const char* to;
        unsigned long flags;
    } binds[] = {
        {"/usr", "/usr", MS_BIND | MS_REC}, {"/etc", "/etc", MS_BIND | MS_REC}, {"/proc", "/proc", MS_BIND | MS_REC},
        {"/dev/pts", "/dev/pts", MS_BIND},  {"/dev/null", "/dev/null", MS_BIND},
    };
    // The sources are host paths, so the binds have to come before the chroot. The constructor has
    // already made each target, for /dev/null a plain file.
    for (const Bind& b : binds) {
        if (mount(b.from, (root + b.to).c_str(), nullptr, b.flags, nullptr) != 0) {
            perror(b.from);
            _exit(12);
        }
    }
    if (chroot(root.c_str()) != 0 || chdir("/") != 0) {
        perror("chroot");
        _exit(13);
    }
    for (const std::string& e : env) {
        // putenv keeps the pointer it is given, so the entry needs a copy that is never freed.
        putenv(strdup(e.c_str()));
    }
    if (inside) {
        inside();
    }
    smbmount_service();
    _exit(3);
}

// Cuts src to size bytes and fills the rest with zeros. When src fills the space no terminator is
// added, so MakeRequest passes one byte less than the field and the last byte stays zero.
void CopyString(char* dst, size_t size, const std::string& src)
{
    memset(dst, 0, size);
    memcpy(dst, src.data(), std::min(size, src.size()));
}

}  // namespace

// Reads to the end of the stream instead of asking for a size, which suits /proc files that report
// size 0. A file that cannot be opened gives an empty string.
std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

SmbmountRequest MakeRequest(uint32_t command, const std::string& server, const std::string& path,
                            const std::string& domain, const std::string& user, const std::string& password)
{
    SmbmountRequest r;
    memset(&r, 0, sizeof(r));
    r.command = command;
    CopyString(r.server, sizeof(r.server) - 1, server);
    CopyString(r.path, sizeof(r.path) - 1, path);
    CopyString(r.domain, sizeof(r.domain) - 1, domain);
    CopyString(r.user, sizeof(r.user) - 1, user);
    CopyString(r.password, sizeof(r.password) - 1, password);
    return r;
}

ServiceRoot::ServiceRoot()
{
    char tmpl[] = "/tmp/smbroot.XXXXXX";
    Check(mkdtemp(tmpl) != nullptr, "mkdtemp");
    root_ = tmpl;
    // mkdtemp makes the directory with mode 0700, but clients that SendAs runs under another uid
    // must pass through it to reach the socket.
    chmod(root_.c_str(), 0755);
    for (const char* d : {"/dev", "/dev/socket", "/dev/pts", "/data", "/data/samba", "/vendor", "/vendor/bin", "/usr",
                          "/etc", "/proc", "/rec", "/tmp"}) {
        Check(mkdir(Host(d).c_str(), 0755) == 0, d);
    }
    chmod(Host("/rec").c_str(), 0777);
    std::ofstream(Host("/dev/null")).close();
    // The terminal multiplexer of the bound pts instance.
    Check(symlink("pts/ptmx", Host("/dev/ptmx").c_str()) == 0, "ptmx");
    for (const char* l : {"bin", "lib", "lib64", "sbin"}) {
        Check(symlink((std::string("usr/") + l).c_str(), Host(std::string("/") + l).c_str()) == 0, l);
    }
    fs::copy_file(FAKE_MOUNT_CIFS_PATH, Host(SMBMOUNT_PROGRAM));
    chmod(Host(SMBMOUNT_PROGRAM).c_str(), 0755);
}

ServiceRoot::~ServiceRoot()
{
    Stop();
    // The bind mounts live only in the service's namespace, which is gone:
    // here /usr of the tree is an empty directory. Refuse to delete otherwise.
    std::error_code ec;
    // remove_all on a live bind would delete the host's own files. is_empty gives false on an
    // error as well, so a directory that cannot be checked also stops the removal.
    if (!fs::is_empty(Host("/usr"), ec) || !fs::is_empty(Host("/proc"), ec)) {
        ADD_FAILURE() << "test root " << root_ << " still has mounts; left in place";
        return;
    }
    fs::remove_all(root_, ec);
}

void ServiceRoot::SetAnswers(const std::vector<std::string>& lines)
{
    std::ofstream out(Host("/rec/answers"), std::ios::trunc);
    for (const std::string& l : lines) {
        out << l << "\n";
    }
}

void ServiceRoot::Start(const std::function<void()>& inside, const std::vector<std::string>& env)
{
    fflush(stdout);
    fflush(stderr);
    pid_t pid = fork();
    Check(pid >= 0, "fork");
    if (pid == 0) {
        RunService(root_, inside, env);
    }
    pid_ = pid;
    // Ready once the socket node has its group: that is the last step before
    // the service accepts.
    std::string socketPath = Host(SMBMOUNT_SOCKET_PATH);
    // At most 10000 rounds of 1 ms, so about 10 seconds or somewhat more. After a timeout pid_
    // stays set, and the destructor's Stop still ends the child.
    for (int i = 0; i < 10000; ++i) {
        struct stat st;
        if (stat(socketPath.c_str(), &st) == 0 && st.st_gid == SMBMOUNT_SOCKET_GID) {
            return;
        }
        int status;
        // This call reaps a child that has ended; pid_ is then cleared so that Stop cannot signal
        // a reused number.
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            throw std::runtime_error("service ended at start, status " + std::to_string(status) + "\n" + Log());
        }
        usleep(1000);
    }
    throw std::runtime_error("service did not start\n" + Log());
}

void ServiceRoot::Stop()
{
    if (pid_ > 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }
}

// The received field tells the outcome: -1 when connecting failed, 0 when no byte came back, and
// the reply size plus one when more than one reply followed.
ClientResult ServiceRoot::SendRaw(const void* data, size_t size) const
{
    ClientResult result;
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    Check(fd >= 0, "socket");
    // A read that times out ends the loop below like an end of file, so a silent service cannot
    // hang the test.
    struct timeval tv = {20, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv));
    struct sockaddr_un addr;
    memset(&addr, 0, sizeof(addr));
    addr.sun_family = AF_UNIX;
    std::string path = Host(SMBMOUNT_SOCKET_PATH);
    Check(path.size() < sizeof(addr.sun_path), "socket path length");
    memcpy(addr.sun_path, path.c_str(), path.size());
    if (connect(fd, (struct sockaddr*)&addr, sizeof(addr)) != 0) {
        close(fd);
        result.received = -1;
        return result;
    }
    // A service that refuses the peer may close before the request is sent:
    // that shows as no reply.
    if (send(fd, data, size, MSG_NOSIGNAL) == (ssize_t)size) {
        shutdown(fd, SHUT_WR);
    }
    size_t got = 0;
    char* out = reinterpret_cast<char*>(&result.reply);
    for (;;) {
        ssize_t n = read(fd, out + got, sizeof(result.reply) - got);
        if (n <= 0) {
            break;
        }
        got += n;
        if (got == sizeof(result.reply)) {
            char extra;
            if (read(fd, &extra, 1) > 0) {
                got++;  // more than one reply: report it as a wrong size
            }
            break;
        }
    }
    close(fd);
    result.received = (ssize_t)got;
    return result;
}

ClientResult ServiceRoot::Send(const SmbmountRequest& request) const
{
    return SendRaw(&request, sizeof(request));
}

ClientResult ServiceRoot::SendAs(uid_t uid, gid_t gid, const std::vector<gid_t>& groups,
                                 const SmbmountRequest& request) const
{
    int pipefd[2];
    Check(pipe(pipefd) == 0, "pipe");
    fflush(stdout);
    pid_t child = fork();
    Check(child >= 0, "fork");
    if (child == 0) {
        close(pipefd[0]);
        // setuid comes last: once root is given up, the process may no longer change its groups.
        if (setgroups(groups.size(), groups.data()) != 0 || setgid(gid) != 0 || setuid(uid) != 0) {
            _exit(2);
        }
        ClientResult r = SendRaw(&request, sizeof(request));
        ssize_t ignored = write(pipefd[1], &r, sizeof(r));
        (void)ignored;
        _exit(0);
    }
    // With this end closed, a child that dies without writing gives end of file below instead of a
    // read that never returns.
    close(pipefd[1]);
    ClientResult r;
    r.received = -2;
    ssize_t n = read(pipefd[0], &r, sizeof(r));
    close(pipefd[0]);
    int status;
    waitpid(child, &status, 0);
    if (n != (ssize_t)sizeof(r)) {
        r.received = -2;
    }
    return r;
}

int ServiceRoot::Mount(const std::string& server, const std::string& share, const std::string& domain,
                       const std::string& user, const std::string& password) const
{
    // EXPECT is used because ASSERT needs a function returning void. Without a reply the returned
    // status is only the initial value of the struct, so the expectations are what show the
    // failure.
    ClientResult r = Send(MakeRequest(SMBMOUNT_CMD_MOUNT, server, share, domain, user, password));
    EXPECT_EQ(r.received, (ssize_t)sizeof(SmbmountReply));
    EXPECT_EQ(r.reply.kind, (uint32_t)SMBMOUNT_REPLY_STATUS);
    return r.reply.status;
}

int ServiceRoot::Unmount(const std::string& mountPoint) const
{
    ClientResult r = Send(MakeRequest(SMBMOUNT_CMD_UNMOUNT, "", mountPoint));
    EXPECT_EQ(r.received, (ssize_t)sizeof(SmbmountReply));
    EXPECT_EQ(r.reply.kind, (uint32_t)SMBMOUNT_REPLY_STATUS);
    return r.reply.status;
}

std::string ServiceRoot::MountPointOf(const std::string& server, const std::string& share) const
{
    ClientResult r = Send(MakeRequest(SMBMOUNT_CMD_GET_MOUNT_POINT, server, share));
    EXPECT_EQ(r.received, (ssize_t)sizeof(SmbmountReply));
    EXPECT_EQ(r.reply.kind, (uint32_t)SMBMOUNT_REPLY_TEXT);
    return std::string(r.reply.text, strnlen(r.reply.text, sizeof(r.reply.text)));
}

std::string ServiceRoot::RemotePathOf(const std::string& mountPoint) const
{
    ClientResult r = Send(MakeRequest(SMBMOUNT_CMD_GET_REMOTE_PATH, "", mountPoint));
    EXPECT_EQ(r.received, (ssize_t)sizeof(SmbmountReply));
    EXPECT_EQ(r.reply.kind, (uint32_t)SMBMOUNT_REPLY_TEXT);
    return std::string(r.reply.text, strnlen(r.reply.text, sizeof(r.reply.text)));
}

// A record is one line of five tab-separated fields: run number, mounted flag, terminal flag,
// arguments and environment, the last two split again at 0x1f. A missing file means no calls.
std::vector<FakeCall> ServiceRoot::Calls() const
{
    std::vector<FakeCall> calls;
    for (const std::string& line : Split(ReadFile(Host("/rec/calls")), '\n')) {
        if (line.empty()) {
            continue;
        }
        std::vector<std::string> f = Split(line, '\t');
        if (f.size() != 5) {
            ADD_FAILURE() << "bad call record: " << line;
            continue;
        }
        FakeCall c;
        c.number = atoi(f[0].c_str());
        c.mountedBefore = f[1] == "1";
        c.stderrIsTty = f[2] == "1";
        c.args = Split(f[3], '\x1f');
        c.env = Split(f[4], '\x1f');
        calls.push_back(c);
    }
    return calls;
}

std::string ServiceRoot::Log() const
{
    return ReadFile(Host("/rec/service.log"));
}

// Compares the fifth mountinfo field exactly, so the path must have no trailing slash. The kernel
// gives it relative to the root of the process, hence /data/samba/cifs0 and not the host path.
bool ServiceRoot::MountedInService(const std::string& inside) const
{
    std::istringstream in(ReadFile("/proc/" + std::to_string(pid_) + "/mountinfo"));
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string id, parent, dev, rootField, mountPoint;
        fields >> id >> parent >> dev >> rootField >> mountPoint;
        if (mountPoint == inside) {
            return true;
        }
    }
    return false;
}

// The service is a fork of the test process, so a needle that existed before Start may be in its
// copied memory for that reason alone. Create the value after Start.
bool ServiceRoot::MemoryContains(const std::string& needle) const
{
    std::string base = "/proc/" + std::to_string(pid_);
    int mem = open((base + "/mem").c_str(), O_RDONLY | O_CLOEXEC);
    Check(mem >= 0, "open mem");
    std::istringstream maps(ReadFile(base + "/maps"));
    std::string line;
    bool found = false;
    while (!found && std::getline(maps, line)) {
        unsigned long start, end;
        char perms[8] = {0};
        if (sscanf(line.c_str(), "%lx-%lx %7s", &start, &end, perms) != 3 || perms[0] != 'r' ||
            line.find("[vvar") != std::string::npos || line.find("[vsyscall]") != std::string::npos) {
            continue;
        }
        std::string region(end - start, '\0');
        // In /proc/pid/mem the file offset is the virtual address.
        ssize_t n = pread(mem, region.data(), region.size(), (off_t)start);
        if (n > 0 && region.find(needle) != std::string::npos) {
            found = true;
        }
    }
    close(mem);
    return found;
}

// The ready byte is sent only once the file is open or the directory entered, so the path is in
// use when this returns. The caller has to kill and reap the child.
pid_t ServiceRoot::StartHolder(const std::string& kind, const std::string& inside, bool ignoreInterrupt) const
{
    int ready[2];
    Check(pipe(ready) == 0, "pipe");
    fflush(stdout);
    pid_t child = fork();
    Check(child >= 0, "fork");
    if (child == 0) {
        close(ready[0]);
        int ns = open(("/proc/" + std::to_string(pid_) + "/ns/mnt").c_str(), O_RDONLY);
        // Joining a mount namespace resets the root and working directory, so the chroot has to
        // follow setns.
        if (ns < 0 || setns(ns, CLONE_NEWNS) != 0 || chroot(root_.c_str()) != 0 || chdir("/") != 0) {
            _exit(2);
        }
        if (ignoreInterrupt) {
            signal(SIGINT, SIG_IGN);
        }
        if (kind == "file") {
            if (open((inside + "/held").c_str(), O_RDWR | O_CREAT, 0644) < 0) {
                _exit(3);
            }
        } else if (kind == "cwd") {
            if (chdir(inside.c_str()) != 0) {
                _exit(3);
            }
        } else {
            _exit(4);
        }
        char ok = 1;
        if (write(ready[1], &ok, 1) != 1) {
            _exit(5);
        }
        for (;;) {
            pause();
        }
    }
    close(ready[1]);
    char ok = 0;
    ssize_t n = read(ready[0], &ok, 1);
    close(ready[0]);
    if (n != 1) {
        int status;
        waitpid(child, &status, 0);
        throw std::runtime_error("holder failed to start, status " + std::to_string(status));
    }
    return child;
}
