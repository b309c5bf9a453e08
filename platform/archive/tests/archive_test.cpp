// Byte layout of the archive, its object records, and its refusal of short
// or malformed data.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/archive/archive.h"

namespace {

// One fixed-size field and one of variable length, so a record can be cut inside a number, a
// length prefix or text.
class CSample : public CObject {
  TVX_DECLARE_SERIAL(CSample)
 public:
  void Serialize(CArchive& ar) override {
    if (ar.IsStoring())
      ar << value << name;
    else
      ar >> value >> name;
  }
  int32_t value = 0;
  std::string name;
};

// Schema 3 is the value the byte checks below look for. The macro also defines a static registrar,
// which lets ReadObject find the class by name.
TVX_IMPLEMENT_SERIAL(CSample, CObject, 3)

std::vector<uint8_t> Bytes(std::initializer_list<int> b) {
  std::vector<uint8_t> v;
  for (int x : b) v.push_back(static_cast<uint8_t>(x));
  return v;
}

}  // namespace

TEST(Archive, PrimitivesAreLittleEndian) {
  CArchive ar;
  ar << static_cast<uint8_t>(0x12) << static_cast<uint16_t>(0x3456) << static_cast<uint32_t>(0x789ABCDE)
     << 1.0 << 0.5f << static_cast<int32_t>(-2);
  // The doubles and floats are easiest to check from their bit patterns: 1.0 is
  // 0x3FF0000000000000, so F0 3F come last, and 0.5f is 0x3F000000. The int32_t -2 is 0xFFFFFFFE.
  const std::vector<uint8_t> want = Bytes({0x12, 0x56, 0x34, 0xDE, 0xBC, 0x9A, 0x78, 0, 0, 0, 0, 0, 0, 0xF0, 0x3F,
                                           0, 0, 0, 0x3F, 0xFE, 0xFF, 0xFF, 0xFF});
  EXPECT_EQ(ar.Bytes(), want);

  // Reads straight from the vector inside ar, so ar must stay alive and unwritten while this
  // archive is in use.
  CArchive in(ar.Bytes().data(), ar.Bytes().size());
  uint8_t a;
  uint16_t b;
  uint32_t c;
  double d;
  float f;
  int32_t e;
  in >> a >> b >> c >> d >> f >> e;
  EXPECT_EQ(a, 0x12);
  EXPECT_EQ(b, 0x3456);
  EXPECT_EQ(c, 0x789ABCDEu);
  EXPECT_EQ(d, 1.0);
  EXPECT_EQ(f, 0.5f);
  EXPECT_EQ(e, -2);
  EXPECT_EQ(in.BytesLeft(), 0u);
  // With nothing left, even a single byte must throw.
  EXPECT_THROW(in >> a, CArchiveException);
}

TEST(Archive, StringForms) {
  struct Case {
    size_t length;
    std::vector<uint8_t> prefix;
  };
  // The lengths sit on both sides of each change of form: 254 and 255, then 65533 and 65534. 70000
  // is 0x11170, hence 70 11 01 00 after the two markers.
  const Case cases[] = {
      {9, Bytes({9})},
      {254, Bytes({254})},
      {255, Bytes({0xFF, 0xFF, 0x00})},
      {65533, Bytes({0xFF, 0xFD, 0xFF})},
      {65534, Bytes({0xFF, 0xFF, 0xFF, 0xFE, 0xFF, 0, 0})},
      {65535, Bytes({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0})},
      {70000, Bytes({0xFF, 0xFF, 0xFF, 0x70, 0x11, 0x01, 0})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.length);
    const std::string s(c.length, 'w');
    CArchive ar;
    ar << s;
    // An ASSERT, because the comparison below reads as many stored bytes as the prefix has.
    ASSERT_EQ(ar.Bytes().size(), c.prefix.size() + c.length);
    EXPECT_TRUE(std::equal(c.prefix.begin(), c.prefix.end(), ar.Bytes().begin()));
    CArchive in(ar.Bytes().data(), ar.Bytes().size());
    std::string back;
    in >> back;
    EXPECT_EQ(back, s);
  }
  // "WORKPIECE" as the part files begin.
  CArchive ar;
  ar << std::string("WORKPIECE");
  EXPECT_EQ(ar.Bytes(), Bytes({9, 'W', 'O', 'R', 'K', 'P', 'I', 'E', 'C', 'E'}));
}

TEST(Archive, LengthsBeyondTheDataAreRefusedBeforeAllocating) {
  // The first entry claims 0x7FFFFFFF characters with none following; the last claims 5 and has 2.
  const std::vector<std::vector<uint8_t>> bad = {
      Bytes({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F}),  // 2 GB string
      Bytes({0xFF, 0xFE, 0xFF}),                          // wide-string marker
      Bytes({5, 'a', 'b'}),
  };
  for (const auto& b : bad) {
    CArchive in(b.data(), b.size());
    std::string s;
    EXPECT_THROW(in >> s, CArchiveException);
  }
  // The marker, then a count of 0x7FFFFFFF with two bytes left, which can hold one record of the
  // default minimum size.
  const auto count = Bytes({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F, 0, 0});
  CArchive in(count.data(), count.size());
  EXPECT_THROW(in.ReadCount(), CArchiveException);
}

TEST(Archive, ObjectRecordsRoundTrip) {
  std::vector<CSample*> items;
  for (int i = 0; i < 3; ++i) {
    items.push_back(new CSample);
    items.back()->value = 100 + i;
    items.back()->name = "n" + std::to_string(i);
  }
  // A null element must keep its place in the array; it is stored as the bare tag 0.
  items.push_back(nullptr);
  CArchive ar;
  SerializeObjectArray(ar, items, &CSample::classCSample);
  // Count 4, new class (schema 3, "CSample"), then references 0x8001.
  const std::vector<uint8_t>& b = ar.Bytes();
  // The checks below reach up to byte 14: count at 0, new-class tag at 2, schema at 4, name length
  // at 6 and the seven letters from 8.
  ASSERT_GE(b.size(), 15u);
  EXPECT_EQ(b[0], 4);
  EXPECT_EQ(b[2], 0xFF);
  EXPECT_EQ(b[3], 0xFF);
  EXPECT_EQ(b[4], 3);
  EXPECT_EQ(b[6], 7);
  EXPECT_EQ(std::memcmp(&b[8], "CSample", 7), 0);

  std::vector<CSample*> back;
  CArchive in(b.data(), b.size());
  SerializeObjectArray(in, back, &CSample::classCSample);
  ASSERT_EQ(back.size(), 4u);
  for (int i = 0; i < 3; ++i) {
    ASSERT_NE(back[i], nullptr);
    EXPECT_EQ(back[i]->value, 100 + i);
    EXPECT_EQ(back[i]->name, "n" + std::to_string(i));
  }
  EXPECT_EQ(back[3], nullptr);
  EXPECT_EQ(in.BytesLeft(), 0u);

  // Every truncation fails with the archive error and leaves the array.
  for (size_t n = 0; n < b.size(); ++n) {
    // The count promises four records, so any missing byte must be noticed; the longest cut loses
    // only half of the final null tag. The array still holds the four elements of the full load,
    // which a failed load must neither replace nor delete.
    CArchive cut(b.data(), n);
    EXPECT_THROW(SerializeObjectArray(cut, back, &CSample::classCSample), CArchiveException) << n;
    EXPECT_EQ(back.size(), 4u);
  }
  // The vectors hold plain pointers, so the test deletes both sets; deleting the null fourth
  // element does nothing.
  for (CSample* p : items) delete p;
  for (CSample* p : back) delete p;
}

TEST(Archive, MalformedObjectRecords) {
  const std::vector<std::vector<uint8_t>> bad = {
      Bytes({0xFF, 0xFF, 3, 0, 7, 0, 'C', 'U', 'n', 'k', 'n', 'o', 'w'}),  // unknown class
      Bytes({0xFF, 0xFF, 4, 0, 7, 0, 'C', 'S', 'a', 'm', 'p', 'l', 'e'}),  // wrong schema
      Bytes({0xFF, 0xFF, 3, 0, 0xFF, 0x7F}),                               // name too long
      Bytes({0x01, 0x80}),                                                  // class never introduced
      Bytes({0x02, 0x00}),                                                  // back reference
      Bytes({0xFF, 0xFF, 0xFF, 0xFF, 7, 0, 'C', 'O', 'b', 'j', 'e', 'c', 't'}),  // no factory
  };
  for (size_t i = 0; i < bad.size(); ++i) {
    CArchive in(bad[i].data(), bad[i].size());
    // CSample derives from CObject, so expecting CObject does not itself turn it away: the throw
    // has to come from the record.
    EXPECT_THROW(in.ReadObject(&CObject::classCObject), CArchiveException) << i;
  }
  // A class the caller does not expect.
  CArchive out;
  CSample s;
  out.WriteObject(&s);
  // A sibling of CSample: both have CObject as base, but the walk from CSample to CObject never
  // meets this record. It needs no registration, because expected classes are compared by address.
  static const CRuntimeClass other = {"COther", 0, nullptr, &CObject::classCObject};
  CArchive in(out.Bytes().data(), out.Bytes().size());
  EXPECT_THROW(in.ReadObject(&other), CArchiveException);
}

TEST(Archive, RegistryFindsClassesByName) {
  const CRuntimeClass* cls = CRuntimeClass::FromName("CSample");
  ASSERT_EQ(cls, &CSample::classCSample);
  CObject* obj = cls->CreateObject();
  ASSERT_NE(obj, nullptr);
  EXPECT_TRUE(obj->IsKindOf(&CObject::classCObject));
  delete obj;
  EXPECT_EQ(CRuntimeClass::FromName("CNothing"), nullptr);
}

TEST(Archive, FileArchiveFlushHandsOverTheFile) {
  std::FILE* f = std::tmpfile();
  ASSERT_NE(f, nullptr);
  {
    CArchive ar(f, CArchive::store, 512);
    // 4000 bytes through a 512-byte buffer: seven full buffers go out during the loop and the last
    // 416 bytes wait for Flush.
    for (int i = 0; i < 1000; ++i) ar << static_cast<uint32_t>(i);
    // Without this, "tail" would land in the file ahead of those last 416 bytes.
    ar.Flush();
    std::fputs("tail", ar.GetFile());
    ar.Close();
  }
  // A loading archive measures from the current position, which is now the end of the file.
  std::rewind(f);
  {
    CArchive ar(f, CArchive::load, 512);
    // 4000 bytes of numbers plus the 4 of "tail".
    EXPECT_EQ(ar.BytesLeft(), 4004u);
    uint32_t v = 0;
    for (int i = 0; i < 1000; ++i) {
      ar >> v;
      ASSERT_EQ(v, static_cast<uint32_t>(i));
    }
    // The eighth fill took 420 bytes, of which the numbers used 416. Flush moves the file back
    // over the other 4, so that fread finds "tail".
    ar.Flush();
    char tail[5] = {};
    ASSERT_EQ(std::fread(tail, 1, 4, ar.GetFile()), 4u);
    EXPECT_STREQ(tail, "tail");
  }
  std::rewind(f);
  {
    CArchive ar(f, CArchive::load);
    std::vector<uint8_t> all(5000);
    // 5000 exceeds the 4004 bytes left, so the request is refused as a whole.
    EXPECT_THROW(ar.Read(all.data(), all.size()), CArchiveException);
  }
  // The loading archives were not closed explicitly, so their destructors still flush; their
  // scopes have to end before the file is closed.
  std::fclose(f);
}
