/*
 * Turns values, strings, counts and object records into a little-endian byte stream and back. The
 * operators funnel into Write and Read, which work either on memory or on a FILE through one
 * buffer. Read also keeps m_left, the budget against which string lengths and counts are checked
 * before memory is taken for them. WriteObject and ReadObject advance m_next_index at the same
 * points, for classes and objects alike, so both sides give a class the same number. A class new
 * to the stream is looked up by name in a mutex-guarded registry that the registrars fill.
 */
#include "platform/archive/archive.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <string_view>

namespace {

constexpr uint16_t kNullTag = 0;
constexpr uint16_t kNewClassTag = 0xFFFF;
constexpr uint16_t kClassTag = 0x8000;
constexpr uint16_t kBigObjectTag = 0x7FFF;
constexpr uint32_t kBigClassTag = 0x80000000u;
// Class names are short; a longer one is damage.
constexpr uint16_t kMaxClassName = 64;

// A multimap, so two classes registered under one name both stay in it and either can leave
// without taking the other along. The keys are views into the class records' own names, so a
// record must stay alive while it is registered.
struct Registry {
  std::mutex lock;
  std::multimap<std::string_view, const CRuntimeClass*> classes;
};

Registry& registry() {
  // Built on first use, so a static registrar in another source file can call this before main.
  // Because it is complete before that registrar is, it is also destroyed after it, and the
  // registrar's destructor still finds it.
  static Registry r;
  return r;
}

}  // namespace

const char* CArchiveException::what() const noexcept {
  switch (m_cause) {
    case endOfFile: return "archive: unexpected end of data";
    case badIndex: return "archive: bad object or class reference";
    case badClass: return "archive: unknown or unexpected class";
    case badSchema: return "archive: unknown schema";
    case readOnly: return "archive: store on a loading archive";
    case writeOnly: return "archive: load from a storing archive";
    default: return "archive: malformed data";
  }
}

// ---- run-time classes ----

const CRuntimeClass CObject::classCObject = {"CObject", 0xFFFF, nullptr, nullptr};

const CRuntimeClass* CObject::GetRuntimeClass() const { return &classCObject; }

void CObject::Serialize(CArchive&) {}

CObject* CRuntimeClass::CreateObject() const { return m_pfnCreateObject != nullptr ? m_pfnCreateObject() : nullptr; }

bool CRuntimeClass::IsDerivedFrom(const CRuntimeClass* base) const {
  // The walk starts at the class itself, so a class counts as derived from itself. A null base
  // gives false, since the loop ends before c could equal it.
  for (const CRuntimeClass* c = this; c != nullptr; c = c->m_pBaseClass)
    if (c == base) return true;
  return false;
}

const CRuntimeClass* CRuntimeClass::FromName(const char* name) {
  if (name == nullptr) return nullptr;
  Registry& r = registry();
  std::lock_guard<std::mutex> guard(r.lock);
  // Compares the text of the names, not their addresses. When several classes share the name, the
  // one returned is unspecified.
  auto it = r.classes.find(std::string_view(name));
  return it == r.classes.end() ? nullptr : it->second;
}

CRuntimeClassRegistrar::CRuntimeClassRegistrar(const CRuntimeClass* cls) : m_class(cls) {
  Registry& r = registry();
  std::lock_guard<std::mutex> guard(r.lock);
  r.classes.emplace(std::string_view(cls->m_lpszClassName), cls);
}

CRuntimeClassRegistrar::~CRuntimeClassRegistrar() {
  Registry& r = registry();
  std::lock_guard<std::mutex> guard(r.lock);
  auto range = r.classes.equal_range(std::string_view(m_class->m_lpszClassName));
  for (auto it = range.first; it != range.second; ++it) {
    // Matched by address, so a namesake registered by someone else stays.
    if (it->second == m_class) {
      r.classes.erase(it);
      // The erase has invalidated the iterator, so the loop must not step on from it.
      break;
    }
  }
}

// ---- archive ----

void CArchive::Fail(CArchiveException::Cause cause) { throw CArchiveException(cause); }

CArchive::CArchive(std::FILE* file, Mode mode, int buf_size) : m_mode(mode), m_file(file) {
  // The comparison is made on the signed value, so a negative size also ends up as 512 and does
  // not become a huge size_t.
  m_buf.resize(static_cast<size_t>(buf_size < 512 ? 512 : buf_size));
  if (mode == load && file != nullptr) {
    // What the file holds from here on bounds every count read later.
    struct stat st{};
    const long pos = std::ftell(file);
    // If any test fails, m_left stays 0 and the first read of a byte throws endOfFile. A 4004-byte
    // file standing at position 4000 gives m_left = 4.
    if (fstat(fileno(file), &st) == 0 && S_ISREG(st.st_mode) && pos >= 0 && st.st_size >= pos)
      m_left = static_cast<uint64_t>(st.st_size - pos);
  }
}

CArchive::CArchive() : m_mode(store) {}

// Null data counts as empty whatever size says.
CArchive::CArchive(const void* data, size_t size)
    : m_mode(load), m_src(static_cast<const uint8_t*>(data)), m_left(data != nullptr ? size : 0) {}

CArchive::~CArchive() {
  // After a successful Close the FILE is not touched again, so its owner may already have closed
  // it. Without Close, it must still be open here.
  if (m_closed) return;
  try {
    Flush();
  } catch (...) {
    // A destructor cannot report; Close() does.
  }
}

void CArchive::Close() {
  Flush();
  m_closed = true;
}

void CArchive::Flush() {
  if (m_file == nullptr) return;
  if (m_mode == store) {
    if (m_buf_pos > 0) {
      const size_t want = m_buf_pos;
      const size_t n = std::fwrite(m_buf.data(), 1, want, m_file);
      // Reset before the result is checked: if this throws out of Close, m_closed is still false
      // and the destructor flushes again, but the same bytes are not written twice.
      m_buf_pos = 0;
      if (n != want) Fail(CArchiveException::genericException);
    }
    if (std::fflush(m_file) != 0) Fail(CArchiveException::genericException);
  } else {
    // The FILE stands behind everything buffered, not behind what was consumed. With 512 bytes
    // buffered and 100 read, it goes back 412. Emptying the buffer makes the next Read fetch from
    // the file again.
    const size_t unread = m_buf_len - m_buf_pos;
    if (unread > 0) std::fseek(m_file, -static_cast<long>(unread), SEEK_CUR);
    m_buf_pos = m_buf_len = 0;
  }
}

void CArchive::Write(const void* data, size_t n) {
  if (m_mode != store) Fail(CArchiveException::readOnly);
  const uint8_t* p = static_cast<const uint8_t*>(data);
  if (m_file == nullptr) {
    m_mem.insert(m_mem.end(), p, p + n);
    return;
  }
  while (n > 0) {
    // A full buffer goes out only when more bytes are due. With 500 of 512 used, writing 20 copies
    // 12, writes out 512, then copies 8 and leaves m_buf_pos at 8.
    if (m_buf_pos == m_buf.size()) {
      if (std::fwrite(m_buf.data(), 1, m_buf_pos, m_file) != m_buf_pos) Fail(CArchiveException::genericException);
      m_buf_pos = 0;
    }
    const size_t k = std::min(n, m_buf.size() - m_buf_pos);
    std::memcpy(m_buf.data() + m_buf_pos, p, k);
    m_buf_pos += k;
    p += k;
    n -= k;
  }
}

void CArchive::FillBuffer() {
  m_buf_pos = 0;
  m_buf_len = std::fread(m_buf.data(), 1, m_buf.size(), m_file);
}

void CArchive::Read(void* data, size_t n) {
  if (m_mode != load) Fail(CArchiveException::writeOnly);
  // The whole request is checked before a byte is copied. Setting m_left to 0 makes the failure
  // stick: later reads of one or more bytes fail too, instead of resuming in the middle of a
  // value.
  if (n > m_left) {
    m_left = 0;
    Fail(CArchiveException::endOfFile);
  }
  uint8_t* out = static_cast<uint8_t*>(data);
  if (m_file == nullptr) {
    // An empty archive may have a null m_src, and memcpy must not be given a null pointer even for
    // zero bytes.
    if (n > 0) std::memcpy(out, m_src, n);
    m_src += n;
    m_left -= n;
    return;
  }
  while (n > 0) {
    if (m_buf_pos == m_buf_len) {
      FillBuffer();
      // The file can yield less than its size promised at opening, for instance after being cut
      // short. A short fread is fine, as the loop refills; only an empty one ends the read, with
      // part of the output already filled.
      if (m_buf_len == 0) {
        m_left = 0;
        Fail(CArchiveException::endOfFile);
      }
    }
    const size_t k = std::min(n, m_buf_len - m_buf_pos);
    std::memcpy(out, m_buf.data() + m_buf_pos, k);
    m_buf_pos += k;
    out += k;
    n -= k;
    m_left -= k;
  }
}

namespace {

// Shifting the value instead of copying its memory makes the bytes independent of the host's byte
// order: 0x3456 gives 0x56, 0x34. Widening to 64 bits first keeps each shift, at most 56, within
// the type.
template <class T>
void PutLE(CArchive& ar, T v) {
  uint8_t b[sizeof(T)];
  for (size_t i = 0; i < sizeof(T); ++i) b[i] = static_cast<uint8_t>(static_cast<uint64_t>(v) >> (8 * i));
  ar.Write(b, sizeof(T));
}

template <class T>
T GetLE(CArchive& ar) {
  uint8_t b[sizeof(T)];
  ar.Read(b, sizeof(T));
  uint64_t v = 0;
  for (size_t i = 0; i < sizeof(T); ++i) v |= static_cast<uint64_t>(b[i]) << (8 * i);
  return static_cast<T>(v);
}

}  // namespace

CArchive& CArchive::operator<<(uint8_t v) { PutLE(*this, v); return *this; }
CArchive& CArchive::operator<<(uint16_t v) { PutLE(*this, v); return *this; }
CArchive& CArchive::operator<<(uint32_t v) { PutLE(*this, v); return *this; }
CArchive& CArchive::operator<<(uint64_t v) { PutLE(*this, v); return *this; }

CArchive& CArchive::operator<<(float v) {
  uint32_t bits;
  // Copies the bit pattern, so negative zero and NaN survive unchanged: 0.5f goes out as
  // 0x3F000000.
  std::memcpy(&bits, &v, sizeof bits);
  return *this << bits;
}

CArchive& CArchive::operator<<(double v) {
  uint64_t bits;
  std::memcpy(&bits, &v, sizeof bits);
  return *this << bits;
}

CArchive& CArchive::operator<<(const std::string& s) {
  const size_t n = s.size();
  // Each limit keeps a real length from looking like a marker: 254 takes one prefix byte, 255
  // takes three and 65534 takes seven.
  if (n < 0xFF) {
    *this << static_cast<uint8_t>(n);
  } else if (n < 0xFFFE) {  // 0xFFFE marks wide-character strings
    *this << static_cast<uint8_t>(0xFF) << static_cast<uint16_t>(n);
  } else {
    // Checked before the prefix goes out, so a refused string leaves the stream as it was.
    if (n > 0xFFFFFFFEu) Fail(CArchiveException::genericException);
    *this << static_cast<uint8_t>(0xFF) << static_cast<uint16_t>(0xFFFF) << static_cast<uint32_t>(n);
  }
  Write(s.data(), n);
  return *this;
}

CArchive& CArchive::operator>>(uint8_t& v) { v = GetLE<uint8_t>(*this); return *this; }
CArchive& CArchive::operator>>(int8_t& v) { v = static_cast<int8_t>(GetLE<uint8_t>(*this)); return *this; }
CArchive& CArchive::operator>>(uint16_t& v) { v = GetLE<uint16_t>(*this); return *this; }
CArchive& CArchive::operator>>(int16_t& v) { v = static_cast<int16_t>(GetLE<uint16_t>(*this)); return *this; }
CArchive& CArchive::operator>>(uint32_t& v) { v = GetLE<uint32_t>(*this); return *this; }
CArchive& CArchive::operator>>(int32_t& v) { v = static_cast<int32_t>(GetLE<uint32_t>(*this)); return *this; }
CArchive& CArchive::operator>>(uint64_t& v) { v = GetLE<uint64_t>(*this); return *this; }
CArchive& CArchive::operator>>(int64_t& v) { v = static_cast<int64_t>(GetLE<uint64_t>(*this)); return *this; }

CArchive& CArchive::operator>>(float& v) {
  const uint32_t bits = GetLE<uint32_t>(*this);
  std::memcpy(&v, &bits, sizeof v);
  return *this;
}

CArchive& CArchive::operator>>(double& v) {
  const uint64_t bits = GetLE<uint64_t>(*this);
  std::memcpy(&v, &bits, sizeof v);
  return *this;
}

CArchive& CArchive::operator>>(std::string& s) {
  uint32_t n = GetLE<uint8_t>(*this);
  if (n == 0xFF) {
    n = GetLE<uint16_t>(*this);
    if (n == 0xFFFE) Fail(CArchiveException::genericException);  // wide-character strings are not used
    if (n == 0xFFFF) n = GetLE<uint32_t>(*this);
  }
  // Must come before the allocation, or a few damaged bytes could ask for gigabytes.
  if (n > m_left) Fail(CArchiveException::endOfFile);
  // Read into a temporary, so s keeps its old value when the read throws.
  std::string text(n, '\0');
  Read(text.data(), n);
  s = std::move(text);
  return *this;
}

void CArchive::WriteCount(uint32_t n) {
  if (n < 0xFFFF) {
    *this << static_cast<uint16_t>(n);
  } else {
    *this << static_cast<uint16_t>(0xFFFF) << n;
  }
}

uint32_t CArchive::ReadCount(size_t min_record_bytes) {
  uint32_t n = GetLE<uint16_t>(*this);
  if (n == 0xFFFF) n = GetLE<uint32_t>(*this);
  // Dividing avoids the overflow that n * min_record_bytes could have. With 7 bytes left and
  // records of 2, at most 3 are accepted. A minimum of 0 skips the check. The default of 2 is the
  // size of a null object's tag.
  if (min_record_bytes > 0 && n > m_left / min_record_bytes) Fail(CArchiveException::endOfFile);
  return n;
}

void CArchive::WriteClass(const CRuntimeClass* cls) {
  auto it = m_stored_classes.find(cls);
  if (it != m_stored_classes.end()) {
    // The largest short index, 0x7FFE, gives tag 0xFFFE, which keeps 0xFFFF free for a new class.
    // Index 1 gives 0x8001; index 0x7FFF is written as 0x7FFF followed by 0x80007FFF.
    if (it->second < kBigObjectTag) {
      *this << static_cast<uint16_t>(kClassTag | it->second);
    } else {
      *this << kBigObjectTag << (kBigClassTag | it->second);
    }
    return;
  }
  const size_t len = std::strlen(cls->m_lpszClassName);
  if (len > kMaxClassName) Fail(CArchiveException::badClass);
  *this << kNewClassTag << cls->m_wSchema << static_cast<uint16_t>(len);
  Write(cls->m_lpszClassName, len);
  m_stored_classes.emplace(cls, m_next_index++);
}

void CArchive::WriteObject(const CObject* obj) {
  if (obj == nullptr) {
    *this << kNullTag;
    return;
  }
  const CRuntimeClass* cls = obj->GetRuntimeClass();
  // Refused before any tag is written, since ReadObject could not create such an object.
  if (cls->m_pfnCreateObject == nullptr || cls->m_wSchema == 0xFFFF) Fail(CArchiveException::badClass);
  WriteClass(cls);
  // Objects are numbered, though none is ever written twice.
  if (m_next_index == 0x7FFFFFFF) Fail(CArchiveException::badIndex);
  // The object takes its number before its contents are written, so nested objects come after it.
  // A first object makes its class 1 and itself 2; a nested object of the same class is tagged
  // 0x8001 and becomes 3.
  ++m_next_index;
  const_cast<CObject*>(obj)->Serialize(*this);
}

// The caller owns the result. Numbers are handed out exactly as WriteObject does, class first,
// then object, then contents; changing the order on one side breaks the later class references.
CObject* CArchive::ReadObject(const CRuntimeClass* expected) {
  const uint16_t tag = GetLE<uint16_t>(*this);
  if (tag == kNullTag) return nullptr;
  const CRuntimeClass* cls = nullptr;
  if (tag == kNewClassTag) {
    const uint16_t schema = GetLE<uint16_t>(*this);
    const uint16_t len = GetLE<uint16_t>(*this);
    if (len == 0 || len > kMaxClassName) Fail(CArchiveException::badClass);
    // The extra zeroed byte ends the name, which the stream stores without a terminator.
    char name[kMaxClassName + 1] = {};
    Read(name, len);
    cls = CRuntimeClass::FromName(name);
    // The length comparison catches a zero byte inside the name: "CSample", a zero and one more
    // character have length 9, yet would be found as CSample.
    if (cls == nullptr || std::strlen(name) != len) Fail(CArchiveException::badClass);
    if (cls->m_wSchema != schema) Fail(CArchiveException::badSchema);
    if (m_next_index == 0x7FFFFFFF) Fail(CArchiveException::badIndex);
    m_loaded_classes.emplace(m_next_index++, cls);
  } else {
    uint32_t full = tag;
    if (tag == kBigObjectTag) {
      full = GetLE<uint32_t>(*this);
    } else if (tag & kClassTag) {
      // Brings the short form into the shape of the 32-bit one, so one lookup serves both: 0x8001
      // becomes 0x80000001 and finds entry 1.
      full = kBigClassTag | (tag & ~kClassTag);
    }
    if (!(full & kBigClassTag)) Fail(CArchiveException::badIndex);  // back reference to an object
    auto it = m_loaded_classes.find(full & ~kBigClassTag);
    // Numbers that belong to objects are not in this map, so a class reference to one of them ends
    // here too.
    if (it == m_loaded_classes.end()) Fail(CArchiveException::badIndex);
    cls = it->second;
  }
  // Tested before creation, so no object of an unexpected class is built or gets to read from the
  // stream.
  if (expected != nullptr && !cls->IsDerivedFrom(expected)) Fail(CArchiveException::badClass);
  CObject* obj = cls->CreateObject();
  if (obj == nullptr) Fail(CArchiveException::badClass);
  if (m_next_index == 0x7FFFFFFF) {
    delete obj;
    Fail(CArchiveException::badIndex);
  }
  ++m_next_index;
  try {
    obj->Serialize(*this);
  } catch (...) {
    // Nobody else holds the object yet, so it would leak if its contents failed to load.
    delete obj;
    throw;
  }
  return obj;
}
