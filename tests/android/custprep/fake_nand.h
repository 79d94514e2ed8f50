// A NAND flash behind the MTD layer's system calls, backed by a regular file with side
// tables of bad blocks, blocks that corrupt writes and blocks with ECC failures.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace custprep_test {

class FakeNand {
 public:
  FakeNand(int device_index, uint32_t size, uint32_t erase_size, uint32_t write_size);
  ~FakeNand();  // also takes the MTD layer back to the kernel's calls

  void SetProcMtd(const std::string& text) { proc_mtd_ = text; }

  std::set<uint32_t> bad_blocks;            // MEMGETBADBLOCK answers 1
  std::map<uint32_t, int> corrupt_writes;   // block -> writes still to corrupt
  std::set<uint32_t> ecc_failed_blocks;     // each read bumps the failed counter
  bool bad_block_query_unsupported = false; // MEMGETBADBLOCK: -1 / EOPNOTSUPP
  std::map<uint32_t, int> erase_count;

  std::string Contents() const;
  void Fill(uint32_t offset, const std::string& bytes);
  uint32_t erase_size() const { return erase_size_; }

  // Entry points of the MTD layer's seam.
  int Open(const std::string& path, int flags);
  int Close(int fd);
  int Ioctl(int fd, unsigned long request, void* arg);
  off_t Lseek(int fd, off_t offset, int whence);
  ssize_t Read(int fd, void* buf, size_t len);
  ssize_t Write(int fd, const void* buf, size_t len);

 private:
  bool IsDevice(int fd) const { return device_fds_.count(fd) != 0; }

  int device_index_;
  uint32_t size_;
  uint32_t erase_size_;
  uint32_t write_size_;
  std::string backing_;
  std::string proc_mtd_;
  std::set<int> device_fds_;
  uint32_t ecc_failed_ = 0;
};

}  // namespace custprep_test
