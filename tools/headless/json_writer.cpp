/*
 * Builds indented JSON text piece by piece in out_, with no document tree in between. Keys and
 * values pass through before_value(), which places commas and line breaks from the state of the
 * innermost open container. Two stacks, is_object_ and has_members_, grow and shrink together, so
 * each begin call needs its matching end call.
 */
#include "tools/headless/json_writer.h"

#include <cmath>
#include <cstdio>

std::string json_quote(const std::string& text) {
  std::string q = "\"";
  // Unsigned, so that UTF-8 bytes from 0x80 up don't compare as negative and fall into the
  // control-character branch.
  for (unsigned char c : text) {
    switch (c) {
      case '"': q += "\\\""; break;
      case '\\': q += "\\\\"; break;
      case '\n': q += "\\n"; break;
      case '\r': q += "\\r"; break;
      case '\t': q += "\\t"; break;
      default:
        if (c < 0x20) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\u%04x", c);
          q += buf;
        } else {
          q += static_cast<char>(c);
        }
    }
  }
  q += '"';
  return q;
}

void JsonWriter::newline() {
  out_ += '\n';
  out_.append(2 * is_object_.size(), ' ');
}

void JsonWriter::before_value() {
  // The value after a key stays on its line; key() has already written the comma and indentation.
  if (after_key_) {
    after_key_ = false;
    return;
  }
  if (!is_object_.empty()) {
    if (has_members_.back()) out_ += ',';
    has_members_.back() = true;
    newline();
  }
}

JsonWriter& JsonWriter::begin_object() {
  before_value();
  out_ += '{';
  is_object_.push_back(true);
  has_members_.push_back(false);
  return *this;
}

JsonWriter& JsonWriter::end_object() {
  // Read before the pop; an empty object closes as "{}" on one line.
  bool members = has_members_.back();
  is_object_.pop_back();
  has_members_.pop_back();
  if (members) newline();
  out_ += '}';
  if (is_object_.empty()) out_ += '\n';
  return *this;
}

JsonWriter& JsonWriter::begin_array() {
  before_value();
  out_ += '[';
  is_object_.push_back(false);
  has_members_.push_back(false);
  return *this;
}

JsonWriter& JsonWriter::end_array() {
  bool members = has_members_.back();
  is_object_.pop_back();
  has_members_.pop_back();
  if (members) newline();
  out_ += ']';
  return *this;
}

JsonWriter& JsonWriter::key(const std::string& name) {
  before_value();
  out_ += json_quote(name);
  out_ += ": ";
  after_key_ = true;
  return *this;
}

JsonWriter& JsonWriter::value(const std::string& text) {
  before_value();
  out_ += json_quote(text);
  return *this;
}

// Without this overload a string literal would convert to bool and print true.
JsonWriter& JsonWriter::value(const char* text) { return value(std::string(text)); }

JsonWriter& JsonWriter::value(std::int64_t number) {
  before_value();
  out_ += std::to_string(number);
  return *this;
}

JsonWriter& JsonWriter::value(double number) {
  before_value();
  if (!std::isfinite(number)) {
    out_ += "null";
    return *this;
  }
  char buf[32];
  // Ten significant digits: 100.0 gives "100", 123456789012.0 gives "1.23456789e+11".
  std::snprintf(buf, sizeof buf, "%.10g", number);
  out_ += buf;
  return *this;
}

JsonWriter& JsonWriter::value(bool flag) {
  before_value();
  out_ += flag ? "true" : "false";
  return *this;
}

JsonWriter& JsonWriter::null() {
  before_value();
  out_ += "null";
  return *this;
}
