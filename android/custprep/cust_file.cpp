// File helpers and the run log.
//
// The program runs as root and writes into storage that applications can write
// (/data/media/0). Every destination is therefore reached from "/" (from the working
// directory when the path is relative) one directory at a time with O_NOFOLLOW: a
// symbolic link planted anywhere on a destination path makes the operation fail instead
// of redirecting it (followed, it would let an application have root write, chown or
// delete files anywhere). Files are created fresh with O_EXCL and get their owner and
// mode through the open descriptor, so a planted hard link is never written through.
#include "cust_file.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#define COPY_CHUNK 4096

static int is_dot_or_dotdot(const char* name) {
  return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

// Opens the directory holding the last component of `path`, walking from "/" for an
// absolute path and from the working directory for a relative one, one component at a
// time without following links. The walk runs in `path` itself (the caller's copy) and
// leaves it as it was. With `modes`, missing directories are created with the directory
// mode and given the owner (this is make_parent_dirs' walk and logs as such); without,
// nothing is created or logged. On success `*leaf` points at the last component inside
// `path`. Returns the descriptor, or -1 with errno set.
static int open_parent_dir(char* path, const FileOwnerModes* modes, const char** leaf) {
  size_t start = path[0] == '/' ? 1 : 0;
  int fd = open(start == 1 ? "/" : ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    return -1;
  }
  for (size_t i = start; path[i] != '\0'; ++i) {
    if (path[i] != '/') {
      continue;
    }
    if (i == start) {  // empty component ("//")
      start = i + 1;
      continue;
    }
    path[i] = '\0';
    const char* comp = path + start;
    int next = openat(fd, comp, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (next < 0 && modes != nullptr) {
      // Missing, or not a directory of its own (a file or a link): mkdir tells which.
      if (mkdirat(fd, comp, modes->dir_mode) != 0) {
        int err = errno;
        CUST_LOG("E:mkdir %s fail,ret = %s\n", path, strerror(err));
        path[i] = '/';
        close(fd);
        errno = err;
        return -1;
      }
      next = openat(fd, comp, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (next < 0) {
        int err = errno;
        CUST_LOG("E:mkdir %s fail,ret = %s\n", path, strerror(err));
        path[i] = '/';
        close(fd);
        errno = err;
        return -1;
      }
      if (fchown(next, modes->uid, modes->gid) != 0) {
        CUST_LOG("E:chown %s fail,ret = %s\n", path, strerror(errno));
      }
    }
    path[i] = '/';
    if (next < 0) {
      int err = errno;
      close(fd);
      errno = err;
      return -1;
    }
    close(fd);
    fd = next;
    start = i + 1;
  }
  *leaf = path + start;
  return fd;
}

// The directory that is to hold the destination `copy` (the caller's copy of its path):
// its parents are made as make_parent_dirs makes them, which takes absolute paths only
// and logs any other; a relative destination is then sought from the working directory.
static int open_dest_parent(char* copy, const FileOwnerModes* modes, const char** leaf) {
  if (copy[0] != '/') {
    CUST_LOG("E:path is incorrect!\n");
    modes = nullptr;
  }
  return open_parent_dir(copy, modes, leaf);
}

int is_directory(const char* path) {
  struct stat st;
  if (path == nullptr || stat(path, &st) != 0) {
    return 0;
  }
  return S_ISDIR(st.st_mode) ? 1 : 0;
}

int make_parent_dirs(const char* path, const FileOwnerModes* modes) {
  if (path == nullptr || path[0] != '/' || modes == nullptr) {
    CUST_LOG("E:path is incorrect!\n");
    return -1;
  }
  char* copy = strdup(path);
  if (copy == nullptr) {
    return -1;
  }
  const char* leaf;
  int fd = open_parent_dir(copy, modes, &leaf);
  free(copy);
  if (fd < 0) {
    return -1;
  }
  close(fd);
  return 0;
}

// Removes every entry of the open directory `fd` (closed here), whole trees for
// directories; links are removed, never followed.
static int delete_entries(int fd) {
  DIR* dir = fdopendir(fd);
  if (dir == nullptr) {
    close(fd);
    return -1;
  }
  struct dirent* ent;
  while ((ent = readdir(dir)) != nullptr) {
    if (is_dot_or_dotdot(ent->d_name)) {
      continue;
    }
    struct stat st;
    if (fstatat(dirfd(dir), ent->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno == ENOENT) {
        continue;
      }
      closedir(dir);
      return -1;
    }
    int rc;
    if (S_ISDIR(st.st_mode)) {
      int sub = openat(dirfd(dir), ent->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      rc = sub < 0 || delete_entries(sub) != 0 ? -1 : unlinkat(dirfd(dir), ent->d_name, AT_REMOVEDIR);
    } else {
      rc = unlinkat(dirfd(dir), ent->d_name, 0);
    }
    if (rc != 0) {
      int err = errno;
      closedir(dir);
      errno = err;
      return -1;
    }
  }
  return closedir(dir) == 0 ? 0 : -1;
}

int delete_path(const char* path) {
  // A path whose own status cannot be read (missing, or not a directory on the way) is
  // gone already.
  struct stat st;
  if (path == nullptr || lstat(path, &st) != 0) {
    return 0;
  }
  if (!S_ISDIR(st.st_mode)) {
    return unlink(path) == 0 ? 0 : -1;
  }
  int fd = open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0 || delete_entries(fd) != 0) {
    return -1;
  }
  return rmdir(path) == 0 ? 0 : -1;
}

int link_path(const char* target, const char* link, const FileOwnerModes* modes) {
  if (link == nullptr || link[0] == '\0') {
    CUST_LOG("E:dst is empty!\n");
    return -1;
  }
  if (target == nullptr || target[0] == '\0') {
    CUST_LOG("E:src is empty!\n");
    return -1;
  }
  char* copy = strdup(link);
  if (copy == nullptr) {
    return -1;
  }
  // First the file or link standing at the link path goes: a directory there keeps its
  // contents, and the link then cannot be made.
  const char* leaf;
  int dfd = open_parent_dir(copy, nullptr, &leaf);
  if (dfd >= 0) {
    struct stat st;
    if (leaf[0] != '\0' && fstatat(dfd, leaf, &st, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISDIR(st.st_mode)) {
      (void)unlinkat(dfd, leaf, 0);
    }
    close(dfd);
  }
  // Then the parents are made and the link is created.
  dfd = open_dest_parent(copy, modes, &leaf);
  int rc = -1;
  if (dfd >= 0) {
    if (leaf[0] != '\0') {
      rc = symlinkat(target, dfd, leaf);
    }
    close(dfd);
  }
  free(copy);
  return rc == 0 ? 0 : -1;
}

static ssize_t read_retry(int fd, void* buf, size_t len) {
  ssize_t n;
  do {
    n = read(fd, buf, len);
  } while (n < 0 && errno == EINTR);
  return n;
}

static ssize_t write_all(int fd, const void* buf, size_t len) {
  size_t done = 0;
  while (done < len) {
    ssize_t n = write(fd, (const char*)buf + done, len - done);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n <= 0) {
      break;
    }
    done += (size_t)n;
  }
  return (ssize_t)done;
}

int copy_file(const char* src, const char* dst, const FileOwnerModes* modes) {
  if (src == nullptr || dst == nullptr || modes == nullptr) {
    CUST_LOG("E:input has NULL pointer\n");
    return -1;
  }
  int sfd = open(src, O_RDONLY | O_CLOEXEC);
  if (sfd < 0) {
    CUST_LOG("E:open src:%s failed,%s\n", src, strerror(errno));
    return -1;
  }
  char* copy = strdup(dst);
  const char* leaf = nullptr;
  int dirfd_dst = copy != nullptr ? open_dest_parent(copy, modes, &leaf) : -1;
  int dfd = -1;
  if (dirfd_dst >= 0 && leaf[0] != '\0') {
    // Never write through what stands there: remove a file or link, then create anew.
    struct stat st;
    if (fstatat(dirfd_dst, leaf, &st, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISDIR(st.st_mode)) {
      (void)unlinkat(dirfd_dst, leaf, 0);
    }
    dfd = openat(dirfd_dst, leaf, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  }
  if (dfd < 0) {
    CUST_LOG("E:open dst:%s failed,%s\n", dst, strerror(errno));
    if (dirfd_dst >= 0) {
      close(dirfd_dst);
    }
    free(copy);
    close(sfd);
    return -1;
  }
  char chunk[COPY_CHUNK];
  for (;;) {
    ssize_t n = read_retry(sfd, chunk, sizeof(chunk));
    if (n == 0) {
      break;
    }
    const char* what = nullptr;
    if (n < 0) {
      what = "E:read %s file error,%s\n";
    } else if (write_all(dfd, chunk, (size_t)n) != n) {
      what = "E:write %s file error,%s\n";
    }
    if (what != nullptr) {
      CUST_LOG(what, n < 0 ? src : dst, strerror(errno));
      CUST_LOG("E:delete the %s file.\n", dst);
      close(sfd);
      close(dfd);
      (void)unlinkat(dirfd_dst, leaf, 0);
      close(dirfd_dst);
      free(copy);
      return -1;
    }
  }
  if (fchown(dfd, modes->uid, modes->gid) != 0) {
    CUST_LOG("E:chmod %s error\n", dst);
  }
  int ret = fchmod(dfd, modes->file_mode);
  if (ret != 0) {
    CUST_LOG("E:chmod %s error, ret=%d\n", dst, ret);
  }
  close(sfd);
  close(dfd);
  close(dirfd_dst);
  free(copy);
  sync();
  return 0;
}

int copy_dir(const char* src, const char* dst, const FileOwnerModes* modes) {
  if (src == nullptr || dst == nullptr || modes == nullptr) {
    CUST_LOG("E:input has NULL pointer\n");
    return -1;
  }
  int sfd = open(src, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  DIR* dir = sfd >= 0 ? fdopendir(sfd) : nullptr;
  if (dir == nullptr) {
    CUST_LOG("E:open source dir %s failed,%s\n", src, strerror(errno));
    if (sfd >= 0) {
      close(sfd);
    }
    return -1;
  }
  (void)make_parent_dirs(dst, modes);
  struct dirent* ent;
  while ((ent = readdir(dir)) != nullptr) {
    if (is_dot_or_dotdot(ent->d_name)) {
      continue;
    }
    char src_entry[CUST_PATH_MAX];
    char dst_entry[CUST_PATH_MAX];
    int ls = snprintf(src_entry, sizeof(src_entry), "%s/%s", src, ent->d_name);
    int ld = snprintf(dst_entry, sizeof(dst_entry), "%s/%s", dst, ent->d_name);
    // A path cut to the buffer names another file: copying to or from it would write
    // the wrong file, so such an entry is not copied and its copy counts as failed.
    bool fits = ls >= 0 && ld >= 0 && (size_t)ls < sizeof(src_entry) && (size_t)ld < sizeof(dst_entry);
    struct stat st;
    if (fstatat(dirfd(dir), ent->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
      CUST_LOG("E:lstat %s failed!, %s\n", src_entry, strerror(errno));
      continue;
    }
    if (S_ISDIR(st.st_mode)) {
      if (!fits || copy_dir(src_entry, dst_entry, modes) != 0) {
        CUST_LOG("E:copy dir fail, %s -> %s\n", src_entry, dst_entry);
        closedir(dir);
        return -1;
      }
    } else if (S_ISREG(st.st_mode)) {
      if (!fits || copy_file(src_entry, dst_entry, modes) != 0) {
        CUST_LOG("E:copy file fail, %s -> %s\n", src_entry, dst_entry);
        closedir(dir);
        return -1;
      }
    }
  }
  closedir(dir);
  return 0;
}

static char* read_whole(const char* path, size_t* len, int extra_flags) {
  if (path == nullptr || len == nullptr) {
    CUST_LOG("E:input has NULL pointer\n");
    return nullptr;
  }
  int fd = open(path, O_RDONLY | O_CLOEXEC | extra_flags);
  if (fd < 0) {
    CUST_LOG("E:open %s fail,%s\n", path, strerror(errno));
    return nullptr;
  }
  off_t size = lseek(fd, 0, SEEK_END);
  if (size < 0) {
    CUST_LOG("E:lseek SEEK_END %s fail,%s\n", path, strerror(errno));
    close(fd);
    return nullptr;
  }
  if (lseek(fd, 0, SEEK_SET) < 0) {
    CUST_LOG("E:lseek SEEK_SET %s fail,%s\n", path, strerror(errno));
    close(fd);
    return nullptr;
  }
  char* text = (char*)malloc((size_t)size + 2);
  if (text == nullptr) {
    CUST_LOG("E:malloc fail,%s\n", strerror(errno));
    close(fd);
    return nullptr;
  }
  size_t got = 0;
  while (got < (size_t)size) {
    ssize_t n = read_retry(fd, text + got, (size_t)size - got);
    if (n <= 0) {
      break;
    }
    got += (size_t)n;
  }
  if (got != (size_t)size) {
    CUST_LOG("E:read %s fail,%s\n", path, strerror(errno));
    free(text);
    close(fd);
    return nullptr;
  }
  close(fd);
  text[size] = '\n';
  text[size + 1] = '\0';
  *len = (size_t)size;
  return text;
}

char* read_whole_file(const char* path, size_t* len) {
  return read_whole(path, len, 0);
}

char* read_whole_file_nofollow(const char* path, size_t* len) {
  return read_whole(path, len, O_NOFOLLOW);
}

static int is_blank(char c) {
  return c == ' ' || c == '\t' || c == '\r';
}

static void trim_end(char* s) {
  size_t n = strlen(s);
  while (n > 0 && is_blank(s[n - 1])) {
    s[--n] = '\0';
  }
}

int get_prop_from_file(const char* path, const char* name, char* value) {
  if (path == nullptr || name == nullptr || value == nullptr) {
    CUST_LOG("E:input has NULL pointer\n");
    return -1;
  }
  size_t len = 0;
  char* text = read_whole_file(path, &len);
  if (text == nullptr) {
    CUST_LOG("E:read_file fail\n");
    return -1;
  }
  int rc = -1;
  char* line = text;
  char* end_of_text = text + len + 1;  // just past the appended line feed
  while (line < end_of_text) {
    char* nl = strchr(line, '\n');
    if (nl == nullptr) {  // a terminator inside the file ends the text
      break;
    }
    *nl = '\0';
    char* eq = strchr(line, '=');
    if (eq != nullptr) {
      *eq = '\0';
      char* key = line;
      while (is_blank(*key)) {
        ++key;
      }
      if (key[0] != '#') {
        trim_end(key);
        char* val = eq + 1;
        while (is_blank(*val)) {
          ++val;
        }
        trim_end(val);
        // The key matches a name that begins with it (an empty key matches any name).
        if (strncmp(name, key, strlen(key)) == 0) {
          size_t vlen = strlen(val);
          if (vlen <= CUST_PROP_VALUE_MAX - 1) {
            CUST_LOG("E:the length of %s is within the range\n", name);
            memcpy(value, val, vlen + 1);
          } else {
            CUST_LOG("E:the length of %s is beyond the max,the value will be cut, make sure the length is "
                     "within 16!\n", name);
            memcpy(value, val + vlen - (CUST_PROP_VALUE_MAX - 1), CUST_PROP_VALUE_MAX);
          }
          rc = 0;
          break;
        }
      }
    }
    line = nl + 1;
  }
  if (rc != 0) {
    CUST_LOG("E:not find %s\n", name);
  }
  free(text);
  return rc;
}

int open_log_file(const char* path) {
  if (path == nullptr) {
    printf("open_log_file : params  error!!");
    return -1;
  }
  mode_t mode;
  if (getuid() != 0) {
    printf("open-log-file in Children !!");
    mode = 0600;
  } else {
    printf("open-log-file in Parents !!,pathname=%s\n", path);
    mode = 0644;
  }
  return open(path, O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC, mode);
}

void save_logfile(const char* path, const char* text) {
  if (path == nullptr || text == nullptr) {
    printf("save_logfile:path or buffer is null!");
    return;
  }
  printf("save_logfile,path=%s\n", path);
  printf("save_logfile,open_log_file start ,path=%s\n", path);
  int fd = open_log_file(path);
  if (fd < 0) {
    printf("save_logfile: open log file fail");
    return;
  }
  struct stat st;
  if (fstat(fd, &st) != 0) {
    printf("save_logfile: cust.log file is not exist");
  } else if (st.st_size > MAX_CUST_LOG_FILE_SIZE) {
    printf("save_logfile,stat_buff.st_size > MAX_CUST_LOG_FILE_SIZE");
    int truncated = ftruncate(fd, 0);
    (void)truncated;
  }
  (void)write_all(fd, text, strlen(text));
  close(fd);
  sync();
}

void write_logfile(const char* log_name, const char* fmt, ...) {
  if (log_name == nullptr) {
    printf("write_logfile: path is NULL!");
    return;
  }
  char path[CUST_PATH_MAX];
  snprintf(path, sizeof(path), "%s/%s", CUST_LOG_DIR, log_name);
  char line[CUST_LOG_LINE_MAX];
  va_list ap;
  va_start(ap, fmt);
  vsnprintf(line, sizeof(line), fmt, ap);
  va_end(ap);
  save_logfile(path, line);
}
