// Stands in for the desktop's link opener while a test runs: links that would open are kept
// in a list instead, and the real opener comes back at the end.
#pragma once
#include <string>
#include <vector>

#include "launcher/mods/launcher_mods.h"

namespace online_test {

class UrlRecorder {
 public:
  UrlRecorder() {
    opened().clear();
    launcher_set_url_opener(record);
  }
  ~UrlRecorder() { launcher_set_url_opener(nullptr); }
  UrlRecorder(const UrlRecorder&) = delete;
  UrlRecorder& operator=(const UrlRecorder&) = delete;
  static std::vector<std::string>& opened() {
    static std::vector<std::string> urls;
    return urls;
  }

 private:
  static int record(const char* url) {
    opened().push_back(url);
    return 1;
  }
};

}  // namespace online_test
