// Runs the demo executable as a child process in a folder of the test's own.
#pragma once
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "frontend/test_files.h"
#include "gba/digest/digest.h"
#include "support/guest_image.h"

namespace halvern::test {

struct DemoRun {
  int exit_code = -1;  // -1 when the child did not exit normally
  int signal = 0;      // the signal that ended it, if one did
  std::string out;
  std::string err;
};

// The child works in folder and takes folder/halvern_demo as its program path, so nothing it
// remembers lands beside the build's executables. drop_root makes it run as an ordinary user,
// for whom permissions hold.
// exe is the program to run: the demo executable, or another build of it. A child still running
// after alarm_seconds (0: no limit) is ended by SIGALRM; with stop_when, one whose standard error
// has come to hold that text is ended by SIGKILL.
inline DemoRun run_demo_exe(const char* exe, const std::string& folder, const std::vector<std::string>& args,
                            bool drop_root = false, unsigned alarm_seconds = 0, const char* stop_when = nullptr) {
  TempDir logs;
  const std::string out_path = logs.file("out.txt"), err_path = logs.file("err.txt");
  std::vector<std::string> list = {folder + "/halvern_demo"};
  list.insert(list.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& a : list) argv.push_back(a.data());
  argv.push_back(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    const int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (out < 0 || err < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0 || chdir(folder.c_str()) != 0) _exit(120);
    if (drop_root && geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(121);
    if (alarm_seconds) alarm(alarm_seconds);
    execv(exe, argv.data());
    _exit(122);
  }
  DemoRun r;
  int status = 0;
  if (pid > 0 && stop_when) {
    while (waitpid(pid, &status, WNOHANG) == 0) {
      if (read_text(err_path).find(stop_when) != std::string::npos) kill(pid, SIGKILL);
      usleep(50000);
    }
    if (WIFEXITED(status)) r.exit_code = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) r.signal = WTERMSIG(status);
  } else if (pid > 0 && waitpid(pid, &status, 0) == pid) {
    if (WIFEXITED(status)) r.exit_code = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) r.signal = WTERMSIG(status);
  }
  r.out = read_text(out_path);
  r.err = read_text(err_path);
  return r;
}

#ifdef HALVERN_DEMO_EXE
inline DemoRun run_demo(const std::string& folder, const std::vector<std::string>& args, bool drop_root = false) {
  return run_demo_exe(HALVERN_DEMO_EXE, folder, args, drop_root);
}
#endif

inline std::string sha1_of(const std::vector<std::uint8_t>& bytes) { return gba::sha1(bytes.data(), bytes.size()).hex(); }

inline std::vector<std::uint8_t> demo_rom() { return load_guest_rom("demo"); }
inline std::vector<std::uint8_t> test_bios() { return load_guest_rom("test_bios"); }

}  // namespace halvern::test
