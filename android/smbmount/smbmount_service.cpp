// CIFS mount service: takes mount and unmount commands on a local socket, runs
// mount.cifs on a pseudo-terminal and keeps the list of its mounts in memory.
#include "smbmount_service.h"

#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <dirent.h>
#include <unistd.h>

#include <log/log.h>

#include "Process.h"

#define SMB_TAG "samba"
#define SMB_LOGE(...) __android_log_buf_print(LOG_ID_SYSTEM, ANDROID_LOG_ERROR, SMB_TAG, __VA_ARGS__)

enum {
    SMB_PATH_MAX = 4096,
    SMB_PTY_NAME_MAX = 64,
    SMB_OUTPUT_MAX = 1024,
    SMB_UNMOUNT_TRIES = 10,
    SMB_UNMOUNT_WAIT_US = 50 * 1000,
    SMB_LISTEN_BACKLOG = 5,
};

static const char* const kSecurityModes[] = {"ntlm", "ntlmi", "ntlmv2", "ntlmv2i", "ntlmssp", "ntlmsspi"};

// ---------------------------------------------------------------------------
// Mount list

struct MountListNode {
    char* remotePath;
    char* mountPoint;
    MountListNode* next;
};

// The list and the mount-point counter, shared by all connection threads.
static struct {
    pthread_mutex_t lock;
    MountListNode* head;
    int counter;
} g_mounts = {PTHREAD_MUTEX_INITIALIZER, NULL, 0};

static MountListNode* list_find_remote_locked(const char* remotePath)
{
    for (MountListNode* n = g_mounts.head; n != NULL; n = n->next) {
        if (strcmp(n->remotePath, remotePath) == 0) {
            return n;
        }
    }
    return NULL;
}

static MountListNode* list_find_mount_point_locked(const char* mountPoint)
{
    for (MountListNode* n = g_mounts.head; n != NULL; n = n->next) {
        if (strcmp(n->mountPoint, mountPoint) == 0) {
            return n;
        }
    }
    return NULL;
}

static int list_add_locked(const char* remotePath, const char* mountPoint, const char** nodeMountPoint)
{
    if (remotePath == NULL || mountPoint == NULL) {
        return SMBMOUNT_ERR_BAD_REQUEST;
    }
    MountListNode* node = (MountListNode*)calloc(1, sizeof(*node));
    if (node == NULL) {
        return SMBMOUNT_ERR_INTERNAL;
    }
    node->remotePath = strdup(remotePath);
    node->mountPoint = strdup(mountPoint);
    if (node->remotePath == NULL || node->mountPoint == NULL) {
        free(node->remotePath);
        free(node->mountPoint);
        free(node);
        return SMBMOUNT_ERR_INTERNAL;
    }
    node->next = g_mounts.head;
    g_mounts.head = node;
    if (nodeMountPoint != NULL) {
        *nodeMountPoint = node->mountPoint;
    }
    return 0;
}

static void list_remove_locked(const char* remotePath, const char* mountPoint)
{
    for (MountListNode** link = &g_mounts.head; *link != NULL; link = &(*link)->next) {
        MountListNode* node = *link;
        bool hit = remotePath != NULL ? strcmp(node->remotePath, remotePath) == 0
                                      : (mountPoint != NULL && strcmp(node->mountPoint, mountPoint) == 0);
        if (!hit) {
            continue;
        }
        *link = node->next;
        free(node->remotePath);
        free(node->mountPoint);
        free(node);
        if (remotePath != NULL) {
            g_mounts.counter--;
        }
        return;
    }
}

// Copies src into out (at most outSize - 1 bytes, terminated); 0, or -1 when
// it does not fit.
static int copy_string(char* out, size_t outSize, const char* src)
{
    size_t n = strlen(src);
    if (n >= outSize) {
        return -1;
    }
    memcpy(out, src, n + 1);
    return 0;
}

extern "C" int addPathToList(const char* remotePath, const char* mountPoint, const char** nodeMountPoint)
{
    pthread_mutex_lock(&g_mounts.lock);
    int ret = list_add_locked(remotePath, mountPoint, nodeMountPoint);
    pthread_mutex_unlock(&g_mounts.lock);
    return ret;
}

extern "C" void rmTableInList(const char* remotePath, const char* mountPoint)
{
    pthread_mutex_lock(&g_mounts.lock);
    list_remove_locked(remotePath, mountPoint);
    pthread_mutex_unlock(&g_mounts.lock);
}

extern "C" const char* getMountPointByPath(const char* remotePath)
{
    if (remotePath == NULL) {
        return NULL;
    }
    pthread_mutex_lock(&g_mounts.lock);
    MountListNode* node = list_find_remote_locked(remotePath);
    pthread_mutex_unlock(&g_mounts.lock);
    return node != NULL ? node->mountPoint : NULL;
}

extern "C" const char* getRemotePathByMountPoint(const char* mountPoint)
{
    if (mountPoint == NULL) {
        return NULL;
    }
    pthread_mutex_lock(&g_mounts.lock);
    MountListNode* node = list_find_mount_point_locked(mountPoint);
    pthread_mutex_unlock(&g_mounts.lock);
    return node != NULL ? node->remotePath : NULL;
}

// "//server/share" into out; -1 when it does not fit.
static int make_remote_path(const char* server, const char* share, char* out, size_t outSize)
{
    int n = snprintf(out, outSize, "//%s/%s", server, share);
    return (n < 0 || (size_t)n >= outSize) ? -1 : 0;
}

extern "C" const char* getMountPoint(const char* server, const char* share)
{
    if (server == NULL || share == NULL) {
        return NULL;
    }
    char remotePath[SMB_PATH_MAX];
    if (make_remote_path(server, share, remotePath, sizeof(remotePath)) != 0) {
        return NULL;
    }
    return getMountPointByPath(remotePath);
}

extern "C" const char* getRootDir(void)
{
    return SMBMOUNT_ROOT_DIR;
}

// ---------------------------------------------------------------------------
// Mount points

// Makes path a directory with mode 0700 owned by 0:0. An existing directory
// is accepted; its mode and owner are put right when they differ, and a
// failure to do so is only logged.
static bool prepare_mount_dir(const char* path)
{
    const mode_t mode = 0700;
    const uid_t uid = 0;
    const gid_t gid = 0;
    struct stat st;
    int r;
    bool fixup;
    do {
        r = lstat(path, &st);
    } while (r != 0 && errno == EINTR);
    if (r != 0) {
        if (errno != ENOENT) {
            SMB_LOGE("Failed to lstat(%s): %s", path, strerror(errno));
            return false;
        }
        do {
            r = mkdir(path, mode);
        } while (r != 0 && errno == EINTR);
        if (r != 0 && errno != EEXIST) {
            SMB_LOGE("Failed to mkdir(%s): %s", path, strerror(errno));
            return false;
        }
        fixup = true;
    } else if (!S_ISDIR(st.st_mode)) {
        SMB_LOGE("Not a directory: %s", path);
        return false;
    } else {
        fixup = (st.st_mode & 07777) != mode || st.st_uid != uid || st.st_gid != gid;
    }
    if (fixup) {
        do {
            r = chmod(path, mode);
        } while (r != 0 && errno == EINTR);
        if (r != 0) {
            SMB_LOGE("Failed to chmod(%s, %d): %s", path, (int)mode, strerror(errno));
        }
        do {
            r = chown(path, uid, gid);
        } while (r != 0 && errno == EINTR);
        if (r != 0) {
            SMB_LOGE("Failed to chown(%s, %d, %d): %s", path, (int)uid, (int)gid, strerror(errno));
        }
    }
    return true;
}

// Creates the next mount point directory and lists it; the list lock is held.
// Numbers of mount points still listed are skipped, so a name is never given
// out twice, even after the counter was lowered by a failed mount: a second
// share mounted on a directory in use would hide the first one's files and
// leave two list entries naming one mount point.
static const char* create_mount_point_locked(const char* remotePath)
{
    char mountPoint[SMB_PATH_MAX];
    int number = g_mounts.counter;
    for (;;) {
        int n = snprintf(mountPoint, sizeof(mountPoint), "%s%s%d", SMBMOUNT_ROOT_DIR, "cifs", number);
        if (n < 0 || (size_t)n >= sizeof(mountPoint)) {
            SMB_LOGE("mk new mountpoint failed\n");
            return NULL;
        }
        if (list_find_mount_point_locked(mountPoint) == NULL) {
            break;
        }
        number++;
    }
    if (!prepare_mount_dir(mountPoint)) {
        return NULL;
    }
    const char* listed = NULL;
    if (list_add_locked(remotePath, mountPoint, &listed) != 0) {
        return NULL;
    }
    g_mounts.counter = number + 1;
    return listed;
}

extern "C" const char* createMountPoint(const char* remotePath)
{
    if (remotePath == NULL) {
        return NULL;
    }
    pthread_mutex_lock(&g_mounts.lock);
    const char* mountPoint = create_mount_point_locked(remotePath);
    pthread_mutex_unlock(&g_mounts.lock);
    return mountPoint;
}

extern "C" void deleteChildDir(const char* prefix)
{
    if (prefix == NULL) {
        SMB_LOGE("%s:error input\n", "deleteChildDir");
        return;
    }
    DIR* dir = opendir(SMBMOUNT_ROOT_DIR);
    if (dir == NULL) {
        SMB_LOGE("opendir failed (%s)", strerror(errno));
        return;
    }
    char path[SMB_PATH_MAX];
    struct dirent* de;
    while ((de = readdir(dir)) != NULL) {
        if (strcmp(de->d_name, ".") == 0 || strcmp(de->d_name, "..") == 0 || de->d_type != DT_DIR) {
            continue;
        }
        int n = snprintf(path, sizeof(path), "%s%s", prefix, de->d_name);
        if (n < 0 || n >= SMB_PATH_MAX) {
            continue;
        }
        rmdir(path);
    }
    closedir(dir);
}

// ---------------------------------------------------------------------------
// mount.cifs

extern "C" int parseResult(const char* text)
{
    static const struct {
        const char* message;
        int status;
    } kMessages[] = {
        {"mount error(101): Network is unreachable", SMBMOUNT_ERR_UNREACHABLE},
        {"Unable to find suitable address.", SMBMOUNT_ERR_NO_ADDRESS},
        {"Retrying with upper case share name", SMBMOUNT_ERR_UPPER_CASE_SHARE},
        {"mount error(13): Permission denied", SMBMOUNT_ERR_PERMISSION},
        {"mount error(16)", SMBMOUNT_ERR_BUSY},
        {"failed: Device or resource busy", SMBMOUNT_ERR_BUSY},
        {"failed: Invalid argument", SMBMOUNT_ERR_INVALID},
        {"mount error(95): Operation not supported", SMBMOUNT_ERR_NOT_SUPPORTED},
        {"mount error(22): Invalid argument", SMBMOUNT_ERR_NOT_SUPPORTED},
    };
    if (text == NULL) {
        return SMBMOUNT_ERR_OTHER;
    }
    for (size_t i = 0; i < sizeof(kMessages) / sizeof(kMessages[0]); ++i) {
        if (strncmp(text, kMessages[i].message, strlen(kMessages[i].message)) == 0) {
            return kMessages[i].status;
        }
    }
    return SMBMOUNT_ERR_OTHER;
}

// True when a request text would add mount options of the client's choosing
// (setuids, file modes) to a mount the root service makes: it holds the option
// separator.
static bool adds_options(const char* text)
{
    return text != NULL && strchr(text, ',') != NULL;
}

extern "C" char* mkMountArg(const char* domain, const char* user, const char* password)
{
    bool hasUser = user != NULL && *user != '\0';
    bool hasPassword = password != NULL && *password != '\0';
    bool hasDomain = domain != NULL && *domain != '\0';
    bool credentials = hasUser && hasPassword;
    if (credentials && (adds_options(user) || adds_options(domain))) {
        return NULL;
    }
    char* fixed = NULL;
    if (asprintf(&fixed, "uid=%s,gid=%s,dir_mode=%s,file_mode=%s,forcegid,forceuid,noperm", "1023", "1023", "0775",
                 "0775") < 0) {
        return NULL;
    }
    // The password stays out of the option string: in the program's arguments
    // every process could read it. It reaches mount.cifs through PASSWD in its
    // environment (mk_mount_env).
    char* options = NULL;
    int n;
    if (credentials && hasDomain) {
        n = asprintf(&options, "dom=%s,user=%s,iocharset=%s,%s", domain, user, "utf8", fixed);
    } else if (credentials) {
        n = asprintf(&options, "user=%s,iocharset=%s,%s", user, "utf8", fixed);
    } else {
        n = asprintf(&options, "%s,iocharset=%s,%s", "sec=none,guest", "utf8", fixed);
    }
    free(fixed);
    return n < 0 ? NULL : options;
}

// What the credentials add to the environment of mount.cifs: the password
// (see mkMountArg). The string lives in the record, which the caller wipes
// after the run.
struct MountEnv {
    char password[sizeof(((SmbmountRequest*)0)->password) + 8];
    const char* vars[2];
};

// Fills env for a mount with credentials (user and password both given);
// otherwise leaves it empty. false when the password does not fit.
static bool mk_mount_env(MountEnv* env, const char* user, const char* password)
{
    memset(env, 0, sizeof(*env));
    if (user == NULL || *user == '\0' || password == NULL || *password == '\0') {
        return true;
    }
    int n = snprintf(env->password, sizeof(env->password), "PASSWD=%s", password);
    if (n < 0 || (size_t)n >= sizeof(env->password)) {
        explicit_bzero(env, sizeof(*env));
        return false;
    }
    env->vars[0] = env->password;
    env->vars[1] = NULL;
    return true;
}

// The process's environment with the `extra` entries (NULL-terminated, "NAME=value")
// put in place of any of the same name; malloc'd list of pointers into both, or
// NULL when it cannot be allocated.
static char** env_with(const char* const extra[])
{
    size_t count = 0;
    size_t extraCount = 0;
    while (environ != NULL && environ[count] != NULL) {
        ++count;
    }
    while (extra[extraCount] != NULL) {
        ++extraCount;
    }
    char** env = (char**)malloc((count + extraCount + 1) * sizeof(char*));
    if (env == NULL) {
        return NULL;
    }
    size_t used = 0;
    for (size_t i = 0; i < count; ++i) {
        bool replaced = false;
        for (size_t j = 0; j < extraCount && !replaced; ++j) {
            size_t nameLen = strcspn(extra[j], "=") + 1;
            replaced = strncmp(environ[i], extra[j], nameLen) == 0;
        }
        if (!replaced) {
            env[used++] = environ[i];
        }
    }
    for (size_t j = 0; j < extraCount; ++j) {
        env[used++] = (char*)extra[j];
    }
    env[used] = NULL;
    return env;
}

static int close_keep_errno(int fd)
{
    int saved = errno;
    int ret = close(fd);
    errno = saved;
    return ret;
}

// Runs program with the argument list and environment, its standard error on
// a pseudo-terminal, and maps what it said to a status code.
static int run_on_pty(const char* program, char* const args[], char* const env[])
{
    int master = open("/dev/ptmx", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0) {
        SMB_LOGE("Cannot create parent ptty\n");
        return SMBMOUNT_ERR_INTERNAL;
    }
    char childName[SMB_PTY_NAME_MAX];
    if (grantpt(master) != 0 || unlockpt(master) != 0 || ptsname_r(master, childName, sizeof(childName)) != 0) {
        SMB_LOGE("Problem with /dev/ptmx\n");
        close(master);
        return SMBMOUNT_ERR_INTERNAL;
    }
    int child = open(childName, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (child < 0) {
        SMB_LOGE("Cannot open child_ptty\n");
        close(master);
        return SMBMOUNT_ERR_INTERNAL;
    }
    // Tells the parent why the program could not be started; closed by a
    // successful exec. A child that only logged and ended with status 0 would
    // have the call answer 0: a mount that never ran reported as done.
    int execPipe[2];
    if (pipe2(execPipe, O_CLOEXEC) != 0) {
        SMB_LOGE("Failed to fork\n");
        close(child);
        close(master);
        return SMBMOUNT_ERR_INTERNAL;
    }
    pid_t pid = fork();
    if (pid < 0) {
        SMB_LOGE("Failed to fork\n");
        close(execPipe[0]);
        close(execPipe[1]);
        close(child);
        close(master);
        return SMBMOUNT_ERR_INTERNAL;
    }
    if (pid == 0) {
        // Only async-signal-safe calls from here to exec.
        close(master);
        if (dup2(child, STDERR_FILENO) >= 0) {
            struct sigaction dfl;
            memset(&dfl, 0, sizeof(dfl));
            dfl.sa_handler = SIG_DFL;
            sigaction(SIGPIPE, &dfl, NULL);
            execvpe(program, args, env);
        }
        int error = errno;
        ssize_t ignored = write(execPipe[1], &error, sizeof(error));
        (void)ignored;
        _exit(127);
    }
    close(child);
    close(execPipe[1]);

    int status = 0;
    pid_t waited;
    do {
        waited = waitpid(pid, &status, 0);
    } while (waited < 0 && errno == EINTR);
    if (waited != pid) {
        SMB_LOGE("waitpid error\n");
        close(execPipe[0]);
        close(master);
        return SMBMOUNT_ERR_INTERNAL;
    }
    int execError = 0;
    ssize_t got;
    do {
        got = read(execPipe[0], &execError, sizeof(execError));
    } while (got < 0 && errno == EINTR);
    close(execPipe[0]);
    if (got == (ssize_t)sizeof(execError)) {
        SMB_LOGE("executing %s failed: %s\n", program, strerror(execError));
        close(master);
        return SMBMOUNT_ERR_INTERNAL;
    }

    // The program has ended: what it said is in the terminal's buffer. Never
    // wait for more (a descendant may still hold the terminal open).
    char output[SMB_OUTPUT_MAX + 1];
    fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
    ssize_t n;
    do {
        n = read(master, output, SMB_OUTPUT_MAX);
    } while (n < 0 && errno == EINTR);
    close_keep_errno(master);
    if (n <= 0) {
        if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
            return SMBMOUNT_OK;
        }
        // Ended in failure without a word: answering 0 would report a mount
        // that failed as done.
        SMB_LOGE("%s ended with status 0x%x and no message\n", program, (unsigned)status);
        return SMBMOUNT_ERR_OTHER;
    }
    output[n] = '\0';
    int ret = parseResult(output);
    if (ret == SMBMOUNT_ERR_OTHER) {
        SMB_LOGE("%s\n", output);
    }
    return ret;
}

// ExecAndParse with `extra` entries (NULL-terminated, may be NULL) added to the
// environment the program gets.
static int exec_and_parse(const char* program, int argc, char* const argv[], const char* const extra[])
{
    if (program == NULL) {
        return SMBMOUNT_ERR_BAD_REQUEST;
    }
    // A negative count or a missing list would be read outside the caller's list.
    if (argc < 0 || (argc > 0 && argv == NULL)) {
        return SMBMOUNT_ERR_BAD_REQUEST;
    }
    // Built before the fork: the child only calls what is safe there.
    static char* noEnv[1] = {NULL};
    char** args = (char**)malloc(((size_t)argc + 2) * sizeof(char*));
    char** env = extra != NULL ? env_with(extra) : (environ != NULL ? environ : noEnv);
    if (args == NULL || env == NULL) {
        SMB_LOGE("Failed to fork\n");
        free(args);
        return SMBMOUNT_ERR_INTERNAL;
    }
    args[0] = (char*)program;
    for (int i = 0; i < argc; ++i) {
        args[i + 1] = argv[i];
    }
    args[argc + 1] = NULL;
    int ret = run_on_pty(program, args, env);
    free(args);
    if (extra != NULL) {
        free(env);
    }
    return ret;
}

extern "C" int ExecAndParse(const char* program, int argc, char* const argv[])
{
    return exec_and_parse(program, argc, argv, NULL);
}

// ---------------------------------------------------------------------------
// Mount and unmount

// The one entry right under the root directory that the client's path names
// ("." and empty components skipped, so a trailing "/" is dropped), written
// as root + name into out. False when the path names the root itself, more
// than one level, a "..", or does not fit.
static bool mount_point_entry(const char* below, char* out, size_t outSize)
{
    const char* name = NULL;
    size_t nameLen = 0;
    while (*below != '\0') {
        const char* end = strchr(below, '/');
        size_t len = end != NULL ? (size_t)(end - below) : strlen(below);
        if (len == 2 && below[0] == '.' && below[1] == '.') {
            return false;
        }
        if (len != 0 && !(len == 1 && below[0] == '.')) {
            if (name != NULL) {
                return false;
            }
            name = below;
            nameLen = len;
        }
        below += len;
        if (*below == '/') {
            below++;
        }
    }
    if (name == NULL) {
        return false;
    }
    int n = snprintf(out, outSize, "%s%.*s", SMBMOUNT_ROOT_DIR, (int)nameLen, name);
    return n >= 0 && (size_t)n < outSize;
}

extern "C" int doUnMount(const char* mountPoint, int flags)
{
    size_t rootLen = strlen(SMBMOUNT_ROOT_DIR);
    if (mountPoint == NULL || strncmp(mountPoint, SMBMOUNT_ROOT_DIR, rootLen) != 0) {
        return SMBMOUNT_ERR_BAD_REQUEST;
    }
    // The path comes from the client and the unmount interrupts every process
    // using it: a ".." would reach mounts outside the root, the root itself
    // would lose the service's own directory, and a path below a mount point
    // would remove a directory of the remote share. Only one directory right
    // under the root is taken.
    char entry[SMB_PATH_MAX];
    if (!mount_point_entry(mountPoint + rootLen, entry, sizeof(entry))) {
        SMB_LOGE("not a mount point of the service: %s\n", mountPoint);
        return SMBMOUNT_ERR_BAD_REQUEST;
    }
    // A link in the root would take the unmount, and the signals to the
    // processes using its target, to whatever mount it leads to. The entry is
    // named without a trailing "/" (which makes umount2 follow a link even
    // with UMOUNT_NOFOLLOW), so a link put in its place after this check is
    // not followed either.
    struct stat st;
    if (lstat(entry, &st) == 0 && S_ISLNK(st.st_mode)) {
        SMB_LOGE("not a mount point of the service: %s\n", mountPoint);
        return SMBMOUNT_ERR_BAD_REQUEST;
    }
    // A mount point need not be in the list: an earlier life of the service
    // may have mounted it.
    for (int failures = 0;;) {
        if (umount2(entry, UMOUNT_NOFOLLOW) == 0 || errno == EINVAL || errno == ENOENT) {
            break;
        }
        vold_killProcessesWithOpenFiles(entry, SIGINT);
        usleep(SMB_UNMOUNT_WAIT_US);
        if (++failures == SMB_UNMOUNT_TRIES) {
            return SMBMOUNT_ERR_BUSY;
        }
    }
    if (flags & SMBMOUNT_UNMOUNT_REMOVE) {
        rmTableInList(NULL, entry);
        rmdir(entry);
    }
    return SMBMOUNT_OK;
}

static int run_mount(const char* remotePath, const char* mountPoint, const char* options, const MountEnv* env)
{
    char* args[4] = {(char*)remotePath, (char*)mountPoint, (char*)"-o", (char*)options};
    return exec_and_parse(SMBMOUNT_PROGRAM, 4, args, env->vars[0] != NULL ? env->vars : NULL);
}

extern "C" int doMountCifs(const char* server, const char* share, const char* domain, const char* user,
                           const char* password)
{
    if (server == NULL || *server == '\0' || share == NULL || *share == '\0') {
        return SMBMOUNT_ERR_BAD_REQUEST;
    }
    // A separator in the domain or user name of a mount with credentials would
    // add mount options of the client's choosing (see mkMountArg).
    bool credentials = user != NULL && *user != '\0' && password != NULL && *password != '\0';
    if (credentials && (adds_options(domain) || adds_options(user))) {
        SMB_LOGE("option separator in domain or user name refused\n");
        return SMBMOUNT_ERR_BAD_REQUEST;
    }
    char remotePath[SMB_PATH_MAX];
    if (make_remote_path(server, share, remotePath, sizeof(remotePath)) != 0) {
        SMB_LOGE("make path failed\n");
        return SMBMOUNT_ERR_INTERNAL;
    }

    char mountPoint[SMB_PATH_MAX];
    bool reused = false;
    pthread_mutex_lock(&g_mounts.lock);
    MountListNode* existing = list_find_remote_locked(remotePath);
    const char* listed = existing != NULL ? existing->mountPoint : create_mount_point_locked(remotePath);
    if (listed != NULL) {
        reused = existing != NULL;
        copy_string(mountPoint, sizeof(mountPoint), listed);
    }
    pthread_mutex_unlock(&g_mounts.lock);
    if (listed == NULL) {
        SMB_LOGE("get mountpoint failed\n");
        return SMBMOUNT_ERR_INTERNAL;
    }
    if (reused) {
        doUnMount(mountPoint, 0);
    }

    char* options = mkMountArg(domain, user, password);
    if (options == NULL) {
        return SMBMOUNT_ERR_INTERNAL;
    }
    MountEnv env;
    if (!mk_mount_env(&env, user, password)) {
        free(options);
        return SMBMOUNT_ERR_INTERNAL;
    }

    int ret;
    if (user != NULL && *user != '\0') {
        ret = SMBMOUNT_ERR_PERMISSION;
        size_t tried = 0;
        for (; tried < sizeof(kSecurityModes) / sizeof(kSecurityModes[0]); ++tried) {
            char* withMode = NULL;
            if (asprintf(&withMode, "%s,sec=%s", options, kSecurityModes[tried]) < 0) {
                SMB_LOGE("mk new mount arg fail\n");
                ret = SMBMOUNT_ERR_INTERNAL;
                break;
            }
            ret = run_mount(remotePath, mountPoint, withMode, &env);
            free(withMode);
            if (ret != SMBMOUNT_ERR_PERMISSION && ret != SMBMOUNT_ERR_NOT_SUPPORTED) {
                break;
            }
        }
        if (tried == sizeof(kSecurityModes) / sizeof(kSecurityModes[0])) {
            SMB_LOGE("no available secure mode\n");
        }
    } else {
        ret = run_mount(remotePath, mountPoint, options, &env);
    }
    explicit_bzero(&env, sizeof(env));
    free(options);

    if (ret != SMBMOUNT_OK) {
        rmTableInList(remotePath, NULL);
        rmdir(mountPoint);
    }
    return ret;
}

// ---------------------------------------------------------------------------
// Connections

// True when the field holds its terminating NUL.
static bool field_bounded(const char* field, size_t size)
{
    return memchr(field, '\0', size) != NULL;
}

#define FIELD_BOUNDED(req, name) field_bounded((req).name, sizeof((req).name))

// A text answer: at most the size of the field; the rest stays zero.
static void copy_text(SmbmountReply* reply, const char* text)
{
    size_t n = strlen(text);
    memcpy(reply->text, text, n < sizeof(reply->text) ? n : sizeof(reply->text));
}

static void serve_request(SmbmountRequest* req, SmbmountReply* reply)
{
    char text[SMB_PATH_MAX];
    switch (req->command) {
    case SMBMOUNT_CMD_MOUNT:
        reply->kind = SMBMOUNT_REPLY_STATUS;
        if (!FIELD_BOUNDED(*req, server) || !FIELD_BOUNDED(*req, path) || !FIELD_BOUNDED(*req, domain) ||
            !FIELD_BOUNDED(*req, user) || !FIELD_BOUNDED(*req, password)) {
            reply->status = SMBMOUNT_ERR_BAD_REQUEST;
            break;
        }
        reply->status = doMountCifs(req->server, req->path, req->domain, req->user, req->password);
        break;
    case SMBMOUNT_CMD_UNMOUNT:
        reply->kind = SMBMOUNT_REPLY_STATUS;
        reply->status = FIELD_BOUNDED(*req, path) ? doUnMount(req->path, SMBMOUNT_UNMOUNT_REMOVE)
                                                  : SMBMOUNT_ERR_BAD_REQUEST;
        break;
    case SMBMOUNT_CMD_GET_MOUNT_POINT:
    case SMBMOUNT_CMD_GET_REMOTE_PATH: {
        reply->kind = SMBMOUNT_REPLY_TEXT;
        text[0] = '\0';
        bool bounded = FIELD_BOUNDED(*req, path) &&
                       (req->command == SMBMOUNT_CMD_GET_REMOTE_PATH || FIELD_BOUNDED(*req, server));
        if (!bounded) {
            break;
        }
        char remotePath[SMB_PATH_MAX];
        pthread_mutex_lock(&g_mounts.lock);
        MountListNode* node = NULL;
        if (req->command == SMBMOUNT_CMD_GET_REMOTE_PATH) {
            node = list_find_mount_point_locked(req->path);
            if (node != NULL) {
                copy_string(text, sizeof(text), node->remotePath);
            }
        } else if (make_remote_path(req->server, req->path, remotePath, sizeof(remotePath)) == 0) {
            node = list_find_remote_locked(remotePath);
            if (node != NULL) {
                copy_string(text, sizeof(text), node->mountPoint);
            }
        }
        pthread_mutex_unlock(&g_mounts.lock);
        copy_text(reply, text);
        break;
    }
    case SMBMOUNT_CMD_GET_ROOT_DIR:
        reply->kind = SMBMOUNT_REPLY_TEXT;
        copy_text(reply, getRootDir());
        break;
    default:
        reply->kind = SMBMOUNT_REPLY_STATUS;
        reply->status = SMBMOUNT_ERR_BAD_REQUEST;
        break;
    }
}

extern "C" void* handleCmd(void* connection)
{
    if (connection == NULL) {
        SMB_LOGE("wrong input\n");
        return NULL;
    }
    int fd = *(int*)connection;
    free(connection);

    SmbmountRequest req;
    SmbmountReply reply;
    memset(&req, 0, sizeof(req));
    memset(&reply, 0, sizeof(reply));
    ssize_t n;
    do {
        n = read(fd, &req, sizeof(req));
    } while (n < 0 && errno == EINTR);
    if (n != (ssize_t)sizeof(req)) {
        SMB_LOGE("read socket failed\n");
        explicit_bzero(&req, sizeof(req));
        close(fd);
        return NULL;
    }
    serve_request(&req, &reply);
    // The request held the client's password: leave no copy behind.
    explicit_bzero(&req, sizeof(req));

    ssize_t written;
    do {
        written = write(fd, &reply, sizeof(reply));
    } while (written < 0 && errno == EINTR);
    if (written != (ssize_t)sizeof(reply)) {
        SMB_LOGE("server reply to client failed:%s\n", written < 0 ? strerror(errno) : "short write");
    }
    close(fd);
    return NULL;
}

// ---------------------------------------------------------------------------
// Service

static int cmd_socket_init(void)
{
    mode_t oldMask = umask(0117);
    unlink(SMBMOUNT_SOCKET_PATH);
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 1) {
        SMB_LOGE("create socket failed\n");
        if (fd == 0) {
            close(fd);
        }
        umask(oldMask);
        return -1;
    }
    struct sockaddr_un addr;
    memset(&addr, 0, sizeof(addr));
    addr.sun_family = AF_UNIX;
    strncpy(addr.sun_path, SMBMOUNT_SOCKET_PATH, sizeof(addr.sun_path) - 1);
    // A socket that could not be bound has no node: the chown below fails and
    // reports it.
    (void)bind(fd, (struct sockaddr*)&addr, sizeof(addr));
    (void)listen(fd, SMB_LISTEN_BACKLOG);
    if (chown(SMBMOUNT_SOCKET_PATH, SMBMOUNT_SOCKET_UID, SMBMOUNT_SOCKET_GID) != 0) {
        SMB_LOGE("%s:failed to chown:%s\n", "cmdSocketInit", strerror(errno));
        close(fd);
        umask(oldMask);
        return -1;
    }
    umask(oldMask);
    return fd;
}

extern "C" void smbmount_service(void)
{
    int fd = cmd_socket_init();
    if (fd < 0) {
        SMB_LOGE("init cmd socket failed\n");
        SMB_LOGE("fatal error: smbmount_service exit now!\n");
        return;
    }
    signal(SIGPIPE, SIG_IGN);
    deleteChildDir(SMBMOUNT_ROOT_DIR);

    for (;;) {
        int client = accept4(fd, NULL, NULL, SOCK_CLOEXEC);
        if (client < 1) {
            if (client == 0) {
                close(client);
            }
            SMB_LOGE("accept failed:%s\n", strerror(errno));
            SMB_LOGE("wait client failed\n");
            break;
        }
        int* connection = (int*)malloc(sizeof(int));
        pthread_t thread;
        pthread_attr_t attr;
        bool started = false;
        if (connection != NULL && pthread_attr_init(&attr) == 0) {
            *connection = client;
            pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
            started = pthread_create(&thread, &attr, handleCmd, connection) == 0;
            pthread_attr_destroy(&attr);
        }
        if (!started) {
            SMB_LOGE("failed to create thread\n");
            free(connection);
            close(client);
        }
    }
    close(fd);
    SMB_LOGE("fatal error: smbmount_service exit now!\n");
}
