// Stand-in OEM information service for tests.
//
// It serves "<root>/dev/socket/oeminfo_nvm" and exchanges data files in
// "<root>/dev/oinv", so a client running chrooted into <root> (or inside it in any other
// way) sees the service where the device has it. Items live in memory. The messages are
// built here from the protocol's layouts, independently of any client code:
//   command  20 bytes: operation (1 write, 2 read), item, size, 0, 0
//   message 260 bytes: kind (1 done, 2 failed, 3 data file), 256-byte path
#ifndef OEMINFO_PEER_H
#define OEMINFO_PEER_H

#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace oeminfo_peer {

enum class Fault {
  kNone,
  kReadReplyDone,    // a read is answered "done" instead of with a data file
  kReadReplyFailed,  // a read is answered "failed"
  kWrongSize,        // the data file holds one byte more than asked for
  kBadPath,          // the data file is placed at, and named by, the fault path (an entry
                     // already there is named as it is)
  kEarlyClose,       // the connection closes where the final status is due
  kCloseAtOnce,      // the connection closes right after the command
  kShortMessage,     // half a message, then the connection closes
  kUnknownKind,      // a whole message of an unknown kind, then "done"
  kUnknownStatus,    // a whole message of an unknown kind where the final status is due
  kWriteFailed,      // a write is answered "failed" and not stored
};

struct Request {
  uint32_t operation = 0;
  uint32_t item = 0;
  uint32_t size = 0;
  std::string data_path;      // writes: the path the client named
  unsigned data_mode = 0;     // writes: mode bits of that file when it arrived
  bool data_regular = false;  // writes: it was a regular file
};

class OeminfoPeer {
 public:
  explicit OeminfoPeer(std::string root);
  ~OeminfoPeer();
  OeminfoPeer(const OeminfoPeer&) = delete;
  OeminfoPeer& operator=(const OeminfoPeer&) = delete;

  bool Start();                 // serve on a thread of this process
  bool StartAsUser(uid_t uid);  // serve from a child process running as `uid`
  void Stop();

  void SetItem(uint32_t item, std::vector<uint8_t> data);
  // The text zero-padded (or cut) to `size` bytes.
  void SetTextItem(uint32_t item, const std::string& text, size_t size);
  void RemoveItem(uint32_t item);
  bool GetItem(uint32_t item, std::vector<uint8_t>* data) const;
  void SetFault(Fault fault, std::string path = "");

  std::vector<Request> Requests() const;
  int WriteCount(uint32_t item) const;

 private:
  int Listen();
  void Serve(int listen_fd, int stop_fd);
  void Handle(int conn);
  bool SendMessage(int conn, uint32_t kind, const std::string& path);
  std::string HostPath(const std::string& device_path) const;

  std::string root_;
  mutable std::mutex mu_;
  std::map<uint32_t, std::vector<uint8_t>> items_;
  std::vector<Request> requests_;
  Fault fault_ = Fault::kNone;
  std::string fault_path_;
  unsigned file_counter_ = 0;

  std::thread thread_;
  int stop_pipe_[2] = {-1, -1};
  pid_t child_ = -1;
};

}  // namespace oeminfo_peer

#endif
