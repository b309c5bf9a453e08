// Fault injection on the replacing write: a child process runs the real
// saving paths (the NVRAM image, the parameter backups and a parameter set
// file) in a loop and is killed with SIGKILL at random moments. After every
// kill each file must be one whole version, the old or the new, never torn
// and never missing, and the next start removes the temporary files the kill
// left.
//
// TVX_KILL_SEED replays a run (the seed is printed); TVX_KILL_TRIALS changes
// the number of kills (100 by default).
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "controller/firmware/nvram_blocks.h"
#include "controller/runtime/fs.h"
#include "controller/runtime/param.h"
#include "tests/support/temp_dir.h"

namespace {

// The files one round writes, in the order it writes them.
const char* const kFiles[] = {
    "nvram/rl270e/nvram.bin",         "nflash/rl270e/user1/WordPar1.txt", "nflash/rl270e/user1/WordPar2.txt",
    "nflash/rl270e/user1/WordPar3.txt", "nflash/rl270e/user1/BitPara1.txt", "nflash/rl270e/user1/BitPara2.txt",
    "nflash/rl270e/user1/BitPara3.txt", "nflash/rl270e/sys/nvdisk1.nvr",
};
constexpr size_t kFileCount = sizeof kFiles / sizeof kFiles[0];
constexpr u32 kWordParamsAt = 8806;  // offset of the word parameters in the image

u32 env_number(const char* name, u32 fallback) {
  const char* v = std::getenv(name);
  return v != nullptr && v[0] != 0 ? static_cast<u32>(std::strtoul(v, nullptr, 10)) : fallback;
}

void mount(const std::string& base) {
  fs_set_base_folder(base.c_str());
  fs_set_root_name("rl270e");
  fs_mount();
}

// Generation g shows in every saved value.
void set_generation(u32 g) {
  for (u32 i = 0; i < PAR_WORDS; ++i) g_word_params[i] = static_cast<i32>(g * 1000 + i);
  for (u32 i = 0; i < PAR_BIT_BYTES; ++i) g_bit_params[i] = static_cast<u8>(g + i);
  g_pitch_comp[0][0] = static_cast<i16>(g & 0xFF);
  // The image holds the sets too; the round's own set save must not carry
  // one round into the next.
  g_param_sets[1] = ParamSet{};
}

// One round through the real saving paths, into the mounted base folder.
bool save_round(const std::string& base) {
  std::string folder = base + "/nvram/rl270e";
  return nv_save(folder.c_str()) == 0 && par_save_word_backups() && par_save_bit_backups() && par_save_set(1);
}

std::vector<std::string> read_all(const std::string& base) {
  std::vector<std::string> files;
  for (const char* f : kFiles) {
    std::string path = base + "/" + f;
    files.push_back(std::filesystem::is_regular_file(path) ? read_file(path) : std::string("<missing>"));
  }
  return files;
}

// Saves rounds from generation first on, forever; tells the parent how long
// the first round took once it is complete. Never returns.
[[noreturn]] void child_main(const std::string& base, u32 first, int report_fd) {
  auto t0 = std::chrono::steady_clock::now();
  set_generation(first);
  if (!save_round(base)) _exit(3);
  auto us = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - t0).count();
  u32 round_us = static_cast<u32>(us > 0 ? us : 1);
  if (write(report_fd, &round_us, sizeof round_us) != static_cast<ssize_t>(sizeof round_us)) _exit(4);
  for (u32 g = first + 1;; ++g) {
    set_generation(g);
    if (!save_round(base)) _exit(3);
  }
}

// A folder for the expected files, in memory where the host has such a
// file system: they need no syncing to disk, and the run stays short.
class ScratchDir {
 public:
  ScratchDir() {
    std::string tmpl = std::filesystem::is_directory("/dev/shm") ? "/dev/shm/tvx-XXXXXX" : "";
    if (tmpl.empty() || mkdtemp(tmpl.data()) == nullptr) {
      path_ = fallback_.path();
    } else {
      path_ = tmpl;
      owned_ = true;
    }
  }
  ~ScratchDir() {
    std::error_code ec;
    if (owned_) std::filesystem::remove_all(path_, ec);
  }
  const std::string& path() const { return path_; }

 private:
  TempDir fallback_;
  std::string path_;
  bool owned_ = false;
};

// Hidden temporary files a killed write left behind.
int leftovers(const std::string& base) {
  int n = 0;
  for (const auto& e : std::filesystem::recursive_directory_iterator(base))
    if (e.is_regular_file() && e.path().filename().string()[0] == '.') ++n;
  return n;
}

TEST(SaveKill, EverySaveSurvivesAKillWhole) {
  u32 seed = env_number("TVX_KILL_SEED", std::random_device{}());
  u32 trials = env_number("TVX_KILL_TRIALS", 100);
  std::printf("save kill test: seed %u, %u trials (replay with TVX_KILL_SEED=%u)\n", seed, trials, seed);
  std::fflush(stdout);
  std::mt19937 rng(seed);

  TempDir live;
  ScratchDir reference;
  // The expected files of each generation, from the same saving paths.
  std::map<u32, std::vector<std::string>> expected;
  auto files_of = [&](u32 g) -> const std::vector<std::string>& {
    auto it = expected.find(g);
    if (it != expected.end()) return it->second;
    mount(reference.path());
    set_generation(g);
    EXPECT_TRUE(save_round(reference.path()));
    return expected[g] = read_all(reference.path());
  };

  u32 next_generation = 1;
  int inside_write = 0;
  u64 round_us_sum = 0;
  for (u32 trial = 1; trial <= trials; ++trial) {
    SCOPED_TRACE("trial " + std::to_string(trial) + ", seed " + std::to_string(seed));
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    mount(live.path());
    std::fflush(nullptr);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      close(fds[0]);
      child_main(live.path(), next_generation, fds[1]);
    }
    close(fds[1]);
    u32 round_us = 0;
    ssize_t got = read(fds[0], &round_us, sizeof round_us);
    close(fds[0]);
    round_us_sum += round_us;
    if (got == static_cast<ssize_t>(sizeof round_us)) {
      // Anywhere within the next two rounds, the start of one included.
      std::uniform_int_distribution<u32> delay(0, 2 * round_us);
      std::this_thread::sleep_for(std::chrono::microseconds(delay(rng)));
    }
    kill(pid, SIGKILL);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_EQ(got, static_cast<ssize_t>(sizeof round_us)) << "the first round did not complete";
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
        << "the saving loop ended by itself (a save failed), status " << status;

    std::vector<std::string> found = read_all(live.path());
    ASSERT_EQ(found[0].size(), NV_IMAGE_BYTES) << "the image is torn or missing";
    // The image is written first: it holds the newest generation, or the one
    // before while its own write was cut.
    u32 newest = static_cast<u32>(static_cast<u8>(found[0][kWordParamsAt]) |
                                  static_cast<u8>(found[0][kWordParamsAt + 1]) << 8 |
                                  static_cast<u8>(found[0][kWordParamsAt + 2]) << 16 |
                                  static_cast<u8>(found[0][kWordParamsAt + 3]) << 24) /
                  1000;
    ASSERT_GE(newest, next_generation);
    u32 previous_file_generation = newest;
    for (size_t f = 0; f < kFileCount; ++f) {
      u32 g = newest;
      if (found[f] != files_of(newest)[f]) {
        g = newest - 1;
        ASSERT_TRUE(newest > 1 && found[f] == files_of(newest - 1)[f])
            << kFiles[f] << " is neither generation " << newest << " nor the one before ("
            << found[f].size() << " bytes)";
      }
      // Files later in the round are never newer than earlier ones, and
      // none is older than the child's first, complete round.
      ASSERT_LE(g, previous_file_generation) << kFiles[f];
      ASSERT_GE(g, next_generation) << kFiles[f];
      previous_file_generation = g;
    }
    if (leftovers(live.path()) > 0) ++inside_write;
    // The next start removes them before anything is read: the flash mount
    // and the NVRAM folder (as its load does).
    mount(live.path());
    fs_remove_temps((live.path() + "/nvram/rl270e").c_str());
    ASSERT_EQ(leftovers(live.path()), 0) << "a temporary file outlived the start";
    next_generation = newest + 1;
  }
  std::printf("save kill test: %d of %u kills cut a write short; a round of saves took %llu us on average\n",
              inside_write, trials, static_cast<unsigned long long>(round_us_sum / (trials > 0 ? trials : 1)));
}

}  // namespace
