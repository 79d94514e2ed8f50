// A private root directory for running custprep code as on the device: functions of the
// test binary in a forked child chrooted into it, or the installed program itself.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

namespace custprep_test {

bool RunningAsRoot();

class TestRoot {
 public:
  TestRoot();
  ~TestRoot();
  TestRoot(const TestRoot&) = delete;
  TestRoot& operator=(const TestRoot&) = delete;

  const std::string& root() const { return root_; }
  std::string Host(const std::string& path) const { return root_ + path; }

  void MakeDir(const std::string& path, mode_t mode = 0755) const;
  void WriteFile(const std::string& path, const std::string& content, mode_t mode = 0644) const;
  void Symlink(const std::string& target, const std::string& path) const;
  std::string ReadFile(const std::string& path) const;
  bool Exists(const std::string& path) const;  // the entry itself (links not followed)
  bool IsLink(const std::string& path) const;
  std::string LinkTarget(const std::string& path) const;
  struct stat Stat(const std::string& path) const;  // not following links
  std::vector<std::string> List(const std::string& dir) const;

  std::string Log() const { return ReadFile("/log/cust.log"); }
  void SetProperty(const std::string& key, const std::string& value) const;
  std::string PropertySets() const;

  // Runs `fn` in a child chrooted into the root with umask 0; returns what `fn` returned,
  // or "<crashed>" when the child did not end normally. The child's standard output and
  // error are kept in ChildOutput().
  std::string RunInRoot(const std::function<std::string()>& fn);
  const std::string& ChildOutput() const { return child_output_; }

  // Installs the program (and the shared libraries it loads) into the root and runs it
  // there with only `env` as environment. Returns its exit status, or -1 after a signal.
  int RunProgram(const std::string& host_binary, const std::vector<std::string>& env = {});

 private:
  void InstallProgram(const std::string& host_binary);
  std::string ReadAndClearOutput();

  std::string root_;
  std::string output_path_;
  std::string child_output_;
  bool installed_ = false;
};

}  // namespace custprep_test
