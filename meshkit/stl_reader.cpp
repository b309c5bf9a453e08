// The ASCII STL reader of CSTLModel.
#include <cctype>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <memory>

#include "meshkit/meshkit.h"
#include "platform/hostfile/host_file.h"

namespace {

constexpr size_t kWordMax = 79;

bool IsSpace(int c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// A buffered reader that can look a little ahead, so that a number that
// does not convert is left in place for the next word, as a formatted read
// leaves it.
class WordReader {
 public:
  explicit WordReader(std::FILE* f) : m_file(f) {}

  // The next word, at most kWordMax characters kept; false at end of file.
  bool Word(char* out) {
    SkipSpace();
    size_t n = 0;
    int c;
    while ((c = Peek(0)) != EOF && !IsSpace(c)) {
      if (n < kWordMax) out[n++] = static_cast<char>(c);
      ++m_pos;
    }
    out[n] = '\0';
    return n > 0;
  }

  // A number; false (and nothing consumed) when the text there is none.
  bool Number(double* value) {
    SkipSpace();
    char text[128];
    size_t n = 0;
    int c;
    while (n + 1 < sizeof text && (c = Peek(n)) != EOF && !IsSpace(c)) text[n++] = static_cast<char>(c);
    text[n] = '\0';
    size_t skip = 0;
    if (n > 0 && text[0] == '+') skip = 1;  // a leading plus sign is allowed, as in formatted reads
    double v = 0.0;
    const auto res = std::from_chars(text + skip, text + n, v, std::chars_format::general);
    if (res.ptr == text + skip) return false;
    m_pos += static_cast<size_t>(res.ptr - text);
    if (res.ec == std::errc()) *value = v;
    return true;
  }

 private:
  void SkipSpace() {
    int c;
    while ((c = Peek(0)) != EOF && IsSpace(c)) ++m_pos;
  }

  // The character `ahead` places after the current one.
  int Peek(size_t ahead) {
    if (m_pos + ahead >= m_len) {
      if (m_pos > 0) {
        std::memmove(m_buf, m_buf + m_pos, m_len - m_pos);
        m_len -= m_pos;
        m_pos = 0;
      }
      if (!m_eof) {
        const size_t got = std::fread(m_buf + m_len, 1, sizeof m_buf - m_len, m_file);
        if (got == 0) m_eof = true;
        m_len += got;
      }
      if (m_pos + ahead >= m_len) return EOF;
    }
    return static_cast<unsigned char>(m_buf[m_pos + ahead]);
  }

  std::FILE* m_file;
  char m_buf[4096];
  size_t m_pos = 0;
  size_t m_len = 0;
  bool m_eof = false;
};

void ReadPoint(WordReader& r, double* x, double* y, double* z) {
  r.Number(x);
  r.Number(y);
  r.Number(z);
}

}  // namespace

int CSTLModel::LoadSTLFile(const char* path) {
  if (path == nullptr) return 0;
  std::FILE* f = host_open_read(path);
  if (f == nullptr) return 0;
  WordReader r(f);
  char word[kWordMax + 1];
  while (r.Word(word)) {
    if (std::strncmp(word, "normal", 6) != 0) continue;
    auto tri = std::make_unique<CTriChip>();
    ReadPoint(r, &tri->m_normal.x, &tri->m_normal.y, &tri->m_normal.z);
    r.Word(word);  // outer
    r.Word(word);  // loop
    for (CPoint3D* v : {&tri->m_v1, &tri->m_v2, &tri->m_v3}) {
      r.Word(word);  // vertex
      ReadPoint(r, &v->x, &v->y, &v->z);
    }
    Add(tri.release());
  }
  const char* slash = std::strrchr(path, '/');
  const char* title = slash != nullptr ? slash + 1 : path;
  if (std::strlen(title) < 80) SetName(title);
  std::fclose(f);
  m_box_dirty = 1;
  return 1;
}
