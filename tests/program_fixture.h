// The program as users run it: a scratch folder per test, the freqan
// executable run in it through the shell, its status and output.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace freqan::testing_program {

namespace fs = std::filesystem;

// Checks the freqan JSON documents under `path` against results/freqan.schema.json
// (tests/check_json.py, python3-jsonschema).  Without the validator the check
// is skipped with a note, unless FREQAN_REQUIRE_TOOLS is set (CI).
inline void check_json_documents(const fs::path& path) {
  const std::string src = FREQAN_SOURCE_DIR;
  const std::string cmd = "python3 '" + src + "/tests/check_json.py' '" + src +
                          "/results/freqan.schema.json' '" + path.string() + "'";
  const int rc = std::system(cmd.c_str());
  const int status = WIFEXITED(rc) ? WEXITSTATUS(rc) : 128;
  if (status == 77 && std::getenv("FREQAN_REQUIRE_TOOLS") == nullptr) return;
  EXPECT_EQ(status, 0) << "a JSON document of the test does not match the schema (see above)";
}

inline std::string slurp(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

struct Outcome {
  int status;
  std::string out, err;
};

class ProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() /
          ("freqan-" + std::to_string(::getpid()) + "-" +
           ::testing::UnitTest::GetInstance()->current_test_info()->test_suite_name() + "-" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  // Every JSON document a test made is checked against the published schema
  // before the folder goes.
  void TearDown() override {
    check_json_documents(dir);
    fs::remove_all(dir);
  }

  // `freqan ARGS` in the folder, standard input from `input` (a file name
  // relative to the folder, or /dev/null).
  Outcome run(const std::string& args, const std::string& input = "/dev/null") {
    std::string cmd = "cd '" + dir.string() + "' && '" + FREQAN_BINARY + "' " + args + " <" +
                      input + " >stdout 2>stderr";
    int rc = std::system(cmd.c_str());
    return {WIFEXITED(rc) ? WEXITSTATUS(rc) : 128, slurp(dir / "stdout"), slurp(dir / "stderr")};
  }
  std::string slurp(const std::string& name) const { return testing_program::slurp(dir / name); }
  void copy_deck(const std::string& from, const std::string& to) {
    fs::copy_file(fs::path(FREQAN_SOURCE_DIR) / from, dir / to,
                  fs::copy_options::overwrite_existing);
  }
  fs::path dir;
};

}  // namespace freqan::testing_program
