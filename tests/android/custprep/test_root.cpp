/*
 * Builds a throwaway directory tree under /tmp and runs code with that tree as its root directory.
 * The file helpers work from the host side by prefixing root_ to a device path, so tests can
 * prepare input before a run and inspect results after it. RunInRoot and RunProgram fork a child
 * that enters the tree with chroot, which needs root rights, while the parent waits and collects
 * status and output. Output goes to a file beside the tree, and the destructor removes both.
 */
#include "test_root.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace fs = std::filesystem;

namespace custprep_test {

bool RunningAsRoot() { return geteuid() == 0; }

TestRoot::TestRoot() {
  char tmpl[] = "/tmp/custprep_root.XXXXXX";
  if (mkdtemp(tmpl) == nullptr) throw std::runtime_error("mkdtemp");
  root_ = tmpl;
  // mkdtemp creates the directory with mode 0700; the wider mode lets processes without root
  // rights pass through it.
  chmod(root_.c_str(), 0755);
  output_path_ = root_ + ".out";
  for (const char* d : {"/dev/socket", "/dev/oinv", "/dev/__properties__", "/log", "/data/media/0", "/tmp"}) {
    MakeDir(d);
  }
}

TestRoot::~TestRoot() {
  std::error_code ec;
  fs::remove_all(root_, ec);  // does not follow links
  fs::remove(output_path_, ec);
}

// Only the last directory gets `mode`, and chmod applies it regardless of the umask, even if the
// directory already existed. Missing parents keep the default mode.
void TestRoot::MakeDir(const std::string& path, mode_t mode) const {
  fs::create_directories(Host(path));
  chmod(Host(path).c_str(), mode);
}

void TestRoot::WriteFile(const std::string& path, const std::string& content, mode_t mode) const {
  fs::create_directories(fs::path(Host(path)).parent_path());
  std::ofstream out(Host(path), std::ios::binary | std::ios::trunc);
  out << content;
  out.close();
  chmod(Host(path).c_str(), mode);
}

// `target` is stored as given, without the root_ prefix, so an absolute target resolves inside the
// tree once a process has chrooted into it.
void TestRoot::Symlink(const std::string& target, const std::string& path) const {
  fs::create_directories(fs::path(Host(path)).parent_path());
  fs::create_symlink(target, Host(path));
}

// A missing file and an empty one both give "", so use Exists to tell them apart. This runs
// outside the chroot, where an absolute link would resolve against the host's root.
std::string TestRoot::ReadFile(const std::string& path) const {
  std::ifstream in(Host(path), std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

bool TestRoot::Exists(const std::string& path) const {
  struct stat st;
  return lstat(Host(path).c_str(), &st) == 0;
}

bool TestRoot::IsLink(const std::string& path) const {
  struct stat st;
  return lstat(Host(path).c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

std::string TestRoot::LinkTarget(const std::string& path) const {
  std::error_code ec;
  auto t = fs::read_symlink(Host(path), ec);
  return ec ? std::string("<no link>") : t.string();
}

// The result stays all zero when the entry does not exist.
struct stat TestRoot::Stat(const std::string& path) const {
  struct stat st {};
  lstat(Host(path).c_str(), &st);
  return st;
}

std::vector<std::string> TestRoot::List(const std::string& dir) const {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(Host(dir), ec)) names.push_back(e.path().filename().string());
  return names;
}

// Appends a line; setting a key again leaves the earlier line in place before the new one.
void TestRoot::SetProperty(const std::string& key, const std::string& value) const {
  std::ofstream out(Host("/dev/__properties__/property_store"), std::ios::app);
  out << key << "=" << value << "\n";
}

std::string TestRoot::PropertySets() const { return ReadFile("/dev/__properties__/property_sets"); }

std::string TestRoot::ReadAndClearOutput() {
  std::ifstream in(output_path_, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::string TestRoot::RunInRoot(const std::function<std::string()>& fn) {
  int pipefd[2];
  if (pipe(pipefd) != 0) return "<crashed>";
  // Text still buffered at the fork would be written twice, once by each process.
  fflush(stdout);
  fflush(stderr);
  pid_t pid = fork();
  if (pid == 0) {
    close(pipefd[0]);
    // The path is a host path, so the file must be opened before chroot.
    int out = open(output_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(out, 1);
    dup2(out, 2);
    if (chroot(root_.c_str()) != 0 || chdir("/") != 0) _exit(126);
    umask(0);
    std::string result = fn();
    fflush(stdout);
    fflush(stderr);
    size_t done = 0;
    while (done < result.size()) {
      ssize_t n = write(pipefd[1], result.data() + done, result.size() - done);
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
    _exit(0);
  }
  // The parent's copy of the write end must be closed, or read would never see end of file.
  // Reading comes before waitpid because a child with more data than the pipe holds would block in
  // write and never exit.
  close(pipefd[1]);
  std::string result;
  char buf[4096];
  ssize_t n;
  while ((n = read(pipefd[0], buf, sizeof(buf))) > 0) result.append(buf, static_cast<size_t>(n));
  close(pipefd[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  child_output_ = ReadAndClearOutput();
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return "<crashed>";
  return result;
}

void TestRoot::InstallProgram(const std::string& host_binary) {
  if (installed_) return;
  std::vector<std::string> files = {host_binary};
  std::string cmd = "ldd '" + host_binary + "'";
  FILE* p = popen(cmd.c_str(), "r");
  if (p == nullptr) throw std::runtime_error("ldd");
  char line[1024];
  while (fgets(line, sizeof(line), p) != nullptr) {
    std::istringstream ls(line);
    std::string tok;
    while (ls >> tok) {
      // In "libc.so.6 => /lib/libc.so.6 (0x...)" the first token starting with '/' is the
      // library's path; lines without such a token add nothing.
      if (!tok.empty() && tok[0] == '/') {
        files.push_back(tok);
        break;
      }
    }
  }
  pclose(p);
  // Entry 0 is the program itself, installed below under a fixed name. Libraries keep their
  // absolute paths so that the loader finds them after chroot.
  for (size_t i = 1; i < files.size(); ++i) {
    fs::create_directories(fs::path(Host(files[i])).parent_path());
    fs::copy_file(files[i], Host(files[i]), fs::copy_options::overwrite_existing);
  }
  fs::create_directories(Host("/system/bin"));
  fs::copy_file(host_binary, Host("/system/bin/custprep"), fs::copy_options::overwrite_existing);
  installed_ = true;
}

int TestRoot::RunProgram(const std::string& host_binary, const std::vector<std::string>& env) {
  InstallProgram(host_binary);
  fflush(stdout);
  fflush(stderr);
  pid_t pid = fork();
  if (pid == 0) {
    int out = open(output_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(out, 1);
    dup2(out, 2);
    if (chroot(root_.c_str()) != 0 || chdir("/") != 0) _exit(126);
    std::vector<char*> envp;
    for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    char* argv[] = {const_cast<char*>("/system/bin/custprep"), nullptr};
    execve(argv[0], argv, envp.data());
    // Reached only when execve fails; a status of 126 instead means that the root could not be
    // entered.
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  child_output_ = ReadAndClearOutput();
  if (!WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

}  // namespace custprep_test
