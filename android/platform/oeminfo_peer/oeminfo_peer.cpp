/*
 * Answers item reads and writes on a Unix socket, one connection and one command at a time, either
 * on a thread or in a forked child. Start or StartAsUser sets up the socket, Serve accepts, and
 * Handle takes a command through to its reply; Stop ends whichever of the two is running. Payloads
 * travel as files under the root, while the socket carries only their paths. Items, the request
 * log and the chosen fault are shared with the caller's thread under mu_. A forked child works on
 * its own copy of them, so items and faults must be set before StartAsUser, and its requests do
 * not show up in the parent.
 */
#include "oeminfo_peer.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>

namespace oeminfo_peer {
namespace {

constexpr uint32_t kOpWrite = 1;
constexpr uint32_t kOpRead = 2;
constexpr uint32_t kKindDone = 1;
constexpr uint32_t kKindFailed = 2;
constexpr uint32_t kKindDataFile = 3;
constexpr size_t kCommandSize = 20;
constexpr size_t kMessageSize = 260;
constexpr size_t kPathSize = 256;

uint32_t GetU32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

// A stream socket may deliver a 260-byte message as 100 and then 160 bytes, hence the loop. A peer
// that closes before len bytes have come gives false, even if some arrived.
bool RecvAll(int fd, void* buf, size_t len) {
  size_t got = 0;
  while (got < len) {
    ssize_t n = recv(fd, static_cast<char*>(buf) + got, len - got, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    got += static_cast<size_t>(n);
  }
  return true;
}

bool SendAll(int fd, const void* buf, size_t len) {
  size_t done = 0;
  while (done < len) {
    // MSG_NOSIGNAL turns a write to a client that has gone into an error; SIGPIPE would by default
    // end the process.
    ssize_t n = send(fd, static_cast<const char*>(buf) + done, len - done, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

bool WriteFile(const std::string& path, const std::vector<uint8_t>& data) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
  return static_cast<bool>(out);
}

// The stored bytes padded with zeros to `size`: the padding is left to the file system
// (a hole), so a read asked at a size far above the item costs no memory or disk.
bool WriteFilePadded(const std::string& path, std::vector<uint8_t> data, uint64_t size) {
  if (data.size() > size) data.resize(static_cast<size_t>(size));
  if (!WriteFile(path, data)) return false;
  // WriteFile has closed its stream by now, so the data is on file before the length is set. With
  // 10 bytes stored and 4096 asked for, the file grows by 4086 zeros.
  return truncate(path.c_str(), static_cast<off_t>(size)) == 0;
}

}  // namespace

OeminfoPeer::OeminfoPeer(std::string root) : root_(std::move(root)) {}

OeminfoPeer::~OeminfoPeer() { Stop(); }

std::string OeminfoPeer::HostPath(const std::string& device_path) const { return root_ + device_path; }

int OeminfoPeer::Listen() {
  std::string path = HostPath("/dev/socket/oeminfo_nvm");
  // A socket file left by an earlier run would make bind fail with EADDRINUSE.
  unlink(path.c_str());
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // The >= keeps one byte of sun_path for the terminator that strcpy writes.
  if (path.size() >= sizeof(addr.sun_path)) {
    close(fd);
    return -1;
  }
  std::strcpy(addr.sun_path, path.c_str());
  if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) {
    close(fd);
    return -1;
  }
  // The mode given at creation is subject to the umask; connecting needs write permission on the
  // socket file, so it is opened to all users here.
  chmod(path.c_str(), 0666);
  return fd;
}

bool OeminfoPeer::Start() {
  int fd = Listen();
  if (fd < 0 || listen(fd, 8) != 0 || pipe2(stop_pipe_, O_CLOEXEC) != 0) {
    if (fd >= 0) close(fd);
    return false;
  }
  thread_ = std::thread([this, fd] { Serve(fd, stop_pipe_[0]); });
  return true;
}

bool OeminfoPeer::StartAsUser(uid_t uid) {
  int ready[2];
  if (pipe2(ready, O_CLOEXEC) != 0) return false;
  pid_t pid = fork();
  if (pid < 0) return false;
  if (pid == 0) {
    close(ready[0]);
    // The kernel notes the listener's credentials at listen(): bind as root, then become
    // the other user and listen.
    int fd = Listen();
    // The group ids change first, because after setresuid the process would lack the privilege to
    // change them.
    bool ok = fd >= 0 && setresgid(uid, uid, uid) == 0 && setresuid(uid, uid, uid) == 0 && listen(fd, 8) == 0;
    char c = ok ? 1 : 0;
    (void)!write(ready[1], &c, 1);
    close(ready[1]);
    if (!ok) _exit(1);
    // With no stop descriptor the child serves until Stop kills it.
    Serve(fd, -1);
    _exit(0);
  }
  // With the parent's write end closed, a child that dies before reporting makes the read return 0
  // instead of blocking.
  close(ready[1]);
  char c = 0;
  bool ok = read(ready[0], &c, 1) == 1 && c == 1;
  close(ready[0]);
  // Stored before the check so that Stop also reaps a child that failed to start.
  child_ = pid;
  if (!ok) Stop();
  return ok;
}

// Can be called again, or without a start: each half acts only while its thread or child exists.
void OeminfoPeer::Stop() {
  if (thread_.joinable()) {
    char c = 0;
    (void)!write(stop_pipe_[1], &c, 1);
    // The pipe stays open until the thread has ended, since Serve is still polling it. A
    // connection being handled is finished first.
    thread_.join();
    close(stop_pipe_[0]);
    close(stop_pipe_[1]);
    stop_pipe_[0] = stop_pipe_[1] = -1;
  }
  if (child_ > 0) {
    kill(child_, SIGKILL);
    waitpid(child_, nullptr, 0);
    child_ = -1;
  }
}

void OeminfoPeer::Serve(int listen_fd, int stop_fd) {
  for (;;) {
    pollfd fds[2] = {{listen_fd, POLLIN, 0}, {stop_fd, POLLIN, 0}};
    int n = poll(fds, stop_fd >= 0 ? 2 : 1, -1);
    if (n < 0 && errno == EINTR) continue;
    // The stop byte is checked before the listener, so a client still waiting in the queue is not
    // accepted any more.
    if (n < 0 || (stop_fd >= 0 && (fds[1].revents & POLLIN))) break;
    if (fds[0].revents & POLLIN) {
      int conn = accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
      if (conn >= 0) {
        Handle(conn);
        close(conn);
      }
    }
  }
  close(listen_fd);
}

bool OeminfoPeer::SendMessage(int conn, uint32_t kind, const std::string& path) {
  uint8_t msg[kMessageSize] = {};
  std::memcpy(msg, &kind, 4);
  // At most 255 path bytes are copied, which leaves a zero from the cleared buffer as terminator.
  std::memcpy(msg + 4, path.data(), std::min(path.size(), kPathSize - 1));
  return SendAll(conn, msg, sizeof(msg));
}

void OeminfoPeer::Handle(int conn) {
  uint8_t cmd[kCommandSize];
  if (!RecvAll(conn, cmd, sizeof(cmd))) return;
  Request req;
  req.operation = GetU32(cmd);
  req.item = GetU32(cmd + 4);
  req.size = GetU32(cmd + 8);

  // One snapshot of the fault holds for the whole connection, even if SetFault is called
  // meanwhile. Each path below logs the request before it replies, so a client that has its answer
  // can rely on the log.
  std::unique_lock<std::mutex> lock(mu_);
  Fault fault = fault_;
  std::string fault_path = fault_path_;
  lock.unlock();

  if (fault == Fault::kCloseAtOnce) {
    std::lock_guard<std::mutex> g(mu_);
    requests_.push_back(req);
    return;
  }

  if (req.operation == kOpRead) {
    {
      std::lock_guard<std::mutex> g(mu_);
      requests_.push_back(req);
    }
    switch (fault) {
      case Fault::kReadReplyDone:
        SendMessage(conn, kKindDone, "");
        return;
      case Fault::kReadReplyFailed:
        SendMessage(conn, kKindFailed, "");
        return;
      case Fault::kShortMessage: {
        uint8_t half[kMessageSize / 2] = {};
        uint32_t kind = kKindDone;
        std::memcpy(half, &kind, 4);
        SendAll(conn, half, sizeof(half));
        return;
      }
      case Fault::kUnknownKind:
        SendMessage(conn, 7, "");
        SendMessage(conn, kKindDone, "");
        return;
      default:
        break;
    }
    std::vector<uint8_t> data;
    std::string path;
    {
      std::lock_guard<std::mutex> g(mu_);
      auto it = items_.find(req.item);
      if (it == items_.end()) {
        SendMessage(conn, kKindFailed, "");
        return;
      }
      data = it->second;
      // The counter gives each read a fresh name, peer.1, then peer.2, so a reply does not
      // overwrite a file the client has yet to collect.
      path = "/dev/oinv/peer." + std::to_string(++file_counter_);
    }
    // A stored item is served at the size asked for; the wrong-size fault adds a byte.
    uint64_t served = req.size;
    if (fault == Fault::kWrongSize) {
      // For 10 stored bytes and 16 asked for, this makes 10 bytes, 6 zeros and 0xab: 17 in all.
      data.resize(req.size, 0);
      data.push_back(0xab);
      served = data.size();
    }
    if (fault == Fault::kBadPath) path = fault_path;
    // A fault path the test prepared itself (a link, a file elsewhere) is named as it is.
    struct stat existing;
    // lstat does not follow links, so a link whose target is absent still counts as prepared.
    bool prepared = fault == Fault::kBadPath && lstat(HostPath(path).c_str(), &existing) == 0;
    if (!prepared && !WriteFilePadded(HostPath(path), std::move(data), served)) {
      SendMessage(conn, kKindFailed, "");
      return;
    }
    SendMessage(conn, kKindDataFile, path);
    if (fault == Fault::kEarlyClose) return;
    SendMessage(conn, fault == Fault::kUnknownStatus ? 7 : kKindDone, "");
    return;
  }

  if (req.operation == kOpWrite) {
    uint8_t msg[kMessageSize];
    if (!RecvAll(conn, msg, sizeof(msg)) || GetU32(msg) != kKindDataFile) {
      std::lock_guard<std::mutex> g(mu_);
      requests_.push_back(req);
      return;
    }
    // The extra byte stays zero and ends a path that fills all 256 bytes of its field.
    char path[kPathSize + 1] = {};
    std::memcpy(path, msg + 4, kPathSize);
    req.data_path = path;
    std::string host = HostPath(req.data_path);
    struct stat st;
    // A link is judged as itself: it counts as not regular, its target is not read, and the unlink
    // below removes the link alone.
    bool present = lstat(host.c_str(), &st) == 0;
    req.data_mode = present ? (st.st_mode & 07777) : 0;
    req.data_regular = present && S_ISREG(st.st_mode);
    std::vector<uint8_t> data;
    if (req.data_regular) {
      std::ifstream in(host, std::ios::binary);
      data.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    if (present) unlink(host.c_str());
    // The file must hold exactly the announced number of bytes; otherwise the stored item stays as
    // it was and the client gets a failed status.
    bool good = req.data_regular && data.size() == req.size;
    {
      std::lock_guard<std::mutex> g(mu_);
      requests_.push_back(req);
      if (good && fault != Fault::kWriteFailed) items_[req.item] = data;
    }
    if (fault == Fault::kEarlyClose) return;
    if (fault == Fault::kUnknownStatus && good) {
      SendMessage(conn, 7, "");
      return;
    }
    SendMessage(conn, (good && fault != Fault::kWriteFailed) ? kKindDone : kKindFailed, "");
    return;
  }

  std::lock_guard<std::mutex> g(mu_);
  requests_.push_back(req);
  SendMessage(conn, kKindFailed, "");
}

void OeminfoPeer::SetItem(uint32_t item, std::vector<uint8_t> data) {
  std::lock_guard<std::mutex> g(mu_);
  items_[item] = std::move(data);
}

// A text of exactly `size` bytes is stored with no zero after it.
void OeminfoPeer::SetTextItem(uint32_t item, const std::string& text, size_t size) {
  std::vector<uint8_t> data(text.begin(), text.end());
  data.resize(size, 0);
  SetItem(item, std::move(data));
}

void OeminfoPeer::RemoveItem(uint32_t item) {
  std::lock_guard<std::mutex> g(mu_);
  items_.erase(item);
}

// A missing item gives false and leaves *data as it was.
bool OeminfoPeer::GetItem(uint32_t item, std::vector<uint8_t>* data) const {
  std::lock_guard<std::mutex> g(mu_);
  auto it = items_.find(item);
  if (it == items_.end()) return false;
  *data = it->second;
  return true;
}

void OeminfoPeer::SetFault(Fault fault, std::string path) {
  std::lock_guard<std::mutex> g(mu_);
  fault_ = fault;
  fault_path_ = std::move(path);
}

std::vector<Request> OeminfoPeer::Requests() const {
  std::lock_guard<std::mutex> g(mu_);
  return requests_;
}

// Counts write commands received, including those that failed or stored nothing.
int OeminfoPeer::WriteCount(uint32_t item) const {
  std::lock_guard<std::mutex> g(mu_);
  int n = 0;
  for (const auto& r : requests_) {
    if (r.operation == kOpWrite && r.item == item) ++n;
  }
  return n;
}

}  // namespace oeminfo_peer
