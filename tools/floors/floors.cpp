// Checks that the source folders include each other only downwards. The
// floors are declared once, in the README's layout table between the
// markers "<!-- floors -->" and "<!-- /floors -->": one table row per floor,
// lowest first, its first cell naming the floor's folders in backticks.
// A file may include headers of its own folder and of lower floors only;
// folders on one floor do not include each other. Tests, fuzz targets and
// benchmarks are left out, as is anything outside the declared folders that
// is not source (data, docs, scripts).
//
//   tvx_floors SOURCE_DIR       exit 0 when every include goes down
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct Floors {
  std::vector<std::string> rooms;  // folder names without a trailing slash
  std::map<std::string, int> floor_of;
};

bool ReadFloors(const fs::path& readme, Floors& out, std::string& error) {
  std::ifstream in(readme);
  if (!in) {
    error = "cannot read " + readme.string();
    return false;
  }
  std::string line;
  bool inside = false;
  int floor = 0;
  const std::regex room(R"(`([^`]+)`)");
  while (std::getline(in, line)) {
    if (line.find("<!-- floors -->") != std::string::npos) {
      inside = true;
      continue;
    }
    if (line.find("<!-- /floors -->") != std::string::npos) break;
    if (!inside || line.rfind("|", 0) != 0) continue;
    const std::size_t end = line.find('|', 1);
    const std::string cell = line.substr(1, end == std::string::npos ? std::string::npos : end - 1);
    bool any = false;
    for (std::sregex_iterator it(cell.begin(), cell.end(), room), stop; it != stop; ++it) {
      std::string name = (*it)[1];
      while (!name.empty() && name.back() == '/') name.pop_back();
      if (out.floor_of.count(name) != 0) {
        error = "folder " + name + " is declared twice";
        return false;
      }
      out.rooms.push_back(name);
      out.floor_of[name] = floor;
      any = true;
    }
    if (any) ++floor;
  }
  if (out.rooms.empty()) {
    error = "no floors declared between <!-- floors --> and <!-- /floors --> in " + readme.string();
    return false;
  }
  return true;
}

bool IsSource(const fs::path& p) {
  const std::string e = p.extension().string();
  return e == ".cpp" || e == ".h" || e == ".hpp" || e == ".cc" || e == ".c";
}

bool Skipped(const std::string& dir) {
  return dir == "tests" || dir == "test" || dir == "fuzz" || dir == "bench" || dir == ".git" ||
         dir.rfind("build", 0) == 0;
}

// The declared folder that holds a path (the longest one that is its prefix).
std::string RoomOf(const Floors& floors, const std::string& rel) {
  std::string best;
  for (const std::string& r : floors.rooms)
    if ((rel == r || rel.rfind(r + "/", 0) == 0) && r.size() > best.size()) best = r;
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: tvx_floors SOURCE_DIR\n";
    return 2;
  }
  const fs::path root = fs::weakly_canonical(argv[1]);
  Floors floors;
  std::string error;
  if (!ReadFloors(root / "README.md", floors, error)) {
    std::cerr << error << "\n";
    return 2;
  }

  std::vector<std::string> files;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
    const std::string name = it->path().filename().string();
    if (it->is_directory() && Skipped(name)) {
      it.disable_recursion_pending();
      continue;
    }
    if (it->is_regular_file() && IsSource(it->path())) files.push_back(fs::relative(it->path(), root).string());
  }
  std::sort(files.begin(), files.end());
  const std::set<std::string> known(files.begin(), files.end());

  const std::regex include(R"(^\s*#\s*include\s*"([^"]+)\")");
  int faults = 0;
  std::map<std::pair<std::string, std::string>, int> edges;
  for (const std::string& file : files) {
    const std::string from = RoomOf(floors, file);
    if (from.empty()) {
      if (file.find('/') == std::string::npos) continue;  // sources at the top
      std::cout << file << ": its folder is on no floor\n";
      ++faults;
      continue;
    }
    std::ifstream in(root / file);
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
      ++number;
      std::smatch m;
      if (!std::regex_search(line, m, include)) continue;
      const std::string name = m[1];
      std::string target = (fs::path(file).parent_path() / name).lexically_normal().string();
      if (known.count(target) == 0) target = fs::path(name).lexically_normal().string();
      if (known.count(target) == 0) continue;  // an outside or generated header
      const std::string to = RoomOf(floors, target);
      if (to.empty() || to == from) continue;
      ++edges[{from, to}];
      const int f = floors.floor_of[from], t = floors.floor_of[to];
      if (t > f) {
        std::cout << file << ":" << number << ": " << from << " includes " << target << " of the higher floor " << to
                  << "\n";
        ++faults;
      } else if (t == f) {
        std::cout << file << ":" << number << ": " << from << " includes " << target << " of " << to
                  << " on the same floor\n";
        ++faults;
      }
    }
  }
  std::cout << files.size() << " source files, " << edges.size() << " folder pairs, " << faults
            << (faults == 1 ? " include against the floors\n" : " includes against the floors\n");
  return faults == 0 ? 0 : 1;
}
