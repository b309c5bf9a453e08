// The binary archive of part files, the machine state and the solid models,
// the object base class and its run-time class registry.
//
// Byte layout (little-endian throughout):
// - integers and floats: their bytes, low byte first;
// - strings: the length in one byte; lengths of 255 and more as 0xFF and a
//   16-bit length; lengths of 65534 and more as 0xFF, 0xFFFF and a 32-bit
//   length (0xFF, 0xFFFE would mark a wide-character string, which is
//   refused); then the characters, no terminator;
// - counts (object arrays): a 16-bit count; 65535 and more as 0xFFFF and a
//   32-bit count;
// - object records: a 16-bit tag. 0 is a null object. 0xFFFF introduces a
//   class the stream has not named yet: its schema (16 bits), the length of
//   its name (16 bits) and the name; the object's own data follow. 0x8000 | i
//   names the class introduced as entry i. Entries are numbered from 1 over
//   classes and objects alike, in the order they first appear; 0x7FFF and a
//   32-bit tag stand for numbers that do not fit 15 bits. Back references to
//   objects already read are refused: every object here has one owner.
//
// Every short or malformed read throws CArchiveException; the archive never
// reads past its end and never allocates more than the bytes left can hold.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <string>
#include <unordered_map>
#include <vector>

#define TVX_ARCHIVE_API __attribute__((visibility("default")))

class CArchive;
class CObject;

class TVX_ARCHIVE_API CArchiveException : public std::exception {
 public:
  enum Cause { none, genericException, readOnly, endOfFile, writeOnly, badIndex, badClass, badSchema };
  explicit CArchiveException(Cause cause) : m_cause(cause) {}
  const char* what() const noexcept override;
  Cause m_cause;
};

// A class that an archive can name and, when it has a factory, create.
struct TVX_ARCHIVE_API CRuntimeClass {
  const char* m_lpszClassName;
  unsigned short m_wSchema;  // 0xFFFF: not serialisable
  CObject* (*m_pfnCreateObject)();
  const CRuntimeClass* m_pBaseClass;

  CObject* CreateObject() const;
  bool IsDerivedFrom(const CRuntimeClass* base) const;
  // A registered class by name; null when none is.
  static const CRuntimeClass* FromName(const char* name);
};

// Adds a class to the registry for as long as it lives (a library registers
// its classes with static registrars when it loads).
class TVX_ARCHIVE_API CRuntimeClassRegistrar {
 public:
  explicit CRuntimeClassRegistrar(const CRuntimeClass* cls);
  ~CRuntimeClassRegistrar();
  CRuntimeClassRegistrar(const CRuntimeClassRegistrar&) = delete;
  CRuntimeClassRegistrar& operator=(const CRuntimeClassRegistrar&) = delete;

 private:
  const CRuntimeClass* m_class;
};

// The object base: run-time class, virtual destructor, serialisation.
class TVX_ARCHIVE_API CObject {
 public:
  virtual const CRuntimeClass* GetRuntimeClass() const;
  virtual ~CObject() = default;
  virtual void Serialize(CArchive& ar);
  virtual void AssertValid() const {}
  virtual void Dump() const {}
  bool IsKindOf(const CRuntimeClass* cls) const { return GetRuntimeClass()->IsDerivedFrom(cls); }
  static const CRuntimeClass classCObject;

 protected:
  CObject() = default;
  CObject(const CObject&) = default;
  CObject& operator=(const CObject&) = default;
};

// In a class body: the run-time class record, the factory and the class's
// GetRuntimeClass. API is the class's export attribute (may be empty).
#define TVX_DECLARE_SERIAL(class_name)                        \
 public:                                                      \
  static const CRuntimeClass class##class_name;               \
  static CObject* CreateObject();                             \
  const CRuntimeClass* GetRuntimeClass() const override;

#define TVX_IMPLEMENT_SERIAL(class_name, base_class, schema)                                  \
  CObject* class_name::CreateObject() { return new class_name; }                              \
  const CRuntimeClass class_name::class##class_name = {#class_name, schema,                   \
                                                       &class_name::CreateObject,             \
                                                       &base_class::class##base_class};       \
  const CRuntimeClass* class_name::GetRuntimeClass() const { return &class##class_name; }     \
  static const CRuntimeClassRegistrar s_register_##class_name(&class_name::class##class_name);

class TVX_ARCHIVE_API CArchive {
 public:
  enum Mode { store = 0, load = 1 };

  // Over an open file (not owned), buffered. A load reads from the file's
  // current position to its end; it needs a regular file, whose size bounds
  // what it reads (over anything else it has nothing to read).
  CArchive(std::FILE* file, Mode mode, int buf_size = 4096);
  // Storing into memory (Bytes() gives the result).
  CArchive();
  // Loading from memory (not copied; must outlive the archive).
  CArchive(const void* data, size_t size);
  ~CArchive();
  CArchive(const CArchive&) = delete;
  CArchive& operator=(const CArchive&) = delete;

  bool IsStoring() const { return m_mode == store; }
  bool IsLoading() const { return m_mode == load; }
  // Writes what is buffered, or in a load puts the file back where the
  // archive's reading stands, so the file can be used directly.
  void Flush();
  // Flush; the archive is not used afterwards.
  void Close();
  std::FILE* GetFile() const { return m_file; }
  // Bytes not read yet (load).
  uint64_t BytesLeft() const { return m_left; }
  // The stored bytes of a memory archive.
  const std::vector<uint8_t>& Bytes() const { return m_mem; }

  void Write(const void* data, size_t n);
  // Exactly n bytes or CArchiveException.
  void Read(void* data, size_t n);

  CArchive& operator<<(uint8_t v);
  CArchive& operator<<(int8_t v) { return *this << static_cast<uint8_t>(v); }
  CArchive& operator<<(uint16_t v);
  CArchive& operator<<(int16_t v) { return *this << static_cast<uint16_t>(v); }
  CArchive& operator<<(uint32_t v);
  CArchive& operator<<(int32_t v) { return *this << static_cast<uint32_t>(v); }
  CArchive& operator<<(uint64_t v);
  CArchive& operator<<(int64_t v) { return *this << static_cast<uint64_t>(v); }
  CArchive& operator<<(float v);
  CArchive& operator<<(double v);
  CArchive& operator<<(const std::string& s);

  CArchive& operator>>(uint8_t& v);
  CArchive& operator>>(int8_t& v);
  CArchive& operator>>(uint16_t& v);
  CArchive& operator>>(int16_t& v);
  CArchive& operator>>(uint32_t& v);
  CArchive& operator>>(int32_t& v);
  CArchive& operator>>(uint64_t& v);
  CArchive& operator>>(int64_t& v);
  CArchive& operator>>(float& v);
  CArchive& operator>>(double& v);
  CArchive& operator>>(std::string& s);

  void WriteCount(uint32_t n);
  // A count of records of at least min_record_bytes each; more than the
  // bytes left can hold is refused.
  uint32_t ReadCount(size_t min_record_bytes = 2);

  // An object record (null allowed). A class without a factory cannot be
  // written.
  void WriteObject(const CObject* obj);
  // Creates the object the record names, which must be of the class
  // `expected` or derived from it, and loads it. Null for a null record.
  CObject* ReadObject(const CRuntimeClass* expected);

 private:
  void FillBuffer();
  void WriteClass(const CRuntimeClass* cls);
  [[noreturn]] static void Fail(CArchiveException::Cause cause);

  Mode m_mode;
  std::FILE* m_file = nullptr;
  std::vector<uint8_t> m_buf;  // file buffer
  size_t m_buf_pos = 0;        // next byte to read / bytes written
  size_t m_buf_len = 0;        // valid bytes (load)
  const uint8_t* m_src = nullptr;
  uint64_t m_left = 0;
  std::vector<uint8_t> m_mem;
  bool m_closed = false;
  // Numbering of classes and objects as they appear in the stream.
  uint32_t m_next_index = 1;
  std::unordered_map<const CRuntimeClass*, uint32_t> m_stored_classes;
  std::unordered_map<uint32_t, const CRuntimeClass*> m_loaded_classes;
};

// Object arrays: the count, then each element's object record. On a load
// the array is replaced only when it was read whole; the old elements are
// deleted then, and on failure the elements read so far.
template <class T>
void SerializeObjectArray(CArchive& ar, std::vector<T*>& items, const CRuntimeClass* expected) {
  if (ar.IsStoring()) {
    ar.WriteCount(static_cast<uint32_t>(items.size()));
    for (T* item : items) ar.WriteObject(item);
    return;
  }
  const uint32_t n = ar.ReadCount();
  std::vector<T*> read;
  read.reserve(n);
  try {
    for (uint32_t i = 0; i < n; ++i) {
      CObject* obj = ar.ReadObject(expected);
      T* item = dynamic_cast<T*>(obj);
      if (obj != nullptr && item == nullptr) {
        delete obj;
        throw CArchiveException(CArchiveException::badClass);
      }
      read.push_back(item);
    }
  } catch (...) {
    for (T* item : read) delete item;
    throw;
  }
  for (T* item : items) delete item;
  items = std::move(read);
}
