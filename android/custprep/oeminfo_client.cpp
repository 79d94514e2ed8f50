// OEM information client.
#include "oeminfo_client.h"

#include <android/log.h>
#include <errno.h>
#include <fcntl.h>
#include <stddef.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#define OEMINFO_LOG_E(...) __android_log_print(ANDROID_LOG_ERROR, nullptr, __VA_ARGS__)

// A failed send to a peer that went away must not kill the program with SIGPIPE.
static const int kSendFlags = OEMINFO_SEND_FLAGS | MSG_NOSIGNAL;

int oeminfo_connect(void) {
  int sock = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (sock < 0) {
    return -1;
  }
  struct sockaddr_un addr;
  memset(&addr, 0, sizeof(addr));
  addr.sun_family = AF_UNIX;
  strcpy(addr.sun_path, OEMINFO_SOCKET_PATH);
  socklen_t len = (socklen_t)(offsetof(struct sockaddr_un, sun_path) + strlen(OEMINFO_SOCKET_PATH) + 1);
  int rc;
  do {
    rc = connect(sock, (struct sockaddr*)&addr, len);
  } while (rc < 0 && errno == EINTR);
  if (rc < 0) {
    close(sock);
    return -1;
  }
  return sock;
}

ssize_t oeminfo_send_cmd(int sock, const OeminfoCommand* cmd) {
  ssize_t n;
  do {
    n = send(sock, cmd, sizeof(*cmd), kSendFlags);
  } while (n < 0 && errno == EINTR);
  return n;
}

int oeminfo_send_data(int sock, const void* data, uint32_t size) {
  // No bytes to copy into the data file.
  if (data == nullptr && size > 0) {
    return -1;
  }
  OeminfoPathMessage msg;
  memset(&msg, 0, sizeof(msg));
  msg.kind = OEMINFO_MSG_DATA_FILE;
  // The name is predictable (time and process id): a file or link planted under it is
  // never written through, the creation fails instead.
  struct timeval tv;
  gettimeofday(&tv, nullptr);
  snprintf(msg.path, sizeof(msg.path), "%s/%lu.%lu.%d", OEMINFO_DATA_DIR, (unsigned long)tv.tv_sec,
           (unsigned long)tv.tv_usec, (int)getpid());
  int fd = open(msg.path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    return -1;
  }
  size_t done = 0;
  while (done < size) {
    ssize_t w = write(fd, (const char*)data + done, size - done);
    if (w < 0 && errno == EINTR) {
      continue;
    }
    if (w <= 0) {
      break;
    }
    done += (size_t)w;
  }
  if (done != size || fsync(fd) != 0) {
    close(fd);
    unlink(msg.path);  // never announced: nobody else will remove it
    return -1;
  }
  if (fchmod(fd, 0400) != 0 || close(fd) != 0) {
    unlink(msg.path);
    return -1;
  }
  ssize_t s;
  do {
    s = send(sock, &msg, sizeof(msg), kSendFlags);
  } while (s < 0 && errno == EINTR);
  // A service that is gone before the file was announced never sees the data: the write
  // fails here instead of passing for a stored item when the status then cannot come.
  if (s != (ssize_t)sizeof(msg)) {
    unlink(msg.path);
    return -1;
  }
  return 0;
}

bool oeminfo_data_path_accepted(const char* path) {
  return strncmp(path, OEMINFO_DATA_DIR, strlen(OEMINFO_DATA_DIR)) == 0 && strstr(path, "/../") == nullptr;
}

// Takes the data file that the service named: reads it when it holds exactly `expected`
// bytes, and removes it once its path is accepted. Returns `expected` with the data in
// `buffer`, else -1.
static int oeminfo_take_data_file(const char* path, void* buffer, int expected) {
  if (!oeminfo_data_path_accepted(path)) {
    return -1;
  }
  int ok = 0;
  int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd >= 0) {
    struct stat st;
    if (fstat(fd, &st) == 0 && st.st_size > 0 && st.st_size == expected) {
      char* data = (char*)malloc((size_t)expected);
      if (data != nullptr) {
        size_t got = 0;
        while (got < (size_t)expected) {
          ssize_t r = read(fd, data + got, (size_t)expected - got);
          if (r < 0 && errno == EINTR) {
            continue;
          }
          if (r <= 0) {
            break;
          }
          got += (size_t)r;
        }
        if (got == (size_t)expected) {
          memcpy(buffer, data, (size_t)expected);
          ok = 1;
        }
        free(data);
      }
    }
    close(fd);
  }
  (void)unlink(path);
  return ok ? expected : -1;
}

// Receives one message and interprets it; `*kind` is the kind received (0 when
// the connection closed before one was). Returns as oeminfo_recv_reply.
static int recv_reply(int sock, void* buffer, int expected, uint32_t* kind) {
  *kind = 0;
  if (expected < 0) {
    return -1;
  }
  OeminfoPathMessage msg;
  memset(&msg, 0, sizeof(msg));
  size_t got = 0;
  while (got < sizeof(msg)) {
    ssize_t n = recv(sock, (char*)&msg + got, sizeof(msg) - got, MSG_WAITALL);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n < 0) {
      return -1;
    }
    if (n == 0) {
      break;
    }
    got += (size_t)n;
  }
  msg.path[sizeof(msg.path) - 1] = '\0';
  *kind = msg.kind;
  switch (msg.kind) {
    case OEMINFO_MSG_DONE:
      return 0;
    case OEMINFO_MSG_FAILED:
      return -1;
    case OEMINFO_MSG_DATA_FILE:
      return oeminfo_take_data_file(msg.path, buffer, expected);
    default:
      // No status (a connection closed early leaves kind 0): the bytes received.
      return (int)got;
  }
}

int oeminfo_recv_reply(int sock, void* buffer, int expected) {
  uint32_t kind;
  return recv_reply(sock, buffer, expected, &kind);
}

void oeminfo_close(int sock) {
  close(sock);
}

int rmt_oeminfo_read(uint32_t item, uint32_t size, void* buffer) {
  int sock = oeminfo_connect();
  if (sock < 0) {
    OEMINFO_LOG_E("%s, connection fail\n", "rmt_oeminfo_read");
    return -1;
  }
  OeminfoCommand cmd = {OEMINFO_OP_READ, item, size, 0, 0};
  if (oeminfo_send_cmd(sock, &cmd) != (ssize_t)sizeof(cmd)) {
    OEMINFO_LOG_E("%s, send cmd fail\n", "rmt_oeminfo_read");
    oeminfo_close(sock);
    return -1;
  }
  // The data lands in a scratch buffer so that the caller's stays untouched unless the
  // whole operation succeeds. A size above INT32_MAX is a negative expected count, which
  // the data reply refuses before any buffer is used: no scratch buffer for it.
  const int expected = (int)size;
  void* data = nullptr;
  if (expected >= 0) {
    data = malloc(size > 0 ? size : 1);
    if (data == nullptr) {
      oeminfo_close(sock);
      return -1;
    }
  }
  // Only a data file fills the buffer: a reply of another kind whose count happens to be
  // the size asked for has brought no data.
  uint32_t kind;
  int rc = recv_reply(sock, data, expected, &kind);
  // A missing buffer fails where the data would be copied into it.
  if (rc < 0 || rc != expected || (size > 0 && (kind != OEMINFO_MSG_DATA_FILE || buffer == nullptr))) {
    OEMINFO_LOG_E("%s, get data from server fail\n", "rmt_oeminfo_read");
    oeminfo_close(sock);
    free(data);
    return -1;
  }
  rc = oeminfo_recv_reply(sock, nullptr, 0);
  oeminfo_close(sock);
  if (rc < 0) {
    OEMINFO_LOG_E("%s, recv return fail\n", "rmt_oeminfo_read");
    free(data);
    return -1;
  }
  if (size > 0) {
    memcpy(buffer, data, size);
  }
  free(data);
  return 0;
}

int rmt_oeminfo_write(uint32_t item, uint32_t size, const void* data) {
  int sock = oeminfo_connect();
  if (sock < 0) {
    OEMINFO_LOG_E("%s, connection fail\n", "rmt_oeminfo_write");
    return -1;
  }
  OeminfoCommand cmd = {OEMINFO_OP_WRITE, item, size, 0, 0};
  if (oeminfo_send_cmd(sock, &cmd) != (ssize_t)sizeof(cmd)) {
    OEMINFO_LOG_E("%s, send cmd fail\n", "rmt_oeminfo_write");
    oeminfo_close(sock);
    return -1;
  }
  if (oeminfo_send_data(sock, data, size) != 0) {
    OEMINFO_LOG_E("%s, send data to server fail\n", "rmt_oeminfo_write");
    oeminfo_close(sock);
    return -1;
  }
  int rc = oeminfo_recv_reply(sock, nullptr, 0);
  oeminfo_close(sock);
  if (rc < 0) {
    OEMINFO_LOG_E("%s, recv return fail\n", "rmt_oeminfo_write");
    return -1;
  }
  return 0;
}
