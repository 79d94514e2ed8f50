// Runs the mount service in a private root: a temporary tree with the paths the
// service uses (/dev/socket, /data/samba, /vendor/bin/mount.cifs, /dev/ptmx,
// /proc), entered with chroot by a child process in its own mount namespace.
// The fake mount.cifs records every run under /rec of that tree.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

#include "smbmount/smbmount_service.h"

struct FakeCall {
    int number = 0;
    bool mountedBefore = false;  // the mount point was mounted when the run began
    bool stderrIsTty = false;
    std::vector<std::string> args;
    std::vector<std::string> env;
    std::string Options() const { return args.size() > 4 ? args[4] : std::string(); }
};

struct ClientResult {
    ssize_t received = 0;  // bytes of the reply (0: the service closed without one)
    SmbmountReply reply{};
};

class ServiceRoot {
public:
    ServiceRoot();
    ~ServiceRoot();
    ServiceRoot(const ServiceRoot&) = delete;
    ServiceRoot& operator=(const ServiceRoot&) = delete;

    // Path on the host of a path inside the root.
    std::string Host(const std::string& inside) const { return root_ + inside; }
    const std::string& root() const { return root_; }

    // Scripted answers of the fake mount.cifs, one line per run (see fake_mount_cifs.cpp).
    void SetAnswers(const std::vector<std::string>& lines);

    // Starts the service; `inside` runs in the service's process after chroot,
    // before the service starts. `env` entries are put into its environment.
    void Start(const std::function<void()>& inside = {}, const std::vector<std::string>& env = {});
    void Stop();
    pid_t pid() const { return pid_; }

    ClientResult Send(const SmbmountRequest& request) const;
    ClientResult SendRaw(const void* data, size_t size) const;
    // Sends as another user (uid, primary gid and supplementary groups).
    ClientResult SendAs(uid_t uid, gid_t gid, const std::vector<gid_t>& groups, const SmbmountRequest& request) const;

    int Mount(const std::string& server, const std::string& share, const std::string& domain = "",
              const std::string& user = "", const std::string& password = "") const;
    int Unmount(const std::string& mountPoint) const;
    std::string MountPointOf(const std::string& server, const std::string& share) const;
    std::string RemotePathOf(const std::string& mountPoint) const;

    std::vector<FakeCall> Calls() const;
    std::string Log() const;
    // True when the path (inside the root) is a mount point in the service's namespace.
    bool MountedInService(const std::string& inside) const;
    // True when any readable memory of the service process holds the bytes.
    bool MemoryContains(const std::string& needle) const;

    // A process inside the service's namespace and root that holds `inside`:
    // kind "file" keeps a file open in it, "cwd" has it as working directory.
    // With ignoreInterrupt it survives SIGINT.
    pid_t StartHolder(const std::string& kind, const std::string& inside, bool ignoreInterrupt = false) const;

private:
    std::string root_;
    pid_t pid_ = -1;
};

SmbmountRequest MakeRequest(uint32_t command, const std::string& server = "", const std::string& path = "",
                            const std::string& domain = "", const std::string& user = "",
                            const std::string& password = "");

std::string ReadFile(const std::string& path);
