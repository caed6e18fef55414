// Whole runs of the program with file names chosen by the input from a
// scratch tree of files, folders and links (the deck, a link to it, a hard
// link to it, dangling and looping links, a folder, a plot that is the deck,
// names with blanks and commas, standard streams and devices; /dev/stdout is
// left to the tests of the program itself, since standard output here is
// the fuzzer's own).  Findings
// (abort): the deck changed, a temporary file or folder left behind, an exit
// status other than 0, 2, 3 or 4, a sanitizer report.  (Other files of the
// tree may be replaced: the run names them as its outputs.)
#include <fuzzer/FuzzedDataProvider.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "run/run.h"

namespace {

namespace fs = std::filesystem;

const char kDeck[] =
    "TWO SHORT SETS\n       2       2       2\n       2      10\n"
    "FIRST\n\n       2       1\n   5.991   9.210   3.841   6.635\n   0.500   0.600\n\n"
    "       6       3       5       5       0       1       1\n\n"
    "   10.00   12.50   30.00   17.25   11.00   14.00\n"
    "SECOND\n\n       2       1\n   5.991   9.210   3.841   6.635\n   0.500   0.600\n\n"
    "       5       3       5       5       0       0       1\n\n"
    "    1.00    2.00    4.00    8.00   16.00\n";

[[noreturn]] void finding(const std::string& what) {
  std::fprintf(stderr, "fuzz_names: %s\n", what.c_str());
  std::abort();
}

std::string slurp(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

const fs::path& scratch() {
  static const fs::path p = fs::temp_directory_path() / ("fuzz-names-" + std::to_string(getpid()));
  return p;
}

// The tree every input starts from.
void make_tree() {
  const fs::path& d = scratch();
  fs::remove_all(d);
  fs::create_directories(d / "plots");
  std::ofstream(d / "s.deck", std::ios::binary) << kDeck;
  std::ofstream(d / "old.json", std::ios::binary) << "{}\n";
  fs::create_symlink("s.deck", d / "link-deck");
  fs::create_hard_link(d / "s.deck", d / "hard-deck");
  fs::create_symlink("missing.json", d / "dangling");
  fs::create_symlink("loop", d / "loop");
  fs::create_symlink("../s.deck", d / "plots/001.svg");
  fs::create_symlink("../old.json", d / "plots/002.svg");
  fs::create_directories(d / "folder");
}

const char* const kNames[] = {"s.deck",
                              "link-deck",
                              "hard-deck",
                              "old.json",
                              "dangling",
                              "loop",
                              "folder",
                              "plots",
                              "plots/001.svg",
                              "plots/002.svg",
                              "plots/index.html",
                              "new.json",
                              "new.csv",
                              "r.txt",
                              "-",
                              "/dev/null",
                              "my file.txt",
                              "a,b",
                              "sub/deep/p",
                              "USER",
                              "ERR",
                              "./s.deck",
                              "folder/../s.deck"};
const char* const kOptions[] = {"--json", "--csv", "--companion", "--plots"};

// No temporary file or folder (".NAME.XXXXXX") anywhere in the tree.
void check_no_temporaries() {
  for (auto it = fs::recursive_directory_iterator(scratch());
       it != fs::recursive_directory_iterator(); ++it) {
    const std::string name = it->path().filename().string();
    if (name.size() > 8 && name[0] == '.') finding("left behind: " + it->path().string());
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const fs::path start = fs::current_path();
  make_tree();
  FuzzedDataProvider in(data, size);
  std::vector<std::string> args = {"freqan", "--threads", "1"};
  const int names = in.ConsumeIntegralInRange(0, 2);
  for (int i = 0; i < names; ++i) args.push_back(in.PickValueInArray(kNames));
  const int options = in.ConsumeIntegralInRange(0, 4);
  for (int i = 0; i < options; ++i) {
    args.push_back(in.PickValueInArray(kOptions));
    args.push_back(in.PickValueInArray(kNames));
  }
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  // The deck of the run, whatever name leads to it, and its bytes.
  std::string deck_file, deck_bytes;
  if (names > 0) {
    std::error_code ec;
    const fs::path p = fs::canonical(scratch() / args[3], ec);
    if (!ec && fs::is_regular_file(p)) deck_file = p.string(), deck_bytes = slurp(p);
  }

  fs::current_path(scratch());
  std::FILE* console = std::fopen("/dev/null", "rb");
  char *out_buf = nullptr, *err_buf = nullptr;
  size_t out_len = 0, err_len = 0;
  std::FILE* out = open_memstream(&out_buf, &out_len);
  std::FILE* err = open_memstream(&err_buf, &err_len);
  const int status =
      freqan::run_program(static_cast<int>(args.size()), argv.data(), console, out, err);
  std::fclose(console);
  std::fclose(out);
  std::fclose(err);
  const std::string messages = err_buf ? std::string(err_buf, err_len) : std::string();
  std::free(out_buf);
  std::free(err_buf);
  fs::current_path(start);

  if (status != 0 && status != 2 && status != 3 && status != 4)
    finding("exit status " + std::to_string(status) + ": " + messages);
  if (!deck_file.empty() && slurp(deck_file) != deck_bytes)
    finding("the deck " + deck_file + " was changed: " + messages);
  check_no_temporaries();
  return 0;
}
