/*
 * Simulates one NAND device for tests of the MTD layer. Constructing the object fills a temporary
 * file with 0xff and installs a table of free functions that forward the layer's system calls
 * through one global pointer, so one instance can be live at a time. Open remembers the
 * descriptors it hands out for the device node, and later calls use that set to decide whether
 * flash behaviour applies. Reads, writes and erases act on the temporary file, while the public
 * tables make chosen blocks answer as bad, count ECC failures or corrupt data.
 */
#include "fake_nand.h"

#include <fcntl.h>
#include <mtd/mtd-user.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "custprep/mtd.h"

namespace custprep_test {
namespace {

FakeNand* g_nand = nullptr;

int SeamOpen(const char* path, int flags) { return g_nand->Open(path, flags); }
int SeamClose(int fd) { return g_nand->Close(fd); }
int SeamIoctl(int fd, unsigned long request, void* arg) { return g_nand->Ioctl(fd, request, arg); }
off_t SeamLseek(int fd, off_t offset, int whence) { return g_nand->Lseek(fd, offset, whence); }
ssize_t SeamRead(int fd, void* buf, size_t len) { return g_nand->Read(fd, buf, len); }
ssize_t SeamWrite(int fd, const void* buf, size_t len) { return g_nand->Write(fd, buf, len); }

const MtdSysOps kSeam = {SeamOpen, SeamClose, SeamIoctl, SeamLseek, SeamRead, SeamWrite};

}  // namespace

FakeNand::FakeNand(int device_index, uint32_t size, uint32_t erase_size, uint32_t write_size)
    : device_index_(device_index), size_(size), erase_size_(erase_size), write_size_(write_size) {
  char tmpl[] = "/tmp/fake_nand.XXXXXX";
  int fd = mkstemp(tmpl);
  if (fd < 0) throw std::runtime_error("mkstemp");
  backing_ = tmpl;
  std::string erased(size, '\xff');
  if (write(fd, erased.data(), erased.size()) != static_cast<ssize_t>(erased.size())) throw std::runtime_error("w");
  close(fd);
  char line[128];
  // For device 3, size 0x100000 and erase size 0x20000 the second line reads: mtd3: 00100000
  // 00020000 "misc".
  snprintf(line, sizeof(line), "dev:    size   erasesize  name\nmtd%d: %08x %08x \"misc\"\n", device_index, size,
           erase_size);
  proc_mtd_ = line;
  // Set before the table goes in, because the seam functions dereference g_nand without a check;
  // the destructor undoes the two in reverse order.
  g_nand = this;
  mtd_set_sys_ops(&kSeam);
}

FakeNand::~FakeNand() {
  mtd_set_sys_ops(nullptr);
  g_nand = nullptr;
  unlink(backing_.c_str());
}

std::string FakeNand::Contents() const {
  std::ifstream in(backing_, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Writes straight to the backing file, so a test can plant contents without using up
// corrupt_writes.
void FakeNand::Fill(uint32_t offset, const std::string& bytes) {
  int fd = open(backing_.c_str(), O_WRONLY);
  (void)!pwrite(fd, bytes.data(), bytes.size(), offset);
  close(fd);
}

int FakeNand::Open(const std::string& path, int flags) {
  if (path == MTD_PROC_FILENAME) {
    // Each open gets its own in-memory copy of the current text, rewound so that reading starts at
    // the top. The descriptor stays out of device_fds_, so ioctls on it fail with ENOTTY.
    int fd = memfd_create("proc_mtd", MFD_CLOEXEC);
    (void)!write(fd, proc_mtd_.data(), proc_mtd_.size());
    lseek(fd, 0, SEEK_SET);
    return fd;
  }
  if (path == "/dev/mtd/mtd" + std::to_string(device_index_)) {
    int fd = open(backing_.c_str(), (flags & O_ACCMODE) | O_CLOEXEC);
    if (fd >= 0) device_fds_.insert(fd);
    return fd;
  }
  errno = ENOENT;
  return -1;
}

int FakeNand::Close(int fd) {
  device_fds_.erase(fd);
  return close(fd);
}

int FakeNand::Ioctl(int fd, unsigned long request, void* arg) {
  if (!IsDevice(fd)) {
    errno = ENOTTY;
    return -1;
  }
  if (request == MEMGETINFO) {
    auto* info = static_cast<mtd_info_user*>(arg);
    *info = {};
    info->type = MTD_NANDFLASH;
    info->size = size_;
    info->erasesize = erase_size_;
    info->writesize = write_size_;
    return 0;
  }
  if (request == ECCGETSTATS) {
    auto* stats = static_cast<mtd_ecc_stats*>(arg);
    *stats = {};
    stats->failed = ecc_failed_;
    return 0;
  }
  if (request == MEMGETBADBLOCK) {
    if (bad_block_query_unsupported) {
      errno = EOPNOTSUPP;
      return -1;
    }
    // The caller passes a byte offset but the tables are keyed by block number: with 0x20000-byte
    // blocks, offset 0x40000 is block 2.
    loff_t offset = *static_cast<loff_t*>(arg);
    return bad_blocks.count(static_cast<uint32_t>(offset / erase_size_)) ? 1 : 0;
  }
  if (request == MEMERASE) {
    auto* erase = static_cast<erase_info_user*>(arg);
    if (erase->start % erase_size_ != 0 || erase->length != erase_size_ || erase->start + erase->length > size_) {
      errno = EINVAL;
      return -1;
    }
    // Counted after the range check, so a refused request leaves no count.
    ++erase_count[erase->start / erase_size_];
    std::string erased(erase_size_, '\xff');
    return pwrite(fd, erased.data(), erased.size(), erase->start) == static_cast<ssize_t>(erased.size()) ? 0 : -1;
  }
  errno = ENOTTY;
  return -1;
}

off_t FakeNand::Lseek(int fd, off_t offset, int whence) { return lseek(fd, offset, whence); }

ssize_t FakeNand::Read(int fd, void* buf, size_t len) {
  if (IsDevice(fd)) {
    // The block is taken from where the read starts, before read() moves the offset, so one call
    // adds at most one failure however many blocks it spans.
    off_t pos = lseek(fd, 0, SEEK_CUR);
    if (ecc_failed_blocks.count(static_cast<uint32_t>(pos / erase_size_))) ++ecc_failed_;
  }
  return read(fd, buf, len);
}

ssize_t FakeNand::Write(int fd, const void* buf, size_t len) {
  off_t pos = lseek(fd, 0, SEEK_CUR);
  uint32_t block = static_cast<uint32_t>(pos / erase_size_);
  auto it = corrupt_writes.find(block);
  if (IsDevice(fd) && it != corrupt_writes.end() && it->second > 0) {
    --it->second;
    // The caller's buffer is const, so the flipped bit goes into a copy; the full length is still
    // reported as written, and the damage shows only on reading back.
    std::string bad(static_cast<const char*>(buf), len);
    bad[0] = static_cast<char>(bad[0] ^ 0x01);
    return write(fd, bad.data(), bad.size());
  }
  return write(fd, buf, len);
}

}  // namespace custprep_test
