// A small streaming JSON writer: objects, arrays, strings, numbers, null.
// Commas and indentation are placed by the writer; keys are written with
// key() before each member of an object.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class JsonWriter {
 public:
  JsonWriter& begin_object();
  JsonWriter& end_object();
  JsonWriter& begin_array();
  JsonWriter& end_array();
  JsonWriter& key(const std::string& name);
  JsonWriter& value(const std::string& text);
  JsonWriter& value(const char* text);
  JsonWriter& value(std::int64_t number);
  JsonWriter& value(double number);
  JsonWriter& value(bool flag);
  JsonWriter& null();

  // The document so far; complete once every object and array was ended.
  const std::string& text() const { return out_; }

 private:
  void before_value();
  void newline();

  std::string out_;
  // Per open container: true for an object; and whether it has members yet.
  std::vector<bool> is_object_;
  std::vector<bool> has_members_;
  bool after_key_ = false;
};

// A JSON string literal (quotes included) for text, with control characters,
// quotes and backslashes escaped; bytes above 127 pass through.
std::string json_quote(const std::string& text);
