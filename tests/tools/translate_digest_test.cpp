// The translator checks the images against the digests the build expects before it
// translates anything: a wrong image stops it with both digests and the file named, and
// leaves no output behind to compile. Its other inputs are refused as clearly: an output
// named twice, a symbol file that is no regular file.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "gba/digest/digest.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

std::string file_sha1(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  const std::vector<char> bytes{std::istreambuf_iterator<char>(in), {}};
  return gba::sha1(bytes.data(), bytes.size()).hex();
}

struct TranslateRun {
  int status = -1;
  std::string err;
};

TranslateRun translate(const std::vector<std::string>& args, const fs::path& dir) {
  // The timeout only stops a translator that waits for ever (on a FIFO, say).
  std::string cmd = std::string("timeout 120 '") + HALVERN_TRANSLATE_EXE + "'";
  for (const std::string& a : args) cmd += " '" + a + "'";
  cmd += " 2>'" + (dir / "err.txt").string() + "' >/dev/null";
  TranslateRun r;
  const int raw = std::system(cmd.c_str());
  r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  std::ifstream in(dir / "err.txt");
  r.err.assign(std::istreambuf_iterator<char>(in), {});
  return r;
}

class TranslateDigest : public launcher_services::TempDirTest {};
class TranslateInputs : public launcher_services::TempDirTest {};

std::string upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

TEST_F(TranslateDigest, AWrongImageStopsBeforeAnythingIsWritten) {
  const std::string rom = std::string(HALVERN_GUEST_DIR) + "/demo.gba";
  const std::string bios = std::string(HALVERN_GUEST_DIR) + "/test_bios.gba";
  const std::string rom_sha1 = file_sha1(rom), bios_sha1 = file_sha1(bios);
  // The heal program's digest stands for the digest of another cartridge.
  const std::string other = file_sha1(std::string(HALVERN_GUEST_DIR) + "/heal.gba");
  ASSERT_NE(other, rom_sha1);
  ASSERT_NE(other, bios_sha1);
  struct Case {
    const char* what;
    std::vector<std::string> digest_args;
    const std::string* wrong_file;  // null: the translation goes ahead
    const std::string* actual;
  };
  const Case cases[] = {
      {"both right", {"--image-sha1", rom_sha1, "--bios-sha1", bios_sha1}, nullptr, nullptr},
      {"cartridge wrong", {"--image-sha1", other, "--bios-sha1", bios_sha1}, &rom, &rom_sha1},
      {"BIOS wrong", {"--image-sha1", rom_sha1, "--bios-sha1", other}, &bios, &bios_sha1},
  };
  for (const Case& c : cases) {
    const fs::path out = dir() / "translated.cpp";
    fs::remove(out);
    std::vector<std::string> args = {"--out", out.string(), "--image", rom, "--bios", bios};
    args.insert(args.end(), c.digest_args.begin(), c.digest_args.end());
    const TranslateRun r = translate(args, dir());
    if (!c.wrong_file) {
      EXPECT_EQ(r.status, 0) << c.what << "\n" << r.err;
      EXPECT_TRUE(fs::exists(out)) << c.what;
      continue;
    }
    EXPECT_NE(r.status, 0) << c.what;
    EXPECT_NE(r.err.find(*c.wrong_file), std::string::npos) << c.what << "\n" << r.err;
    EXPECT_NE(r.err.find("SHA-1 " + *c.actual + " does not match the expected " + other), std::string::npos)
        << c.what << "\n" << r.err;
    EXPECT_FALSE(fs::exists(out)) << c.what;
    EXPECT_FALSE(fs::exists(out.string() + ".tmp")) << c.what;
  }
}

// An image that is no regular file (a folder, a FIFO) is refused with the reason, not read as an
// empty image or waited on; nothing is written.
TEST_F(TranslateDigest, AnImageThatIsNoRegularFileIsRefused) {
  const fs::path folder = dir() / "folder.gba", fifo = dir() / "fifo.gba";
  fs::create_directory(folder);
  ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
  for (const fs::path& image : {folder, fifo}) {
    const fs::path out = dir() / "translated.cpp";
    const TranslateRun r = translate({"--out", out.string(), "--image", image.string()}, dir());
    EXPECT_NE(r.status, 0) << image;
    EXPECT_NE(r.err.find("cannot read " + image.string() + ": not a regular file"), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(out)) << image;
  }
}

// Some tools print digests in upper case: those are the same digests.
TEST_F(TranslateDigest, UpperCaseDigestsAreTheirLowerCaseForm) {
  const std::string rom = std::string(HALVERN_GUEST_DIR) + "/demo.gba";
  const std::string bios = std::string(HALVERN_GUEST_DIR) + "/test_bios.gba";
  const fs::path out = dir() / "translated.cpp";
  const TranslateRun r = translate({"--out", out.string(), "--image", rom, "--bios", bios, "--image-sha1",
                                    upper(file_sha1(rom)), "--bios-sha1", upper(file_sha1(bios))},
                                   dir());
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(fs::exists(out));
}

// Two parts written to one file would leave half the functions and no tables: an output named
// twice, in any spelling, stops the translator before it writes any part.
TEST_F(TranslateInputs, AnOutputNamedTwiceIsRefusedBeforeAnythingIsWritten) {
  const std::string rom = std::string(HALVERN_GUEST_DIR) + "/demo.gba";
  fs::create_directory(dir() / "sub");
  fs::create_directory_symlink(dir(), dir() / "link");
  const std::string first = (dir() / "translated.cpp").string();
  const std::string other = (dir() / "translated_1.cpp").string();
  struct Case {
    const char* what;
    std::string again;
  };
  const Case cases[] = {
      {"the same path", first},
      {"another spelling", (dir() / "." / "sub" / ".." / "translated.cpp").string()},
      {"through a link to its folder", (dir() / "link" / "translated.cpp").string()},
  };
  for (const Case& c : cases) {
    const TranslateRun r = translate({"--out", first, "--out", other, "--out", c.again, "--image", rom}, dir());
    EXPECT_NE(r.status, 0) << c.what;
    EXPECT_NE(r.err.find("--out " + c.again), std::string::npos) << c.what << "\n" << r.err;
    EXPECT_NE(r.err.find("each part needs a file of its own"), std::string::npos) << c.what << "\n" << r.err;
    EXPECT_FALSE(fs::exists(first)) << c.what;
    EXPECT_FALSE(fs::exists(other)) << c.what;
  }
}

// A symbol file is read as the images are: a folder is not read as an empty list of symbols and
// a FIFO is not waited on.
TEST_F(TranslateInputs, ASymbolFileThatIsNoRegularFileIsRefused) {
  const std::string rom = std::string(HALVERN_GUEST_DIR) + "/demo.gba";
  const std::string bios = std::string(HALVERN_GUEST_DIR) + "/test_bios.gba";
  const fs::path folder = dir() / "folder.sym", fifo = dir() / "fifo.sym";
  fs::create_directory(folder);
  ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
  for (const char* option : {"--seeds-sym", "--bios-sym"}) {
    for (const fs::path& sym : {folder, fifo}) {
      const fs::path out = dir() / "translated.cpp";
      const TranslateRun r =
          translate({"--out", out.string(), "--image", rom, "--bios", bios, option, sym.string()}, dir());
      EXPECT_NE(r.status, 0) << option << " " << sym;
      EXPECT_NE(r.err.find("cannot read " + sym.string() + ": not a regular file"), std::string::npos)
          << option << " " << sym << "\n" << r.err;
      EXPECT_FALSE(fs::exists(out)) << option << " " << sym;
    }
  }
}

}  // namespace
