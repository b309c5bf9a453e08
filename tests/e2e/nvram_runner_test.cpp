// The NVRAM image across runner processes, and a start from the first-start
// image the build generates.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "controller/runtime/settings.h"
#include "tests/e2e/headless.h"
#include "tests/support/stage.h"

namespace {

// Returns only the permission bits. A path that cannot be read by stat gives 0, so a missing file
// fails the comparisons with 0600 and 0700 instead of passing unnoticed.
mode_t mode_of(const std::string& path) {
  struct stat st{};
  return ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 0777) : 0;
}

TEST(HeadlessNvram, AParameterSurvivesARestart) {
  TempDir base;
  HeadlessRun one = run_headless(base, "set G46.3 1\ntick 20\nset word 29 9600\ntick 20\n");
  ASSERT_EQ(one.status, 0) << one.stderr_text;
  std::string image = base / "nvram/rl270e/nvram.bin";
  EXPECT_EQ(read_file(image).size(), 58549u);
  EXPECT_EQ(mode_of(image), 0600u);

  // This script sets nothing itself, so the 9600 in word 29 can only come from what the first
  // process left in the shared base folder.
  HeadlessRun two = run_headless(base, "tick 20\ndump state s.json\n");
  ASSERT_EQ(two.status, 0) << two.stderr_text;
  nlohmann::json s = read_json(base / "s.json");
  EXPECT_EQ(s["params"]["words"][29], 9600);
  EXPECT_EQ(s["level"]["current"], 3);
}

// Two starts on refused images: each is kept under a name of its own, the
// alarm and the log say so, and the retained data never reaches the stop.
TEST(HeadlessNvram, RefusedImagesAreKeptAndAlarmed) {
  TempDir base;
  std::string folder = base / "nvram/rl270e";
  // Both images have the wrong length for a 58549-byte image: this one is 549 bytes short, the
  // second holds just 100. Different fill bytes let the kept copies be told apart.
  std::string first(58000, '\x11');
  std::string second(100, '\x22');
  write_file(folder + "/nvram.bin", first);
  HeadlessRun one = run_headless(base, "tick 900\ndump state s1.json\n");
  ASSERT_EQ(one.status, 0) << one.stderr_text;
  EXPECT_NE(one.stderr_text.find("holds 58000 bytes"), std::string::npos) << one.stderr_text;
  EXPECT_NE(one.stderr_text.find("kept as nvram.bin.refused-1"), std::string::npos) << one.stderr_text;
  nlohmann::json s1 = read_json(base / "s1.json");
  bool alarmed = false;
  for (const auto& a : s1["alarms"]) {
    // Other alarms may stand as well. The flag is needed because the loop alone would also pass on
    // a list without number 305.
    if (a["number"] != 305) continue;
    alarmed = true;
    EXPECT_EQ(a["text"], "refused-1");
    // The start from initial values shows the Chinese texts.
    EXPECT_EQ(a["message"], "保持数据未载入");
  }
  EXPECT_TRUE(alarmed) << s1["alarms"].dump();
  // The first run has written a full-size image in the place of the refused one.
  EXPECT_EQ(read_file(folder + "/nvram.bin").size(), 58549u);

  // Overwrites the image just saved, with refused-1 still in the folder. The second refusal must
  // therefore take the next number and leave the first copy byte for byte as it was.
  write_file(folder + "/nvram.bin", second);
  HeadlessRun two = run_headless(base, "tick 20\n");
  ASSERT_EQ(two.status, 0) << two.stderr_text;
  EXPECT_NE(two.stderr_text.find("kept as nvram.bin.refused-2"), std::string::npos) << two.stderr_text;
  EXPECT_EQ(read_file(folder + "/nvram.bin.refused-1"), first);
  EXPECT_EQ(read_file(folder + "/nvram.bin.refused-2"), second);
  EXPECT_EQ(read_file(folder + "/nvram.bin").size(), 58549u);

  // A good image starts quietly and raises nothing.
  HeadlessRun three = run_headless(base, "tick 20\ndump state s3.json\n");
  ASSERT_EQ(three.status, 0) << three.stderr_text;
  // Searches for the folder and file name rather than one message, so any line that mentions the
  // image fails.
  EXPECT_EQ(three.stderr_text.find("nvram"), std::string::npos) << three.stderr_text;
  nlohmann::json s3 = read_json(base / "s3.json");
  for (const auto& a : s3["alarms"]) EXPECT_NE(a["number"], 305);
}

// Number and text must match in the same alarm. The dump must hold an "alarms" entry, since
// operator[] on a const json does not add a missing key and is undefined there.
bool has_image_alarm(const nlohmann::json& dump, const std::string& text) {
  for (const auto& a : dump["alarms"])
    if (a["number"] == 305 && a["text"] == text) return true;
  return false;
}

// In the image's place a link (to a good image elsewhere) or a pipe is no
// image: it is neither followed nor waited on but kept aside as a refused
// one, and the image it names stays as it was.
TEST(HeadlessNvram, ALinkOrPipeInTheImagesPlaceIsRefusedNotFollowed) {
  for (const char* kind : {"link", "pipe"}) {
    SCOPED_TRACE(kind);
    // Both folders are new for each kind, so the kept file is numbered refused-1 in both passes.
    TempDir elsewhere;
    // The link's target is a complete image, so following it would find good data; the refusal
    // then has to come from the link itself.
    stage_first_start_image(elsewhere.path());
    const std::string good = elsewhere / "nvram/rl270e/nvram.bin";
    const std::string bytes = read_file(good);
    ASSERT_EQ(bytes.size(), 58549u);
    TempDir base;
    std::filesystem::create_directories(base / "nvram/rl270e");
    const std::string image = base / "nvram/rl270e/nvram.bin";
    if (std::string(kind) == "link")
      std::filesystem::create_symlink(good, image);
    else
      ASSERT_EQ(::mkfifo(image.c_str(), 0600), 0);
    // Opening a pipe for reading normally blocks until a writer comes, and none does here, so the
    // run coming to its end is itself part of the check.
    HeadlessRun run = run_headless(base, "tick 900\ndump state s.json\n");
    ASSERT_EQ(run.status, 0) << run.stderr_text;
    EXPECT_NE(run.stderr_text.find("is not a file"), std::string::npos) << run.stderr_text;
    nlohmann::json s = read_json(base / "s.json");
    EXPECT_TRUE(has_image_alarm(s, "refused-1")) << s["alarms"];
    // symlink_status describes the link itself. Plain status would follow it and report the
    // regular file behind it.
    const std::filesystem::file_status kept = std::filesystem::symlink_status(image + ".refused-1");
    EXPECT_EQ(kept.type(), std::string(kind) == "link" ? std::filesystem::file_type::symlink
                                                       : std::filesystem::file_type::fifo);
    EXPECT_EQ(read_file(good), bytes);
  }
}

// The image's folder reached through a link (nvram -> elsewhere/) is not
// used at all: nothing there is read, cleaned or saved over.
TEST(HeadlessNvram, ALinkedImageFolderIsNeverFollowed) {
  TempDir elsewhere;
  stage_first_start_image(elsewhere.path());
  const std::string folder = elsewhere / "nvram/rl270e";
  const std::string bytes = read_file(folder + "/nvram.bin");
  // A file with the look of a temporary one beside the image. Finding it intact after the run
  // shows that no cleaning went through the link.
  const std::string temp = folder + "/.nvram.bin.tvxtmp.a1B2c3";
  write_file(temp, "someone else's");
  TempDir base;
  // The link is the parent folder, while rl270e below it is a real directory, so looking at the
  // last folder alone would not reveal it.
  std::filesystem::create_directory_symlink(elsewhere / "nvram", base / "nvram");
  // The changed word makes the retained data differ from the staged image, so a save through the
  // link would show in the byte comparison below.
  HeadlessRun run = run_headless(base, "tick 900\nset G46.3 1\ntick 20\nset word 29 9600\ntick 20\ndump state s.json\n");
  ASSERT_EQ(run.status, 0) << run.stderr_text;
  EXPECT_NE(run.stderr_text.find("through a link"), std::string::npos) << run.stderr_text;
  nlohmann::json s = read_json(base / "s.json");
  // The alarm carries the plain file name here, not a refused-N name as where an image was moved
  // aside.
  EXPECT_TRUE(has_image_alarm(s, "nvram.bin")) << s["alarms"];
  EXPECT_EQ(read_file(folder + "/nvram.bin"), bytes);
  EXPECT_EQ(read_file(temp), "someone else's");
}

TEST(HeadlessNvram, WithoutAnImageTheStartIsAtLevelThree) {
  TempDir base;
  HeadlessRun run = run_headless(base, "tick 20\ndump state s.json\n");
  ASSERT_EQ(run.status, 0) << run.stderr_text;
  nlohmann::json s = read_json(base / "s.json");
  EXPECT_EQ(s["level"]["current"], 3);
  EXPECT_EQ(s["level"]["stored"], 3);
  EXPECT_EQ(s["level"]["switch"], 127);
  // The base folder began empty, so the folder and its owner-only mode both come from this run.
  EXPECT_EQ(mode_of(base / "nvram/rl270e"), 0700u) << "the stop made the folder";
}

TEST(HeadlessNvram, TheGeneratedImageStartsAHealthyController) {
  TempDir base;
  std::string conf = base / "rl270e.conf";
  // The generator and the password search at the end both read this copy, so the passwords looked
  // for are those of the settings the image was built from.
  write_file(conf, read_file(TVX_SOURCE_DIR "/data/rl270e.conf"));
  // The single quotes keep each path one shell word even if it contains spaces.
  std::string cmd = std::string(TVX_NVGEN) + " --settings '" + conf + "' --nvram '" + (base / "nvram/rl270e") +
                    "' --sys '" + (base / "nflash/rl270e/sys") + "'";
  ASSERT_EQ(std::system(cmd.c_str()), 0);

  HeadlessRun run = run_headless(base, "tick 400\ndump state s.json F0\n");
  ASSERT_EQ(run.status, 0) << run.stderr_text;
  std::string text = read_file(base / "s.json");
  // With exceptions off, malformed text gives a discarded value, which the next check reports
  // along with the text. The raw text is kept because the password search runs over it.
  nlohmann::json s = nlohmann::json::parse(text, nullptr, false);
  ASSERT_TRUE(s.is_object()) << text;
  for (const auto& a : s["alarms"]) {
    int n = a["number"].get<int>();
    // Only these three numbers fail the test; other alarms may stand after the start.
    EXPECT_TRUE(n != 315 && n != 421 && n != 422) << "alarm " << n;
  }
  EXPECT_EQ(s["hw_inputs_ok"], 1);
  EXPECT_EQ(s["params"]["words"][7], 3800);
  EXPECT_EQ(s["params"]["bits"][8], 0);
  EXPECT_EQ(s["level"]["current"], 3);
  // 0x40 is bit 6 alone, so the other bits of F0 may have any value.
  EXPECT_EQ(s["plc"]["F0"].get<int>() & 0x40, 0x40) << "F0.6: drives ready";
  EXPECT_EQ(mode_of(base / "nvram/rl270e/nvram.bin"), 0600u);

  // Neither the dump nor the runner's messages show a password.
  ASSERT_EQ(fw_settings_load(conf.c_str()), FW_SETTINGS_OK);
  // The settings must be loaded in this process first, as the runner's own copy lives in another
  // one. Each level's password is then searched for in the whole dump and in stderr.
  for (u32 level = 0; level < FW_PASSWORD_LEVELS; ++level) {
    std::string pw = fw_settings_password(level);
    EXPECT_EQ(text.find(pw), std::string::npos) << "level " << level;
    EXPECT_EQ(run.stderr_text.find(pw), std::string::npos) << "level " << level;
  }
  // The word itself must be absent too, so a dump field named after it would fail even with its
  // value masked.
  EXPECT_EQ(text.find("password"), std::string::npos);
}

}  // namespace
