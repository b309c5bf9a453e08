// The program itself, started as a user starts it (its data beside it in a
// folder of its own) on an X server of its own, as bare as the test server:
// it fills the screen in its start layout, and ending it writes the NVRAM
// image and "data.bin", which the next start takes up again.
#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QImage>
#include <QString>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <sstream>
#include <thread>
#include <vector>

#include "controller/firmware/nvram_blocks.h"
#include "tests/support/temp_dir.h"

// After Qt's headers: X's macros clash with Qt's names.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

extern char** environ;

namespace {

namespace fs = std::filesystem;

// A copy of the executable with the data folders it reads.
void install(const TempDir& dir) {
  const fs::path bin(TVX_BIN_DIR);
  fs::copy_file(TVX_TURNVEX, fs::path(dir.path()) / "turnvex");
  fs::copy(bin / "nflash", fs::path(dir.path()) / "nflash", fs::copy_options::recursive);
  fs::copy(bin / "pic", fs::path(dir.path()) / "pic", fs::copy_options::recursive);
  if (fs::exists(bin / "model")) fs::copy(bin / "model", fs::path(dir.path()) / "model", fs::copy_options::recursive);
  if (fs::exists(bin / "data.bin")) fs::copy_file(bin / "data.bin", fs::path(dir.path()) / "data.bin");
  fs::copy_file(bin / "rl270e.conf", fs::path(dir.path()) / "rl270e.conf");
  fs::create_directories(fs::path(dir.path()) / NV_FOLDER);
}

// The program under xvfb-run on a screen of its own.
class Program {
 public:
  Program(const TempDir& dir, int width, int height) : dir_(dir) {
    // What an earlier run left.
    std::remove((dir / "pid").c_str());
    std::remove((dir / "x.info").c_str());
    const std::string script = "cd '" + dir.path() +
                               "' && echo \"$DISPLAY $XAUTHORITY\" > x.tmp && mv x.tmp x.info && "
                               "echo $$ > pid.tmp && mv pid.tmp pid && exec ./turnvex";
    const std::string screen = "-screen 0 " + std::to_string(width) + "x" + std::to_string(height) + "x24";
    std::vector<std::string> env_text = {"QT_QPA_PLATFORM=xcb"};
    for (char** e = environ; *e != nullptr; ++e)
      if (std::strncmp(*e, "QT_QPA_PLATFORM=", 16) != 0 && std::strncmp(*e, "DISPLAY=", 8) != 0)
        env_text.emplace_back(*e);
    std::vector<char*> env;
    for (std::string& s : env_text) env.push_back(s.data());
    env.push_back(nullptr);
    std::vector<std::string> args = {"xvfb-run", "-a", "-s", screen, "sh", "-c", script};
    std::vector<char*> argv;
    for (std::string& s : args) argv.push_back(s.data());
    argv.push_back(nullptr);
    if (posix_spawnp(&runner_, "xvfb-run", nullptr, nullptr, argv.data(), env.data()) != 0) runner_ = -1;
  }
  ~Program() {
    if (program_ > 0) kill(program_, SIGKILL);
    if (runner_ > 0) Wait(30);
  }

  // Waits until the program runs; false after 60 s.
  bool Started() {
    if (runner_ <= 0) return false;
    for (int i = 0; i < 600; ++i) {
      const std::string pid = read_file(dir_ / "pid");
      const std::string info = read_file(dir_ / "x.info");
      if (!pid.empty() && !info.empty()) {
        program_ = std::atoi(pid.c_str());
        std::istringstream in(info);
        in >> display_ >> xauth_;
        return program_ > 0 && !display_.empty();
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
  }

  // The whole screen.
  QImage Grab() const {
    if (!xauth_.empty()) setenv("XAUTHORITY", xauth_.c_str(), 1);
    Display* d = XOpenDisplay(display_.c_str());
    if (d == nullptr) return QImage();
    const Window root = DefaultRootWindow(d);
    XWindowAttributes attr;
    XGetWindowAttributes(d, root, &attr);
    XImage* xi = XGetImage(d, root, 0, 0, attr.width, attr.height, AllPlanes, ZPixmap);
    QImage img;
    if (xi != nullptr) {
      img = QImage(attr.width, attr.height, QImage::Format_RGB32);
      for (int y = 0; y < attr.height; ++y)
        for (int x = 0; x < attr.width; ++x) img.setPixel(x, y, 0xFF000000u | (XGetPixel(xi, x, y) & 0xFFFFFFu));
      XDestroyImage(xi);
    }
    XCloseDisplay(d);
    return img;
  }

  // Waits until the firmware runs: its thread is started after the NVRAM
  // image is loaded. False after 60 s.
  bool FirmwareStarted() const {
    const fs::path tasks = fs::path("/proc") / std::to_string(program_) / "task";
    for (int i = 0; i < 600; ++i) {
      std::error_code ec;
      for (const auto& t : fs::directory_iterator(tasks, ec))
        if (read_file(t.path() / "comm") == "fw-main\n") return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
  }

  // Sends sig to the program; its exit status, -1 when it did not end.
  int Signal(int sig) {
    kill(program_, sig);
    program_ = -1;
    return Wait(60);
  }

 private:
  int Wait(int seconds) {
    int status = 0;
    for (int i = 0; i < seconds * 10; ++i) {
      if (waitpid(runner_, &status, WNOHANG) == runner_) {
        runner_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    kill(runner_, SIGKILL);
    waitpid(runner_, &status, 0);
    runner_ = -1;
    return -1;
  }

  const TempDir& dir_;
  pid_t runner_ = -1;
  pid_t program_ = -1;
  std::string display_;
  std::string xauth_;
};

int run_and_signal(const TempDir& dir, int sig) {
  Program p(dir, 1280, 1024);
  // Once the controller has loaded the image (the signal itself works at any
  // moment).
  if (!p.Started() || !p.FirmwareStarted()) return -1;
  return p.Signal(sig);
}

const NvBlockInfo* block_named(const char* name) {
  for (u32 n = 1; n <= NV_BLOCK_COUNT; ++n) {
    const NvBlockInfo* b = nv_block(n);
    if (b != nullptr && std::strcmp(b->name, name) == 0) return b;
  }
  return nullptr;
}

// Where the rows [0, rows) of a panel's picture appear on the screen, found by
// matching its visible columns.
std::optional<QPoint> find_patch(const QImage& screen, const QImage& picture, int rows, int columns) {
  const QImage pic = picture.convertToFormat(QImage::Format_RGB32);
  for (int y = 0; y + rows <= screen.height(); ++y) {
    for (int x = 0; x + 1 <= screen.width(); ++x) {
      if (screen.pixel(x, y) != pic.pixel(0, 0)) continue;
      bool all = true;
      for (int r = 0; r < rows && all; ++r)
        for (int c = 0; c < columns && all; ++c) {
          if (x + c >= screen.width()) break;
          all = screen.pixel(x + c, y + r) == pic.pixel(c, r);
        }
      if (all) return QPoint(x, y);
    }
  }
  return std::nullopt;
}

QImage picture(const char* name) { return QImage(QString::fromUtf8(TVX_BIN_DIR) + "/pic/rl270e/" + name); }

void save_screen(const QImage& img, const char* name) {
  const char* dir = std::getenv("TVX_SCREENS_DIR");
  if (dir != nullptr && dir[0] != '\0') img.save(QString::fromUtf8(dir) + "/" + name);
}

struct Found {
  QPoint crt, keypad, machine;
};

// Waits until the controller screen, the keypad and the machine keys show.
std::optional<Found> wait_for_panels(Program& p, QImage* shot) {
  const QImage crt = picture("crt.bmp"), keypad = picture("KBA_Bg.bmp"), machine = picture("KBB_Bg.bmp");
  for (int i = 0; i < 120; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    *shot = p.Grab();
    if (shot->isNull()) continue;
    const auto c = find_patch(*shot, crt, 20, crt.width());
    const auto k = find_patch(*shot, keypad, 8, keypad.width());
    const auto m = find_patch(*shot, machine, 8, machine.width());
    if (c && k && m) {
      // A moment more for the controller's first page in the picture.
      const QRect lcd(c->x() + 31, c->y() + 35, 480, 234);
      for (int j = 0; j < 20; ++j) {
        bool dark = true;
        for (int y = lcd.top(); y <= lcd.bottom() && dark; y += 4)
          for (int x = lcd.left(); x <= lcd.right() && dark; x += 4) dark = qGray(shot->pixel(x, y)) < 16;
        if (!dark) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        *shot = p.Grab();
      }
      return Found{*c, *k, *m};
    }
  }
  return std::nullopt;
}

void expect_filled(const QImage& shot) {
  // No bare root shows at the corners the window alone covers.
  const QRgb black = qRgb(0, 0, 0);
  EXPECT_NE(shot.pixel(0, 0), black);
  EXPECT_NE(shot.pixel(0, shot.height() - 1), black);
  EXPECT_NE(shot.pixel(shot.width() / 2, shot.height() - 1), black);
}

}  // namespace

TEST(TurnvexProgram, EndingItWritesTheNvramImageAndTheNextStartRestoresIt) {
  TempDir dir;
  install(dir);
  const std::string image = (fs::path(dir.path()) / NV_FOLDER / NV_FILE_NAME).string();

  // First start without an image; termination closes the window as its close
  // button does.
  ASSERT_EQ(run_and_signal(dir, SIGTERM), 0);
  std::string saved = read_file(image);
  ASSERT_EQ(saved.size(), 58549u);
  const std::string data = read_file(dir / "data.bin");
  ASSERT_GE(data.size(), 240u);
  EXPECT_EQ((data.size() - 240) % 16, 0u);

  // A mark in a block the controller keeps as loaded survives the next run.
  const NvBlockInfo* life = block_named("g_tool_life");
  ASSERT_NE(life, nullptr);
  saved[life->offset + 17] = static_cast<char>(0xA5);
  write_file(image, saved);
  ASSERT_EQ(run_and_signal(dir, SIGINT), 0);
  const std::string again = read_file(image);
  ASSERT_EQ(again.size(), 58549u);
  EXPECT_EQ(static_cast<unsigned char>(again[life->offset + 17]), 0xA5);
}

// 1920 pixels wide: layout 0, the keyboards at the right edge, the view left.
TEST(TurnvexProgram, WideScreenStartsInTheHorizontalKeyboardLayout) {
  TempDir dir;
  install(dir);
  Program p(dir, 1920, 1080);
  ASSERT_TRUE(p.Started());
  QImage shot;
  const auto found = wait_for_panels(p, &shot);
  save_screen(shot, "turnvex_1920.png");
  ASSERT_TRUE(found.has_value());
  expect_filled(shot);
  // Keypad against the right edge (one pixel beyond it), the screen left of
  // it, the machine keys below both, flush right.
  EXPECT_EQ(found->keypad.x() + 380, 1921);
  EXPECT_EQ(found->crt, QPoint(found->keypad.x() - 540, found->keypad.y()));
  EXPECT_EQ(found->machine, QPoint(1921 - 920, found->keypad.y() + 300));
  EXPECT_LT(found->keypad.y(), 120);  // just below the menu and tool bars
  EXPECT_EQ(p.Signal(SIGTERM), 0);
}

// 1280 pixels wide: layout 2, the panels along the bottom under the view.
TEST(TurnvexProgram, NarrowScreenStartsInTheHorizontalViewLayout) {
  TempDir dir;
  install(dir);
  Program p(dir, 1280, 1024);
  ASSERT_TRUE(p.Started());
  QImage shot;
  const auto found = wait_for_panels(p, &shot);
  save_screen(shot, "turnvex_1280.png");
  ASSERT_TRUE(found.has_value());
  expect_filled(shot);
  // Machine keys at the bottom left of the client area (right of the tool
  // bar docked left), the screen above them, the keypad right of the screen.
  EXPECT_EQ(found->crt, QPoint(found->machine.x(), found->machine.y() - 300));
  EXPECT_EQ(found->keypad, QPoint(found->crt.x() + 540, found->machine.y() - 300));
  EXPECT_GT(found->machine.x(), 0);
  EXPECT_LT(found->machine.x(), 60);
  EXPECT_GT(found->machine.y() + 160, 1024 - 60);  // above the status bar
  EXPECT_EQ(p.Signal(SIGTERM), 0);
}
