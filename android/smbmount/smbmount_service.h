// libsmbmount_service: serves mount and unmount commands for network (CIFS)
// shares on the local socket /dev/socket/smbmount_cmd.
#ifndef SMBMOUNT_SERVICE_H
#define SMBMOUNT_SERVICE_H

#include <stddef.h>
#include <stdint.h>

#define SMBMOUNT_API __attribute__((visibility("default")))

#define SMBMOUNT_SOCKET_PATH "/dev/socket/smbmount_cmd"
#define SMBMOUNT_ROOT_DIR "/data/samba/"
#define SMBMOUNT_PROGRAM "/vendor/bin/mount.cifs"

// Owner and group of the command socket node and of the mounted files.
#define SMBMOUNT_SOCKET_UID 0
#define SMBMOUNT_SOCKET_GID 1023

enum SmbmountCommand {
    SMBMOUNT_CMD_MOUNT = 1,
    SMBMOUNT_CMD_UNMOUNT = 2,
    SMBMOUNT_CMD_GET_MOUNT_POINT = 3,
    SMBMOUNT_CMD_GET_REMOTE_PATH = 4,
    SMBMOUNT_CMD_GET_ROOT_DIR = 5,
};

enum SmbmountReplyKind {
    SMBMOUNT_REPLY_STATUS = 1,
    SMBMOUNT_REPLY_TEXT = 2,
};

enum SmbmountStatus {
    SMBMOUNT_OK = 0,
    SMBMOUNT_ERR_UPPER_CASE_SHARE = -1,
    SMBMOUNT_ERR_PERMISSION = -2,
    SMBMOUNT_ERR_UNREACHABLE = -3,
    SMBMOUNT_ERR_INTERNAL = -4,
    SMBMOUNT_ERR_BAD_REQUEST = -5,
    SMBMOUNT_ERR_BUSY = -6,
    SMBMOUNT_ERR_INVALID = -7,
    SMBMOUNT_ERR_NO_ADDRESS = -8,
    SMBMOUNT_ERR_OTHER = -10,
    SMBMOUNT_ERR_NOT_SUPPORTED = -11,
};

// One request on the socket, taken in a single read.
struct SmbmountRequest {
    uint32_t command;
    char server[16];
    char path[1024];
    char domain[128];
    char user[128];
    char password[128];
};
static_assert(sizeof(SmbmountRequest) == 1428, "request layout");
static_assert(offsetof(SmbmountRequest, server) == 4, "request layout");
static_assert(offsetof(SmbmountRequest, path) == 20, "request layout");
static_assert(offsetof(SmbmountRequest, domain) == 1044, "request layout");
static_assert(offsetof(SmbmountRequest, user) == 1172, "request layout");
static_assert(offsetof(SmbmountRequest, password) == 1300, "request layout");

// The answer: a status (kind 1) or a text (kind 2).
struct SmbmountReply {
    uint32_t kind;
    union {
        int32_t status;
        char text[1024];
    };
};
static_assert(sizeof(SmbmountReply) == 1028, "reply layout");
static_assert(offsetof(SmbmountReply, status) == 4, "reply layout");
static_assert(offsetof(SmbmountReply, text) == 4, "reply layout");

// Flag of doUnMount: also remove the list entry and the mount point directory.
#define SMBMOUNT_UNMOUNT_REMOVE 1

extern "C" {

// The service loop; returns only when the service cannot go on.
SMBMOUNT_API void smbmount_service(void);

// Serves one connection. The argument points to the connection's descriptor,
// allocated with malloc; handleCmd takes ownership of it.
SMBMOUNT_API void* handleCmd(void* connection);

SMBMOUNT_API int doMountCifs(const char* server, const char* share, const char* domain, const char* user,
                             const char* password);
SMBMOUNT_API int doUnMount(const char* mountPoint, int flags);

// Lookups return strings that belong to the mount list; they stay valid only
// until the entry is removed (the connections of the service copy them under
// the list lock instead).
SMBMOUNT_API const char* getMountPoint(const char* server, const char* share);
SMBMOUNT_API const char* getRemotePathByMountPoint(const char* mountPoint);
SMBMOUNT_API const char* getMountPointByPath(const char* remotePath);
SMBMOUNT_API const char* getRootDir(void);

SMBMOUNT_API const char* createMountPoint(const char* remotePath);
SMBMOUNT_API int addPathToList(const char* remotePath, const char* mountPoint, const char** nodeMountPoint);
SMBMOUNT_API void rmTableInList(const char* remotePath, const char* mountPoint);

// Option string for mount.cifs (malloc'd, caller frees); none for a domain or
// user name that holds an option separator. The password never goes into it:
// it reaches mount.cifs through its environment (PASSWD).
SMBMOUNT_API char* mkMountArg(const char* domain, const char* user, const char* password);

// Runs a program (found through the search path) with the given arguments and
// the process's environment, its standard error on a pseudo-terminal, and maps
// what it said to a status code.
SMBMOUNT_API int ExecAndParse(const char* program, int argc, char* const argv[]);
SMBMOUNT_API int parseResult(const char* text);
// Removes the empty directories found in the root directory, each named as
// prefix followed by the entry's name.
SMBMOUNT_API void deleteChildDir(const char* prefix);

SMBMOUNT_API int vold_killProcessesWithOpenFiles(const char* path, int signal);

}  // extern "C"

#endif
